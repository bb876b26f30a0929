/* The one job of a run: two paths whose meaning depends on the mode, and the
 * front-end window (null in a batch run). */
#ifndef TAVRIX_JOB_REQUEST_H
#define TAVRIX_JOB_REQUEST_H

#include "platform/platform.h"

/* 260 characters and the terminating zero. */
#define PATH_BUFFER_SIZE 261
#define MAX_PATH_CHARS 260

/* Modes; the same numbers select the selector's item and the settings keys. */
#define MODE_NONE (-1)
#define MODE_APPLY 0
#define MODE_CREATE 1

struct job_request {
    char first_path[PATH_BUFFER_SIZE];
    char second_path[PATH_BUFFER_SIZE];
    platform_window window;
};

#endif
