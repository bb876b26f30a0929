/* Windows paths and characters for platform.h: code-page-aware stepping,
 * comparison, existence, file identity, copying, attributes, deletion. */
#include "platform/platform.h"
#include "platform/path_separator.h"

#include <windows.h>

extern const char PLATFORM_PATH_SEPARATOR = '\\';

/* The character functions of the user-interface library, rebuilt on the
 * kernel's lead-byte test so that a batch run needs no user-interface
 * library. They step exactly as CharNextA and CharPrevA do in every ANSI
 * code page: a lead byte followed by a non-zero byte is one character of
 * two bytes, any other byte one of its own. Under UTF-8 (code page 65001)
 * no byte is a lead byte, so a multi-byte character is stepped byte by
 * byte, as those functions do; its bytes are all 0x80 or above, so none of
 * them is ever taken for a backslash, full stop, quote or space. */
const char *platform_char_next(const char *position)
{
    if (*position == '\0')
        return position;
    if (IsDBCSLeadByteEx(CP_ACP, (BYTE)position[0]) && position[1] != '\0')
        return position + 2;
    return position + 1;
}

/* Walks forward from start, since only there is a character boundary
 * known: a trail byte may have any value a lead byte has. */
const char *platform_char_prev(const char *start, const char *position)
{
    const char *character = start;

    while (*character != '\0' && character < position) {
        const char *next = platform_char_next(character);
        if (next >= position)
            break;
        character = next;
    }
    return character;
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
