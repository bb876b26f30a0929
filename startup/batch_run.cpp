/* The headless batch run of one operation. */
#include "startup/batch_run.h"

#include <stdint.h>

#include "operations/patch_operations.h"

// Runs the operation that mode selects and turns its nonzero success into exit code 0.
int batch_exit_code(int mode, job_request *job)
{
    // Any other mode runs nothing, keeps this 0 and so returns 1.
    uint32_t succeeded = 0;

    if (mode == MODE_APPLY)
        succeeded = run_apply_operation(job);
    else if (mode == MODE_CREATE)
        succeeded = run_create_operation(job);
    return succeeded ? 0 : 1;
}
