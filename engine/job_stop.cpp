/* The stop request: one flag, written by the window's thread and read by
 * the worker's, with no other data riding on it, so relaxed atomic access
 * is all it needs. */
#include "engine/job_stop.h"

static int stop_flag;

void request_job_stop(void)
{
    __atomic_store_n(&stop_flag, 1, __ATOMIC_RELAXED);
}

void clear_job_stop(void)
{
    __atomic_store_n(&stop_flag, 0, __ATOMIC_RELAXED);
}

int job_stop_requested(void)
{
    return __atomic_load_n(&stop_flag, __ATOMIC_RELAXED);
}
