/* The two user-level operations. Each has the shape of a thread start
 * routine: its argument is the address of a job_request, its result 1 when
 * the engine succeeded and 0 otherwise. */
#ifndef TAVRIX_PATCH_OPERATIONS_H
#define TAVRIX_PATCH_OPERATIONS_H

#include <stdint.h>

#include "operations/job_request.h"

uint32_t run_apply_operation(void *job);
uint32_t run_create_operation(void *job);

#endif
