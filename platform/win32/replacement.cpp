/* Windows outputs that appear whole (platform.h): GetTempFileNameA makes
 * "tavXXXX.tmp" beside the output (for an apply, the copy makes a file of
 * such a name: copy_to_new_name.cpp), and MoveFileExA puts it in the output's
 * place in one rename: with MOVEFILE_REPLACE_EXISTING where the user
 * consented to replacing a file of that name, without it where the name was
 * free, so that a file that took the name while the job ran is never
 * replaced.
 *
 * The temporary file's folder is the output's, taken from the output's
 * full path (a drive-relative "C:x.ips" lies in C:'s current folder, not in
 * the current drive's). GetTempFileNameA needs room for its 13 characters
 * within MAX_PATH; where the output's folder leaves none, the nearest
 * ancestor folder that does takes the temporary file, when it lies on the
 * same volume, so that the move stays a rename. Only when none does is the
 * job refused, before anything is written.
 *
 * MoveFileExA rather than ReplaceFileA: the attributes the new file must
 * have are this system's rules, not the old file's in every case (an apply
 * gives its copy plain attributes; a create keeps the old patch's), so they
 * are set on the temporary file before the rename, and the rename alone is
 * the commit. ReplaceFileA would carry the old file's attributes and
 * security over in both cases, refuses a read-only old file, and under Wine
 * keeps neither. The new file's security is what its folder gave it as a
 * new file. A killed process leaves its "tav*.tmp"; GetTempFileNameA never
 * picks an existing name, so a later run is not disturbed by it. */
#include "platform/platform.h"

#include <string.h>

#include <windows.h>

#include "platform/char_walk.h"
#include "platform/win32/copy_to_new_name.h"
#include "platform/win32/failure_note.h"

/* "tav", four hexadecimal digits, ".tmp", and the backslash before them:
 * the folder may have at most MAX_PATH - 14 characters. */
#define FOLDER_ROOM (MAX_PATH - 14)

/* 1 when the old file of the output's name may be replaced: the name holds
 * no folder and no other program holds the file; with kept attributes,
 * the file opens for writing as a job writing it in place would open it
 * (which refuses a read-only file). A name that was free when the user was
 * asked must still be free. A call that fails notes why, tentatively: a
 * create still reports an input that cannot be opened first. */
