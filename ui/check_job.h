/* File > Check files... as a job of the window: on a worker thread, told
 * through the progress channel as the operations' jobs are (UM_START,
 * UM_PROGRESS with "Checking..." and the share of bytes read, UM_FINISH
 * with a job_result), and stopped by the window's stop request
 * (engine/job_stop.h). The checking core reads the files; nothing is
 * written anywhere. What it found stays in the check's record for the
 * window to format (check_report.h). Windows only. */
#ifndef TAVRIX_CHECK_JOB_H
#define TAVRIX_CHECK_JOB_H

#include <windows.h>

#include "ui/check_report.h"

/* One check: the window fills mode and paths and clears the rest before it
 * starts the worker, and reads the findings only once the worker's finish
 * has come; in between only the worker touches it. */
struct check_job {
    HWND window;              /* told the check's progress and its end */
    check_findings findings;  /* mode and paths in, the passes' records out */
    uint32_t last_percent;    /* the bar's last step, so each step is sent once */
};

/* The worker's thread function; parameter is the check_job. The finish's
 * outcome is JOB_DONE (success flag 1) when every pass read all it reads,
 * JOB_DECLINED when the stop request ended it (no box to show), else
 * JOB_FAILED with findings.failure; the result's sentence is empty, as the
 * box is the findings'. */
DWORD WINAPI run_check_job(LPVOID parameter);

#endif
