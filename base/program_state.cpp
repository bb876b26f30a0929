/* Storage of the process-wide values set by the command line. */
#include "base/program_state.h"

int current_mode = MODE_NONE;
int application_data_flag = 0;