static int old_file_may_go(const char *output, int keep, int consent,
                           platform_replacement *replacement)
{
    DWORD attributes = GetFileAttributesA(output);
    HANDLE probe = INVALID_HANDLE_VALUE;
    DWORD error = 0;

    if (attributes == INVALID_FILE_ATTRIBUTES) {
        error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            win32_note_tentative_failure(output);
        return error == ERROR_FILE_NOT_FOUND;
    }
    if (consent != PLATFORM_MAY_REPLACE) {
        replacement->appeared = 1;
        return 0;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return 0;
    probe = CreateFileA(output, keep ? GENERIC_WRITE : DELETE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (probe == INVALID_HANDLE_VALUE)
        return !win32_note_tentative_failure(output);
    CloseHandle(probe);
    replacement->old_exists = 1;
    replacement->old_attributes = attributes;
    return 1;
}

/* Cuts folder, a full path, to its parent folder; a root ("C:\",
 * "\\server\share\") keeps its backslash. 0 when folder is a root. */
static int to_parent_folder(char *folder)
{
    char *end = folder + strlen(folder);
    const char *separator = NULL;

    /* A root ends in its backslash; the walk steps by characters, so the
     * trail byte of a double-byte character is not taken for one. */
    if (end > folder && *platform_char_prev(folder, end) == '\\')
        return 0;
    separator = last_character_of(folder, end, '\\', '/');
    if (separator == NULL)
        return 0;
    if (separator == folder + 2 && folder[1] == ':') {
        folder[3] = '\0';
        return 1;
    }
    /* "\\server\share" is a share's root, no folder to cut further. */
    if (last_character_of(folder, separator, '\\', '/') == folder + 1)
        return 0;
    folder[separator - folder] = '\0';
    return 1;
}

/* 1 when both folders lie on one volume, so that a file moves between them
 * by a rename. (GetVolumePathNameA) */
static int on_one_volume(const char *a, const char *b)
{
    char volume_a[MAX_PATH + 1];
    char volume_b[MAX_PATH + 1];

    return GetVolumePathNameA(a, volume_a, sizeof volume_a) &&
           GetVolumePathNameA(b, volume_b, sizeof volume_b) &&
           lstrcmpiA(volume_a, volume_b) == 0;
}

/* The folder for the output's temporary file: the output's own (from its
 * full path), or its nearest ancestor on the same volume with room for a
 * temporary name. 0 when there is none (too long). */
static int choose_folder(const char *output, char *folder, size_t size)
{
    char own[MAX_PATH + 1];
    char *name = NULL;
    DWORD length = GetFullPathNameA(output, (DWORD)sizeof own, own, &name);

    if (length == 0 || length >= sizeof own || name == NULL || name == own)
        return 0;
    /* The folder part of the full path, with the backslash of a root. */
    *name = '\0';
    if (name - own > 1 && name[-1] == '\\' && !(name - own == 3 && own[1] == ':'))
        name[-1] = '\0';
    if (strlen(own) >= size)
        return 0;
    strcpy(folder, own);
    while (strlen(folder) > FOLDER_ROOM) {
        if (!to_parent_folder(folder))
            return 0;
    }
    return strcmp(folder, own) == 0 || on_one_volume(folder, own);
}

/* What both begins share: replacement filled in, the old file's rules
 * checked and the temporary file's folder chosen. */
static int prepare(const char *output, int attributes, int consent, char *folder, size_t size,
                   platform_replacement *replacement)
{
    memset(replacement, 0, sizeof *replacement);
    replacement->output = output;
    replacement->keep_attributes = attributes == PLATFORM_KEEP_ATTRIBUTES;
    replacement->may_replace = consent == PLATFORM_MAY_REPLACE;
    /* A Windows path holds MAX_PATH - 1 characters and its terminator:
     * an output of MAX_PATH bytes could never be opened, so it is refused
     * as too long before anything is looked at or written. */
    if (strlen(output) >= MAX_PATH) {
        replacement->too_long = 1;
        return 0;
    }
    if (!old_file_may_go(output, replacement->keep_attributes, consent, replacement))
        return 0;
    if (!choose_folder(output, folder, size)) {
        replacement->too_long = 1;
        return 0;
    }
    return 1;
}

int platform_begin_replacement(const char *output, int attributes, int consent,
                               platform_replacement *replacement)
{
    char folder[MAX_PATH + 1];
    int ok = 0;

    if (!prepare(output, attributes, consent, folder, sizeof folder, replacement))
        goto done;
    ok = GetTempFileNameA(folder, WIN32_TEMPORARY_PREFIX, 0, replacement->path) != 0 ||
         !win32_note_tentative_failure(output);
    if (!ok)
        replacement->path[0] = '\0';
done:
    return ok;
}

/* The copy makes the temporary file itself (copy_to_new_name.cpp says
 * why), its names tried from a number of the clock up, as GetTempFileNameA
 * tries them. */
int platform_begin_copy_replacement(const char *output, const char *from, int consent,
                                    platform_copy_progress progress, void *context,
                                    platform_replacement *replacement)
{
    char folder[MAX_PATH + 1];
    int ok = 0;

    if (!prepare(output, PLATFORM_NEW_ATTRIBUTES, consent, folder, sizeof folder, replacement))
        goto done;
    ok = win32_copy_to_new_name(folder, from, (unsigned)GetTickCount(), progress, context,
                                replacement->path, &replacement->input_changed) ||
         !win32_note_failure(replacement->path[0] != '\0' ? replacement->path : output);
done:
    return ok;
}

int platform_commit_replacement(platform_replacement *replacement)
{
    DWORD cleared = INVALID_FILE_ATTRIBUTES;
    DWORD flags = replacement->may_replace ? MOVEFILE_REPLACE_EXISTING : 0;
    int ok = 0;

    if (replacement->path[0] == '\0')
        return 0;
    if (replacement->keep_attributes && replacement->old_exists &&
        !SetFileAttributesA(replacement->path, replacement->old_attributes))
        return 0;
    /* A consented old copy loses its read-only state only now, when it is
     * replaced; a failed job leaves it read-only. */
    if (!replacement->keep_attributes && replacement->old_exists &&
        (replacement->old_attributes & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesA(replacement->output, FILE_ATTRIBUTE_NORMAL))
        cleared = replacement->old_attributes;
    ok = MoveFileExA(replacement->path, replacement->output, flags) != 0 ||
         !win32_note_failure(replacement->output);
    if (ok) {
        replacement->path[0] = '\0';
    } else {
        DWORD error = GetLastError();
        if (!replacement->may_replace &&
            (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            replacement->appeared = 1;
        if (cleared != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesA(replacement->output, cleared);
    }
    return ok;
}

void platform_roll_back_replacement(platform_replacement *replacement)
{
    if (replacement->path[0] == '\0')
        return;
    /* The attributes kept from an old file may make it read-only. */
    SetFileAttributesA(replacement->path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(replacement->path);
    replacement->path[0] = '\0';
}
