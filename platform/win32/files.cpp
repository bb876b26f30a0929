/* The file calls of platform.h on Windows, with exactly the access, share
 * modes, dispositions and hints that each function names. */
#include "platform/platform.h"

#include <windows.h>

#include "platform/win32/copy_to_new_name.h"
#include "platform/win32/failure_note.h"

/* CreateFileA, with the no-handle value for a failure. */
static int create_file(const char *path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags, platform_file *file)
{
    HANDLE handle = INVALID_HANDLE_VALUE;

    if (path != NULL)
        handle = CreateFileA(path, access, share, NULL, disposition, flags, NULL);
    if (path != NULL && handle == INVALID_HANDLE_VALUE)
        win32_note_failure(path);
    *file = handle == INVALID_HANDLE_VALUE ? PLATFORM_NO_FILE : (platform_file)handle;
    return handle != INVALID_HANDLE_VALUE;
}

int platform_open_shared_read(const char *path, platform_file *file)
{
    return create_file(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, file);
}

/* A temporary file whose deletion is pending until the commit cannot be
 * opened by its name on Windows; given its name, the open calls below
 * reach it through the handle that its replacement keeps
 * (copy_to_new_name.h): a duplicate of that handle, with the same access
 * (read, write, delete) and sharing (none), so that no other program gets
 * in, as with the open calls' own. Duplicates share one position, which
 * is put at the start; emptied cuts the file there, as CREATE_ALWAYS
 * would. -1 when path names no such file. */
static int reach_held_file(const char *path, int emptied, platform_file *file)
{
    HANDLE held = (HANDLE)win32_held_temporary(path);
    HANDLE copy = INVALID_HANDLE_VALUE;
    int ok = 0;

    if (held == INVALID_HANDLE_VALUE)
        return -1;
    ok = DuplicateHandle(GetCurrentProcess(), held, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS) &&
         SetFilePointer(copy, 0, NULL, FILE_BEGIN) == 0 && (!emptied || SetEndOfFile(copy));
    if (!ok) {
        win32_note_failure(path);
        if (copy != INVALID_HANDLE_VALUE && copy != NULL)
            CloseHandle(copy);
        copy = INVALID_HANDLE_VALUE;
    }
    *file = ok ? (platform_file)copy : PLATFORM_NO_FILE;
    return ok;
}

int platform_open_exclusive_update(const char *path, platform_file *file)
{
    int held = reach_held_file(path, 0, file);

    if (held >= 0)
        return held;
    return create_file(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                       FILE_FLAG_RANDOM_ACCESS, file);
}

int platform_create_exclusive(const char *path, platform_file *file)
{
    int held = reach_held_file(path, 1, file);

    if (held >= 0)
        return held;
    return create_file(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0, file);
}

int platform_read(platform_file file, void *buffer, uint32_t size, uint32_t *done)
{
    DWORD got = 0;
    int ok = ReadFile((HANDLE)file, buffer, size, &got, NULL) != 0;

    if (!ok)
        win32_note_failure(NULL);
    *done = ok ? got : 0;
    return ok;
}

/* A write that the system cuts short (Wine does so on a full disk) is
 * continued, so that the call that cannot go on fails with its reason. */
int platform_write(platform_file file, const void *data, uint32_t size, uint32_t *done)
{
    const char *bytes = (const char *)data;
    uint32_t total = 0;
    DWORD put = 1;
    int ok = 1;

    while (ok && total < size && put > 0) {
        put = 0;
        ok = WriteFile((HANDLE)file, bytes + total, size - total, &put, NULL) != 0;
        if (!ok)
            win32_note_failure(NULL);
        total += put;
    }
    *done = total;
    return ok;
}

int platform_seek(platform_file file, uint32_t offset)
{
    /* The high word makes offsets of 2 GiB and more unsigned, not negative;
     * INVALID_SET_FILE_POINTER is a valid low word, so the error code decides. */
    LONG high = 0;
    DWORD low;
    int ok = 0;

    SetLastError(NO_ERROR);
    low = SetFilePointer((HANDLE)file, (LONG)offset, &high, FILE_BEGIN);
    ok = !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
    if (!ok)
        win32_note_failure(NULL);
    return ok;
}

int platform_set_end(platform_file file)
{
    int ok = SetEndOfFile((HANDLE)file) != 0;

    if (!ok)
        win32_note_failure(NULL);
    return ok;
}

int platform_file_size(platform_file file, uint64_t *size)
{
    DWORD high = 0;
    DWORD low;
    int ok;

    SetLastError(NO_ERROR);
    low = GetFileSize((HANDLE)file, &high);
    ok = !(low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR);
    if (!ok)
        win32_note_failure(NULL);
    *size = ok ? ((uint64_t)high << 32) | low : 0;
    return ok;
}

void platform_close(platform_file file)
{
    if (file != PLATFORM_NO_FILE)
        CloseHandle((HANDLE)file);
}
