/* Blocks from the process heap. */
#include "platform/platform.h"

#include <windows.h>

void *platform_alloc(size_t size)
{
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void platform_free(void *block)
{
    if (block != NULL)
        HeapFree(GetProcessHeap(), 0, block);
}
