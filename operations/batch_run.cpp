/* The headless batch run of one operation. */
#include "operations/batch_run.h"

#include <stdint.h>

#include "operations/patch_operations.h"

// Each shorter form fills in defaults and calls the next, so batch_exit_code_with alone picks the
// operation and the exit code.
int batch_exit_code(int mode, job_request *job)
{
    // The 1 lets the commit replace even a file that appeared after the overwrite question.
    return batch_exit_code_to(mode, job, NULL, 1);
}

int batch_exit_code_to(int mode, job_request *job, const char *output_path, int replace_any)
{
    return batch_exit_code_with(mode, job, output_path, replace_any, NULL);
}

int batch_exit_code_with(int mode, job_request *job, const char *output_path, int replace_any,
                         apply_request *request)
{
    uint32_t succeeded = 0;

    // Only an apply receives request; a create leaves it untouched, left_out included.
    if (mode == MODE_APPLY)
        succeeded = run_apply_operation_with(job, output_path, replace_any, request);
    else if (mode == MODE_CREATE)
        succeeded = run_create_operation_to(job, output_path, replace_any);
    return succeeded ? 0 : 1;
}
