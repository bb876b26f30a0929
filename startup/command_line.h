/* The patch tool's command line: /a, /c, /i and one or two paths. */
#ifndef TAVRIX_COMMAND_LINE_H
#define TAVRIX_COMMAND_LINE_H

#include "base/modes.h"
#include "operations/job_request.h"

/* Returns 0 when well formed, 1 when malformed. mode and appdata_flag may be
 * null; when not, they are written in both cases. */
int parse_command_line(const char *arguments, int *mode, int *appdata_flag, job_request *job);

#endif
