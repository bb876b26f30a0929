/* Read-only file mappings on Windows: one section per file, views at
 * offsets that are multiples of the allocation granularity. */
#include "platform/platform.h"

#include <windows.h>

int platform_map_file(platform_file file, platform_mapping *mapping)
{
    HANDLE section = NULL;

    if (file != PLATFORM_NO_FILE)
        section = CreateFileMappingA((HANDLE)file, NULL, PAGE_READONLY | SEC_COMMIT, 0, 0, NULL);
    *mapping = (platform_mapping)section;
    return section != NULL;
}

int platform_map_view(platform_mapping mapping, uint64_t offset, uint32_t length,
                      const uint8_t **view)
{
    void *address = NULL;

    if (mapping != NULL && length != 0 && offset % PLATFORM_VIEW_ALIGNMENT == 0)
        address = MapViewOfFile((HANDLE)mapping, FILE_MAP_READ, (DWORD)(offset >> 32),
                                (DWORD)offset, length);
    *view = (const uint8_t *)address;
    return address != NULL;
}

void platform_unmap_view(const uint8_t *view, uint32_t length)
{
    (void)length;
    if (view != NULL)
        UnmapViewOfFile(view);
}

void platform_close_mapping(platform_mapping mapping)
{
    if (mapping != NULL)
        CloseHandle((HANDLE)mapping);
}
