/* Storage of the process-wide values set by the command line. */
#include "startup/program_state.h"

#include "operations/job_request.h"

int current_mode = MODE_NONE;
int application_data_flag = 0;
