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

/* SetFileInformationByHandle came with Windows Vista; the program also
 * runs where it is missing, so it is looked up once, at the first use.
 * The classes and records are spelled here as the system defines them,
 * since the headers of the oldest system the program targets have none. */
typedef BOOL(WINAPI *set_information_call)(HANDLE file, int information_class, void *information,
                                           DWORD size);

#define BASIC_INFORMATION 0       /* FileBasicInfo */
#define DISPOSITION_INFORMATION 4 /* FileDispositionInfo */

struct basic_information {
    LARGE_INTEGER creation_time;
    LARGE_INTEGER last_access_time;
    LARGE_INTEGER last_write_time;
    LARGE_INTEGER change_time;
    DWORD attributes;
};

static set_information_call set_information(void)
{
    static set_information_call call;

    /* Two threads that look at once find the same address. */
    if (call == NULL)
        call = (set_information_call)(void (*)(void))GetProcAddress(
            GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle");
    return call;
}

int win32_has_disposition_call(void)
{
    return set_information() != NULL;
}

int win32_set_delete_disposition(void *file, int delete_it)
{
    set_information_call call = set_information();
    BOOLEAN disposition = delete_it ? TRUE : FALSE;

    if (call == NULL)
        return fail_with(ERROR_CALL_NOT_IMPLEMENTED);
    return call((HANDLE)file, DISPOSITION_INFORMATION, &disposition, sizeof disposition) != 0;
}

int win32_set_attributes_of(void *file, unsigned long attributes)
{
    set_information_call call = set_information();
    basic_information basic;

    if (call == NULL)
        return fail_with(ERROR_CALL_NOT_IMPLEMENTED);
    /* Times of 0 are left as they are. */
    ZeroMemory(&basic, sizeof basic);
    basic.attributes = attributes != 0 ? (DWORD)attributes : FILE_ATTRIBUTE_NORMAL;
    return call((HANDLE)file, BASIC_INFORMATION, &basic, sizeof basic) != 0;
}

/* 1 when nobody is told or the one told says to go on. */
static int go_on(platform_copy_progress progress, uint64_t copied, uint64_t total, void *context)
{
    return progress == NULL || progress(copied, total, context);
}

int win32_followed_copy(const char *from, const char *to, unsigned long disposition,
                        platform_copy_progress progress, void *context,
                        const win32_source_stamp *before, void **held)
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
    int pending = 0;
    int ok = 0;

    if (held != NULL)
        *held = INVALID_HANDLE_VALUE;
    source = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (source == INVALID_HANDLE_VALUE || !GetFileSizeEx(source, &size) ||
        !GetFileTime(source, NULL, NULL, &written))
        goto done;
    attributes = GetFileAttributesA(from);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        goto done;
    /* A source stamped by name before the copy must not have changed on
     * its way to being opened. */
    if (before != NULL && (before->size != (uint64_t)size.QuadPart ||
                           before->written != time_value(&written))) {
        SetLastError(WIN32_ERROR_INPUT_CHANGED);
        goto done;
    }
    block = HeapAlloc(GetProcessHeap(), 0, FOLLOWED_COPY_BLOCK);
    if (block == NULL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        goto done;
    }
    /* A held copy can be deleted through its handle, and may be read
     * back through it: the patching writes through that handle. */
    target = CreateFileA(to, held != NULL ? GENERIC_READ | GENERIC_WRITE | DELETE : GENERIC_WRITE,
                         0, NULL, (DWORD)disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (target == INVALID_HANDLE_VALUE)
        goto done;
    /* Set at once: from here a process that dies leaves nothing. */
    pending = held != NULL && win32_set_delete_disposition(target, 1);
    if (!go_on(progress, 0, (uint64_t)size.QuadPart, context)) {
        SetLastError(ERROR_REQUEST_ABORTED);
        goto done;
    }
    /* Read to where the data ends; a source that shrinks or grows meanwhile
     * is told by the size at the end. */
    for (;;) {
        if (!ReadFile(source, block, FOLLOWED_COPY_BLOCK, &got, NULL))
            goto done;
        if (got == 0)
            break;
        if (!WriteFile(target, block, got, &put, NULL))
            goto done;
        if (put != got) {
            SetLastError(ERROR_DISK_FULL);
            goto done;
        }
        copied += got;
        if (!go_on(progress, copied, (uint64_t)size.QuadPart, context)) {
            SetLastError(ERROR_REQUEST_ABORTED);
            goto done;
        }
    }
    if (!source_unchanged(source, &size, &written, copied)) {
        SetLastError(WIN32_ERROR_INPUT_CHANGED);
        goto done;
    }
    /* The copy keeps the source's last-write time, as CopyFileA's does. */
    if (!SetFileTime(target, NULL, NULL, &written))
        goto done;
    /* A held copy cannot be opened by name again (Windows refuses a file
     * whose deletion is pending), so its attributes go on through it. */
    if (pending)
        win32_set_attributes_of(target, attributes);
    ok = 1;
done:
    if (!ok)
        error = GetLastError();
    if (ok && pending) {
        *held = target;
        target = INVALID_HANDLE_VALUE;
    }
    if (target != INVALID_HANDLE_VALUE)
        CloseHandle(target);
    if (source != INVALID_HANDLE_VALUE)
        CloseHandle(source);
    if (block != NULL)
        HeapFree(GetProcessHeap(), 0, block);
    if (ok && !pending) {
        SetFileAttributesA(to, attributes);
    } else if (!ok) {
        /* A pending deletion was done at the close; a file that had none
         * is deleted by name. */
        if (target != INVALID_HANDLE_VALUE && !pending)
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
