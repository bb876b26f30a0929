/* The Windows side of failure_reason.h: nothing is noted. The Windows
 * programs tell a failure by their message box or exit code alone, in the
 * job's own sentence. */
#include "platform/failure_reason.h"

void platform_forget_failure(void)
{
}

int platform_failure_reason(char *reason, size_t reason_size, char *path, size_t path_size)
{
    if (reason_size > 0)
        reason[0] = '\0';
    if (path_size > 0)
        path[0] = '\0';
    return 0;
}
