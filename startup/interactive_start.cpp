/* Placeholder: the interactive start is not built yet, so a run without an
 * operation switch simply ends. */
#include "startup/interactive_start.h"

int run_interactive_start(HINSTANCE instance, job_request *job)
{
    (void)instance;
    (void)job;
    return 0;
}
