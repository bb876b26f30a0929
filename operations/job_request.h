/* The one job of a run: two paths whose meaning depends on the mode, and the
 * front-end window (null in a batch run). */
#ifndef TAVRIX_JOB_REQUEST_H
#define TAVRIX_JOB_REQUEST_H

#include "base/path_buffer.h"
#include "platform/platform.h"

struct job_request {
    char first_path[PATH_BUFFER_SIZE];
    char second_path[PATH_BUFFER_SIZE];
    platform_window window;
};

#endif
