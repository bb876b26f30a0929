/* Read-only file mappings on Windows: one section per file, views at
 * offsets that are multiples of the allocation granularity. */
#include "platform/platform.h"

#include <windows.h>

#include "platform/win32/failure_note.h"

int platform_map_file(platform_file file, platform_mapping *mapping)
{
    HANDLE section = NULL;

    if (file != PLATFORM_NO_FILE)
        section = CreateFileMappingA((HANDLE)file, NULL, PAGE_READONLY | SEC_COMMIT, 0, 0, NULL);
    if (file != PLATFORM_NO_FILE && section == NULL)
        win32_note_failure(NULL);
    *mapping = (platform_mapping)section;
    return section != NULL;
}

/* The pieces in which a system may map cached file data whole: Wine on
 * Linux maps a view with the kernel's mmap, which maps the page cache's
 * 2 MiB pieces with one page-table entry each, but only where the view's
 * address and its file offset agree modulo 2 MiB; elsewhere every 4 KiB
 * page is mapped one by one, and comparing a large file through views takes
 * twice as long. MapViewOfFile knows nothing of this and places views at
 * any multiple of 64 KiB. */
#define LARGE_PIECE (2u * 1024u * 1024u)

/* A view of a large length placed as said above: an address range is
 * reserved to find room, released, and the view mapped at the agreeing
 * address inside it. Null when the room is gone again in between (another
 * thread took it) or there is none; the caller then lets the system place
 * the view. */
static void *map_view_in_place(HANDLE section, uint64_t offset, uint32_t length)
{
    uintptr_t within = (uintptr_t)(offset % LARGE_PIECE);
    void *address = NULL;
    void *room = NULL;

    if (length <= UINT32_MAX - LARGE_PIECE)
        room = VirtualAlloc(NULL, length + LARGE_PIECE, MEM_RESERVE, PAGE_NOACCESS);
    if (room != NULL) {
        uintptr_t at = ((uintptr_t)room + LARGE_PIECE - 1 - within) / LARGE_PIECE * LARGE_PIECE +
                       within;
        VirtualFree(room, 0, MEM_RELEASE);
        address = MapViewOfFileEx(section, FILE_MAP_READ, (DWORD)(offset >> 32), (DWORD)offset,
                                  length, (void *)at);
    }
    return address;
}

int platform_map_view(platform_mapping mapping, uint64_t offset, uint32_t length,
                      const uint8_t **view)
{
    void *address = NULL;

    if (mapping != NULL && length != 0 && offset % PLATFORM_VIEW_ALIGNMENT == 0) {
        if (length >= LARGE_PIECE)
            address = map_view_in_place((HANDLE)mapping, offset, length);
        if (address == NULL)
            address = MapViewOfFile((HANDLE)mapping, FILE_MAP_READ, (DWORD)(offset >> 32),
                                    (DWORD)offset, length);
    }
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
