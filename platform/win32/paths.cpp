/* Windows paths and characters for platform.h: code-page-aware stepping,
 * comparison, existence, file identity, copying, attributes, deletion. */
#include "platform/platform.h"
#include "platform/path_separator.h"

#include <windows.h>

extern const char PLATFORM_PATH_SEPARATOR = '\\';

const char *platform_char_prev(const char *start, const char *position)
{
    return CharPrevA(start, position);
}

const char *platform_char_next(const char *position)
{
    return CharNextA(position);
}

int platform_compare_strings(const char *a, const char *b)
{
    return lstrcmpA(a, b);
}

int platform_path_exists(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

/* The volume serial number and the file index of an existing file or
 * folder. No access is asked for and every kind of sharing is allowed, so
 * a file that another program holds open, even exclusively, still answers. */
static int file_identity(const char *path, BY_HANDLE_FILE_INFORMATION *identity)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    int ok = 0;

    file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (file == INVALID_HANDLE_VALUE)
        goto done;
    if (!GetFileInformationByHandle(file, identity))
        goto done;
    ok = 1;
done:
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return ok;
}

int platform_same_file(const char *a, const char *b)
{
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;

    return file_identity(a, &first) && file_identity(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

int platform_copy_file(const char *from, const char *to)
{
    return CopyFileA(from, to, FALSE) != 0;
}

int platform_set_normal_attributes(const char *path)
{
    return SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL) != 0;
}

int platform_delete_file(const char *path)
{
    return DeleteFileA(path) != 0;
}

void platform_get_file_stamp(const char *path, platform_file_stamp *stamp)
{
    WIN32_FILE_ATTRIBUTE_DATA data;

    stamp->exists = 0;
    stamp->size = 0;
    stamp->write_time = 0;
    if (GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
        stamp->exists = 1;
        stamp->size = ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
        stamp->write_time = ((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) |
                            data.ftLastWriteTime.dwLowDateTime;
    }
}
