/* The copy that reports its progress. CopyFileExA would do it with a
 * progress routine, but Wine's never calls the routine: the copy could
 * neither be followed nor stopped there. This one reads and writes blocks
 * itself, so the callback comes after every block on every system. */
#include "platform/win32/followed_copy.h"

#include <windows.h>

/* Fails with code as the last error. */
static int fail_with(DWORD code)
{
    SetLastError(code);
    return 0;
}

int win32_followed_copy(const char *from, const char *to, unsigned long disposition,
                        platform_copy_progress progress, void *context)
{
    HANDLE source = INVALID_HANDLE_VALUE;
    HANDLE target = INVALID_HANDLE_VALUE;
    void *block = NULL;
    LARGE_INTEGER size;
    FILETIME written;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    DWORD got = 0;
    DWORD put = 0;
    DWORD error = NO_ERROR;
    uint64_t copied = 0;
    int ok = 0;

    source = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (source == INVALID_HANDLE_VALUE || !GetFileSizeEx(source, &size) ||
        !GetFileTime(source, NULL, NULL, &written) ||
        (attributes = GetFileAttributesA(from)) == INVALID_FILE_ATTRIBUTES)
        goto done;
    block = HeapAlloc(GetProcessHeap(), 0, FOLLOWED_COPY_BLOCK);
    if (block == NULL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        goto done;
    }
    target = CreateFileA(to, GENERIC_WRITE, 0, NULL, (DWORD)disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (target == INVALID_HANDLE_VALUE)
        goto done;
    ok = progress(0, (uint64_t)size.QuadPart, context) || fail_with(ERROR_REQUEST_ABORTED);
    /* A file that shrinks meanwhile ends the copy where its data ends. */
    got = 1;
    while (ok && got > 0) {
        ok = ReadFile(source, block, FOLLOWED_COPY_BLOCK, &got, NULL) != 0;
        if (ok && got > 0) {
            ok = (WriteFile(target, block, got, &put, NULL) != 0 &&
                  (put == got || fail_with(ERROR_DISK_FULL))) &&
                 (progress(copied + got, (uint64_t)size.QuadPart, context) ||
                  fail_with(ERROR_REQUEST_ABORTED));
            copied += got;
        }
    }
    if (ok)
        ok = SetFileTime(target, NULL, NULL, &written) != 0;
done:
    if (!ok)
        error = GetLastError();
    if (target != INVALID_HANDLE_VALUE)
        CloseHandle(target);
    if (source != INVALID_HANDLE_VALUE)
        CloseHandle(source);
    if (block != NULL)
        HeapFree(GetProcessHeap(), 0, block);
    if (ok) {
        SetFileAttributesA(to, attributes);
    } else {
        if (target != INVALID_HANDLE_VALUE)
            DeleteFileA(to);
        /* The clean-up's calls may set an error of their own. */
        SetLastError(error);
    }
    return ok;
}
