/* Windows outputs that appear whole (platform.h): GetTempFileNameA makes
 * "tavXXXX.tmp" in the output's folder, and MoveFileExA with
 * MOVEFILE_REPLACE_EXISTING puts it in the output's place in one rename.
 *
 * MoveFileExA rather than ReplaceFileA: the attributes the new file must
 * have are this system's rules, not the old file's in every case (an apply
 * gives its copy plain attributes; a create keeps the old patch's), so they
 * are set on the temporary file before the rename, and the rename alone is
 * the commit. ReplaceFileA would carry the old file's attributes and
 * security over in both cases, refuses a read-only old file, and under Wine
 * keeps neither. The new file's security is what the folder gives a new
 * file. A killed process leaves its "tav*.tmp"; GetTempFileNameA never
 * picks an existing name, so a later run is not disturbed by it. */
#include "platform/platform.h"

#include <string.h>

#include <windows.h>

#include "platform/char_walk.h"
#include "platform/replacement_in_place.h"
#include "platform/win32/failure_note.h"

/* "tav", four hexadecimal digits, ".tmp", and the backslash before them:
 * the folder may have at most MAX_PATH - 14 characters. */
static const char TEMPORARY_PREFIX[] = "tav";
#define FOLDER_ROOM (MAX_PATH - 14)

/* 1 when the old file of the output's name may be replaced: the name holds
 * no folder and no other program holds the file; with kept attributes,
 * the file opens for writing as a job writing it in place would open it
 * (which refuses a read-only file). */
static int old_file_may_go(const char *output, int keep, platform_replacement *replacement)
{
    DWORD attributes = GetFileAttributesA(output);
    HANDLE probe = INVALID_HANDLE_VALUE;
    DWORD error = 0;

    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return 0;
    probe = CreateFileA(output, keep ? GENERIC_WRITE : DELETE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (probe == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(probe);
    replacement->old_exists = 1;
    replacement->old_attributes = attributes;
    return 1;
}

int platform_begin_replacement(const char *output, int attributes,
                               platform_replacement *replacement)
{
    char folder[MAX_PATH + 1];
    const char *end = output + strlen(output);
    const char *separator = last_character_of(output, end, '\\', '/');
    size_t folder_length = separator != NULL ? (size_t)(separator - output) : 0;
    int ok = 0;

    memset(replacement, 0, sizeof *replacement);
    replacement->output = output;
    replacement->keep_attributes = attributes == PLATFORM_KEEP_ATTRIBUTES;
    if ((size_t)(end - output) >= PLATFORM_REPLACEMENT_PATH_SIZE)
        goto done;
    if (!old_file_may_go(output, replacement->keep_attributes, replacement))
        goto done;
    if (folder_length > FOLDER_ROOM) {
        /* No room for a temporary name: the output is written in place. */
        begin_in_place(output, replacement);
        ok = 1;
        goto done;
    }
    if (separator == NULL) {
        strcpy(folder, ".");
    } else if (folder_length == 0 || output[folder_length - 1] == ':') {
        /* The root of a drive ("C:\x.ips", "\x.ips"): keep its backslash. */
        memcpy(folder, output, folder_length + 1);
        folder[folder_length + 1] = '\0';
    } else {
        memcpy(folder, output, folder_length);
        folder[folder_length] = '\0';
    }
    ok = GetTempFileNameA(folder, TEMPORARY_PREFIX, 0, replacement->path) != 0 ||
         !win32_note_tentative_failure(output);
    if (!ok)
        replacement->path[0] = '\0';
done:
    return ok;
}

int platform_commit_replacement(platform_replacement *replacement)
{
    DWORD cleared = INVALID_FILE_ATTRIBUTES;
    int ok = 0;

    if (replacement->path[0] == '\0')
        return 0;
    if (replacement->in_place) {
        replacement->path[0] = '\0';
        return 1;
    }
    if (replacement->keep_attributes && replacement->old_exists &&
        !SetFileAttributesA(replacement->path, replacement->old_attributes))
        return 0;
    /* A consented old copy loses its read-only state only now, when it is
     * replaced; a failed job leaves it read-only. */
    if (!replacement->keep_attributes && replacement->old_exists &&
        (replacement->old_attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesA(replacement->output, FILE_ATTRIBUTE_NORMAL))
        cleared = replacement->old_attributes;
    ok = MoveFileExA(replacement->path, replacement->output, MOVEFILE_REPLACE_EXISTING) != 0 ||
         !win32_note_failure(replacement->output);
    if (ok)
        replacement->path[0] = '\0';
    else if (cleared != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesA(replacement->output, cleared);
    return ok;
}

void platform_roll_back_replacement(platform_replacement *replacement)
{
    if (replacement->path[0] == '\0')
        return;
    if (replacement->in_place) {
        roll_back_in_place(replacement);
    } else {
        /* The attributes kept from an old file may make it read-only. */
        SetFileAttributesA(replacement->path, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(replacement->path);
    }
    replacement->path[0] = '\0';
}
