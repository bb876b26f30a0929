/* The headless batch run: one operation on the calling thread, its outcome
 * turned into the process's exit code. */
#ifndef TAVRIX_BATCH_RUN_H
#define TAVRIX_BATCH_RUN_H

#include "base/modes.h"
#include "operations/job_request.h"
#include "operations/patch_operations.h"

/* Runs the operation of mode (MODE_APPLY or MODE_CREATE) on the job and
 * returns the exit code: 0 when it succeeded, 1 when it failed or the mode
 * names no operation. Touches no settings, no window and no mutex; with no
 * window in the job every question counts as answered yes. */
int batch_exit_code(int mode, job_request *job);

/* The same with the output path given (null: derived from the job's paths)
 * and what the run may replace (run_apply_operation_to). */
int batch_exit_code_to(int mode, job_request *job, const char *output_path, int replace_any);

/* The same, an apply with what request asks beyond the job
 * (run_apply_operation_with; null: nothing more). */
int batch_exit_code_with(int mode, job_request *job, const char *output_path, int replace_any,
                         apply_request *request);

#endif
