/* The settings remover's texts, English edition. */
#include "remover/remover_texts.h"

const char REMOVER_CAPTION[] = "Tavrix Uninstaller";
const char REMOVER_QUESTION[] = "You are about to delete Tavrix setting file %s. Are you sure?";
const char REMOVER_COMPLETION[] = "Deletion is completed.";
