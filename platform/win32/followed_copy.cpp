/* The Windows copies (followed_copy.h). CopyFileExA would report progress
 * with a progress routine, but Wine's never calls the routine: the copy
 * could neither be followed nor stopped there. The followed copy reads and
 * writes blocks itself, so the callback comes after every block on every
 * system. Both copies read until the source's data ends, so a source that
 * another program cuts or lengthens meanwhile would give a copy of another
 * size, and one rewritten meanwhile a mixture: each compares what it copied
 * with what the source was when the copy began. */
#include "platform/win32/followed_copy.h"

#include <windows.h>

/* Fails with code as the last error. */
static int fail_with(DWORD code)
{
    SetLastError(code);
    return 0;
}

static uint64_t time_value(const FILETIME *time)
{
    return ((uint64_t)time->dwHighDateTime << 32) | time->dwLowDateTime;
}

/* 1 when the open source still has the size and last-write time it had at
 * the start, and the copy took exactly that many bytes. */
static int source_unchanged(HANDLE source, const LARGE_INTEGER *size, const FILETIME *written,
                            uint64_t copied)
{
    LARGE_INTEGER size_now;
    FILETIME written_now;

    return copied == (uint64_t)size->QuadPart && GetFileSizeEx(source, &size_now) &&
           size_now.QuadPart == size->QuadPart && GetFileTime(source, NULL, NULL, &written_now) &&
           time_value(&written_now) == time_value(written);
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
    /* Read to where the data ends; a source that shrinks or grows meanwhile
     * is told by the size at the end. */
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
        ok = source_unchanged(source, &size, &written, copied) ||
             fail_with(WIN32_ERROR_INPUT_CHANGED);
    /* The copy keeps the source's last-write time, as CopyFileA's does. */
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

int win32_stamp_source(const char *path, win32_source_stamp *stamp)
{
    WIN32_FILE_ATTRIBUTE_DATA data;

    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return 0;
    stamp->size = ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    stamp->written = time_value(&data.ftLastWriteTime);
    return 1;
}

/* CopyFileA opens, reads and closes the source itself, so the source is
 * compared by name: its stamp after the copy with the one before, and the
 * copy's size with the size before. */
int win32_system_copy(const char *from, const char *to, int fail_if_exists,
                      const win32_source_stamp *before)
{
    win32_source_stamp after;
    win32_source_stamp copy;

    if (!CopyFileA(from, to, fail_if_exists ? TRUE : FALSE))
        return 0;
    if (win32_stamp_source(from, &after) && after.size == before->size &&
        after.written == before->written && win32_stamp_source(to, &copy) &&
        copy.size == before->size)
        return 1;
    /* The copy is read-only where its source was. */
    SetFileAttributesA(to, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(to);
    return fail_with(WIN32_ERROR_INPUT_CHANGED);
}
