/* The process-wide values that the command line sets: the current mode and
 * the application-data flag. The window owns the mode once it runs; the
 * settings store reads the flag each time it works out its file's place. */
#ifndef TAVRIX_PROGRAM_STATE_H
#define TAVRIX_PROGRAM_STATE_H

#include "base/modes.h"

/* MODE_NONE (-1), MODE_APPLY (0) or MODE_CREATE (1). */
extern int current_mode;
/* 1 when /i was given: the settings live under the user's application data. */
extern int application_data_flag;

#endif
