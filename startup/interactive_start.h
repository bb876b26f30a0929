/* The interactive branch of the entry function (no /a or /c): settings,
 * single-instance guard, the main window. Windows only. */
#ifndef TAVRIX_INTERACTIVE_START_H
#define TAVRIX_INTERACTIVE_START_H

#include <windows.h>

#include "operations/job_request.h"

/* Runs the window until it closes; returns the exit code (always 0). */
int run_interactive_start(HINSTANCE instance, job_request *job);

#endif
