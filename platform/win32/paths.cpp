/* Windows paths for platform.h: comparison, existence, file identity,
 * copying, attributes, deletion (the character stepping is in
 * characters.cpp). */
#include "platform/platform.h"
#include "platform/path_separator.h"

#include <windows.h>
#include <winternl.h>

#include "platform/win32/copy_to_new_name.h"
#include "platform/win32/failure_note.h"
#include "platform/win32/followed_copy.h"

extern const char PLATFORM_PATH_SEPARATOR = '\\';

int platform_compare_strings(const char *a, const char *b)
{
    return lstrcmpA(a, b);
}

int platform_path_exists(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

/* A handle that only asks for a file's or folder's identity. No access is
 * asked for and every kind of sharing is allowed, so a file that another
 * program holds open, even exclusively, still answers. */
static HANDLE open_for_identity(const char *path)
{
    return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
}

/* The file's index on its volume alone (FileInternalInformation, the same
 * number as GetFileInformationByHandle's index). That call also asks the
 * volume for its serial number, which under Wine is a round trip to another
 * process and costs more than the rest of a small batch run; the index
 * alone tells two different files apart in the usual case. */
#define FILE_INTERNAL_INFORMATION 6

static int file_index(HANDLE file, LONGLONG *index)
{
    IO_STATUS_BLOCK status;
    LARGE_INTEGER internal;

    if (!NT_SUCCESS(NtQueryInformationFile(file, &status, &internal, sizeof internal,
                                           (FILE_INFORMATION_CLASS)FILE_INTERNAL_INFORMATION)))
        return 0;
    *index = internal.QuadPart;
    return 1;
}

int platform_same_file(const char *a, const char *b)
{
    HANDLE first = INVALID_HANDLE_VALUE;
    HANDLE second = INVALID_HANDLE_VALUE;
    LONGLONG first_index = 0;
    LONGLONG second_index = 0;
    BY_HANDLE_FILE_INFORMATION first_identity;
    BY_HANDLE_FILE_INFORMATION second_identity;
    int same = 0;

    first = open_for_identity(a);
    if (first == INVALID_HANDLE_VALUE)
        goto done;
    second = open_for_identity(b);
    if (second == INVALID_HANDLE_VALUE)
        goto done;
    /* Different indices are different files; equal ones may still lie on
     * two volumes, which the full identity tells. */
    if (file_index(first, &first_index) && file_index(second, &second_index) &&
        first_index != second_index)
        goto done;
    if (!GetFileInformationByHandle(first, &first_identity) ||
        !GetFileInformationByHandle(second, &second_identity))
        goto done;
    same = first_identity.dwVolumeSerialNumber == second_identity.dwVolumeSerialNumber &&
           first_identity.nFileIndexHigh == second_identity.nFileIndexHigh &&
           first_identity.nFileIndexLow == second_identity.nFileIndexLow;
done:
    if (second != INVALID_HANDLE_VALUE)
        CloseHandle(second);
    if (first != INVALID_HANDLE_VALUE)
        CloseHandle(first);
    return same;
}

/* Without a caller that follows it, the copy is the system's own,
 * CopyFileA, not a loop of reads and writes of ours: on Windows it clones
 * the blocks on ReFS and Dev Drive volumes, hands the copy to the storage
 * where it can (copy offload) or to the server on a network share, and
 * keeps the attributes, times and streams that the operations count on;
 * under Wine no copy of our own is faster (bench/copy_bench.cpp). A caller
 * that follows the copy gets the block copy of followed_copy.cpp, since
 * Wine's CopyFileExA never calls its routine. Either is held to what its
 * source was when the copy began. */
int platform_copy_file(const char *from, const char *to, platform_copy_progress progress,
                       void *context)
{
    win32_source_stamp before;
    int ok = 0;

    if (progress == NULL)
        ok = win32_stamp_source(from, &before) && win32_system_copy(from, to, 0, &before);
    else
        ok = win32_followed_copy(from, to, CREATE_ALWAYS, progress, context, NULL, NULL);
    if (!ok)
        win32_note_failure(to);
    return ok;
}

/* A temporary file whose deletion is pending is reached through the
 * handle its replacement keeps (files.cpp says why). */
int platform_set_normal_attributes(const char *path)
{
    void *held = win32_held_temporary(path);

    if (held != INVALID_HANDLE_VALUE)
        return win32_set_attributes_of(held, FILE_ATTRIBUTE_NORMAL);
    return SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) != 0;
}

int platform_delete_file(const char *path)
{
    return DeleteFileA(path) != 0;
}

/* By name: the attributes call answers for a file that another program
 * holds without sharing it, as a handle could not. */
int platform_stamp_file(const char *path, platform_file_stamp *stamp)
{
    WIN32_FILE_ATTRIBUTE_DATA data;

    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        win32_note_failure(path);
        return 0;
    }
    stamp->size = ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    stamp->write_time = ((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) |
                        data.ftLastWriteTime.dwLowDateTime;
    stamp->change_time = 0;
    stamp->regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return 1;
}
