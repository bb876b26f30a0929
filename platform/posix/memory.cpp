/* POSIX stand-in for the process heap: malloc and free. It does not promise
 * HeapAlloc's serialisation flags or its failure codes, only null. */
#include "platform/platform.h"
#include "platform/posix/fault_points.h"

#include <stdlib.h>

void *platform_alloc(size_t size)
{
    return posix_fault_alloc() ? NULL : malloc(size == 0 ? 1 : size);
}

void platform_free(void *block)
{
    free(block);
}
