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
 * new file.
 *
 * A process that dies must leave nothing: the temporary file is opened with
 * DELETE access and its delete disposition is set the moment it exists, so
 * that the system deletes it when the last handle goes, which a killed
 * process's handles do too (under Wine the wineserver closes them). The
 * replacement keeps that handle until the commit or the roll back; since
 * Windows opens no file whose deletion is pending by its name, the
 * platform's calls given the temporary name reach it through the handle
 * (copy_to_new_name.h). The commit then gives a free output name to the
 * file as a second link (its temporary name goes at the close), or, to
 * replace a file, clears the disposition and renames the file by its
 * handle: a kill between those two calls still leaves the whole new file
 * under its temporary name, and one between the file's creation and the
 * setting of its disposition leaves it empty. Where the system has no call
 * to set a disposition (Windows XP), or no room is left to keep the handle,
 * the file is a plain named one and MoveFileExA the commit; a file that a
 * killed process leaves there does not disturb a later run, since no name
 * held by a file is ever picked. */
#include "platform/platform.h"

#include <string.h>

#include <windows.h>

#include "platform/char_walk.h"
#include "platform/win32/copy_to_new_name.h"
#include "platform/win32/failure_note.h"
#include "platform/win32/followed_copy.h"

/* The platform's copies of a path are the system's longest path and its
 * zero. */
static_assert(PLATFORM_PATH_SIZE == MAX_PATH + 1, "a path buffer holds a Windows path");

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
    if (probe == INVALID_HANDLE_VALUE) {
        win32_note_tentative_failure(output);
        return 0;
    }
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
    char volume_a[PLATFORM_PATH_SIZE];
    char volume_b[PLATFORM_PATH_SIZE];

    return GetVolumePathNameA(a, volume_a, sizeof volume_a) &&
           GetVolumePathNameA(b, volume_b, sizeof volume_b) &&
           lstrcmpiA(volume_a, volume_b) == 0;
}

/* The folder for the output's temporary file: the output's own (from its
 * full path), or its nearest ancestor on the same volume with room for a
 * temporary name. 0 when there is none (too long). */
static int choose_folder(const char *output, char *folder, size_t size)
{
    char own[PLATFORM_PATH_SIZE];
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

/* The characters of path as the system counts them when it opens it: the
 * UTF-16 units the ANSI code page's bytes become (a kanji of code page 932
 * and a two-byte letter of UTF-8 are one, an emoji two). */
static size_t path_characters(const char *path)
{
    int units = MultiByteToWideChar(CP_ACP, 0, path, -1, NULL, 0);

    return units > 0 ? (size_t)units - 1 : strlen(path);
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
     * an output of MAX_PATH characters could never be opened, so it is
     * refused as too long before anything is looked at or written. */
    if (path_characters(output) >= MAX_PATH) {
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

/* Keeps a temporary file whose deletion is pending for the calls that
 * reach it by name (copy_to_new_name.h). Where there is no room to keep
 * it, the disposition is cleared and the file is a plain named one, as
 * where the system sets none. */
static void keep_held(const char *path, HANDLE held)
{
    if (held == INVALID_HANDLE_VALUE || win32_hold_temporary(path, held))
        return;
    win32_set_delete_disposition(held, 0);
    CloseHandle(held);
}

/* The temporary file is made with DELETE access and its delete
 * disposition set at once, so that the system deletes it should the
 * process die; where the system has no call for that (Windows XP),
 * GetTempFileNameA makes it as a plain named file. */
int platform_begin_replacement(const char *output, int attributes, int consent,
                               platform_replacement *replacement)
{
    char folder[PLATFORM_PATH_SIZE];
    void *held = INVALID_HANDLE_VALUE;
    int ok = 0;

    if (!prepare(output, attributes, consent, folder, sizeof folder, replacement))
        return 0;
    if (win32_has_disposition_call())
        ok = win32_create_held_temporary(folder, (unsigned)GetTickCount(), replacement->path,
                                         &held);
    else
        ok = GetTempFileNameA(folder, WIN32_TEMPORARY_PREFIX, 0, replacement->path) != 0;
    if (ok) {
        keep_held(replacement->path, (HANDLE)held);
    } else {
        win32_note_tentative_failure(output);
        replacement->path[0] = '\0';
    }
    return ok;
}

/* The copy makes the temporary file itself (copy_to_new_name.cpp says
 * why), its names tried from a number of the clock up, as GetTempFileNameA
 * tries them. */
int platform_begin_copy_replacement(const char *output, const char *from, int consent,
                                    platform_copy_progress progress, void *context,
                                    platform_replacement *replacement)
{
    char folder[PLATFORM_PATH_SIZE];
    void *held = INVALID_HANDLE_VALUE;
    int ok = 0;

    if (!prepare(output, PLATFORM_NEW_ATTRIBUTES, consent, folder, sizeof folder, replacement))
        return 0;
    ok = win32_copy_to_held_name(folder, from, (unsigned)GetTickCount(), progress, context,
                                 replacement->path, &replacement->input_changed, &held);
    if (ok)
        keep_held(replacement->path, (HANDLE)held);
    else
        win32_note_failure(replacement->path[0] != '\0' ? replacement->path : output);
    return ok;
}

/* SetFileInformationByHandle FileRenameInfo and FileRenameInfoEx, with
 * their record, as the system defines them (the headers of the oldest
 * system the program targets have neither). */
typedef BOOL(WINAPI *set_information_call)(HANDLE file, int information_class, void *information,
                                           DWORD size);

#define RENAME_INFORMATION 3     /* FileRenameInfo */
#define RENAME_INFORMATION_EX 22 /* FileRenameInfoEx, Windows 10 1709 on */
#define RENAME_REPLACE_IF_EXISTS 0x1u
#define RENAME_IGNORE_READONLY_ATTRIBUTE 0x40u /* Windows 10 1809 on */

struct rename_information {
    union {
        BOOLEAN replace_if_exists;
        DWORD flags;
    } how;
    HANDLE root_directory;
    DWORD name_length; /* in bytes, without the terminator */
    /* A path of MAX_PATH - 1 characters, and the kernel's "\??\UNC\"
     * before it for a link. */
    WCHAR name[MAX_PATH + 16];
};

/* Moves the open file to output's name by its handle; with Ex, flags are
 * FileRenameInfoEx's, else replace says whether an existing file of the
 * name is replaced. */
static int rename_held(HANDLE file, const char *output, int ex, DWORD flags)
{
    static set_information_call call;
    rename_information rename;
    int length = 0;

    if (call == NULL)
        call = (set_information_call)(void (*)(void))GetProcAddress(
            GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle");
    if (call == NULL) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    ZeroMemory(&rename, sizeof rename);
    length = MultiByteToWideChar(CP_ACP, 0, output, -1, rename.name, PLATFORM_PATH_SIZE);
    if (length <= 0)
        return 0;
    if (ex)
        rename.how.flags = flags;
    else
        rename.how.replace_if_exists = flags != 0 ? TRUE : FALSE;
    rename.name_length = (DWORD)(length - 1) * sizeof(WCHAR);
    return call(file, ex ? RENAME_INFORMATION_EX : RENAME_INFORMATION, &rename,
                (DWORD)sizeof rename) != 0;
}

/* NtSetInformationFile FileLinkInformation: the held file gets the
 * output's name, a free one, as a second link, by its handle; the
 * temporary name, whose deletion is pending, goes when the handle is
 * closed or the process dies.
 * The name is in the kernel's form (RtlDosPathNameToNtPathName_U, which
 * reads a drive-relative name as the system does). The calls are looked
 * up at run time, as are the others of this file. */
typedef LONG(NTAPI *set_file_call)(HANDLE file, void *status, void *information, ULONG size,
                                   int information_class);
typedef BOOLEAN(NTAPI *to_kernel_name_call)(const WCHAR *name, void *kernel_name, WCHAR **part,
                                            void *relative);
typedef void(NTAPI *free_name_call)(void *kernel_name);
typedef ULONG(NTAPI *status_to_error_call)(LONG status);

#define LINK_INFORMATION 11 /* FileLinkInformation */

struct kernel_name {
    USHORT length; /* in bytes */
    USHORT size;
    WCHAR *buffer;
};

struct status_block {
    union {
        LONG status;
        void *pointer;
    } result;
    ULONG_PTR information;
};

static FARPROC ntdll_call(const char *name)
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");

    return ntdll != NULL ? GetProcAddress(ntdll, name) : NULL;
}

static int link_held(HANDLE file, const char *output)
{
    set_file_call set_file = (set_file_call)(void (*)(void))ntdll_call("NtSetInformationFile");
    to_kernel_name_call to_kernel_name =
        (to_kernel_name_call)(void (*)(void))ntdll_call("RtlDosPathNameToNtPathName_U");
    free_name_call free_name = (free_name_call)(void (*)(void))ntdll_call("RtlFreeUnicodeString");
    status_to_error_call to_error =
        (status_to_error_call)(void (*)(void))ntdll_call("RtlNtStatusToDosError");
    WCHAR wide[PLATFORM_PATH_SIZE];
    kernel_name name = {0, 0, NULL};
    rename_information link;
    status_block status;
    LONG result = 0;

    if (set_file == NULL || to_kernel_name == NULL || free_name == NULL || to_error == NULL) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    if (MultiByteToWideChar(CP_ACP, 0, output, -1, wide, PLATFORM_PATH_SIZE) <= 0)
        return 0;
    if (!to_kernel_name(wide, &name, NULL, NULL)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    ZeroMemory(&link, sizeof link);
    if (name.length > sizeof link.name - sizeof(WCHAR)) {
        free_name(&name);
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    CopyMemory(link.name, name.buffer, name.length);
    link.name_length = name.length;
    free_name(&name);
    link.how.replace_if_exists = FALSE;
    result = set_file(file, &status, &link, (ULONG)sizeof link, LINK_INFORMATION);
    if (result < 0) {
        SetLastError(to_error(result));
        return 0;
    }
    return 1;
}

/* The answers of a system that does not know a class or a flag. */
static int not_known(DWORD error)
{
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

/* The commit of a held file, by its handle. A consented read-only old
 * copy keeps its read-only state at every moment where the system can: a
 * rename that ignores the attribute (FileRenameInfoEx with
 * FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE), or, where the system does
 * not know it, the plain rename, which Wine 8 lets replace a read-only
 * file; only a system that refuses both (Windows before 10 1809) has the
 * attribute cleared just before the rename, as MoveFileExA needs, and set
 * again if it fails: there no order of steps keeps it, since a read-only
 * file can be neither replaced nor deleted, and renaming it away first
 * would leave its name empty for a moment. */
static int commit_held(platform_replacement *replacement, HANDLE held)
{
    const int read_only_old = !replacement->keep_attributes && replacement->old_exists &&
                              (replacement->old_attributes & FILE_ATTRIBUTE_READONLY) &&
                              replacement->may_replace;
    DWORD cleared = INVALID_FILE_ATTRIBUTES;
    DWORD error = NO_ERROR;
    int attributes_set = 0;
    int ok = 0;

    if (replacement->keep_attributes && replacement->old_exists) {
        if (!win32_set_attributes_of(held, replacement->old_attributes))
            goto done;
        attributes_set = 1;
    }
    /* A free name gets the file as a second link, where the file system
     * has links and the system lets a file whose deletion is pending have
     * one: no moment of such a commit leaves the temporary file, since only
     * its own name goes, at the close. The link refuses a name that is
     * taken, like the rename without consent. A taken name is replaced by
     * the rename alone: Wine makes a replacing link by deleting the old name
     * first, and a name must never be empty for a moment. */
    ok = link_held(held, replacement->output);
    if (ok || (!replacement->may_replace && (GetLastError() == ERROR_ALREADY_EXISTS ||
                                             GetLastError() == ERROR_FILE_EXISTS)))
        goto done;
    /* Otherwise the file is moved: from here to the rename, a process that
     * dies leaves the file. */
    if (!win32_set_delete_disposition(held, 0))
        goto done;
    if (read_only_old) {
        ok = rename_held(held, replacement->output, 1,
                         RENAME_REPLACE_IF_EXISTS | RENAME_IGNORE_READONLY_ATTRIBUTE);
        if (!ok && !not_known(GetLastError()))
            goto done;
    }
    if (!ok)
        ok = rename_held(held, replacement->output, 0, replacement->may_replace);
    if (!ok && read_only_old && GetLastError() == ERROR_ACCESS_DENIED &&
        SetFileAttributesA(replacement->output, FILE_ATTRIBUTE_NORMAL)) {
        cleared = replacement->old_attributes;
        ok = rename_held(held, replacement->output, 0, 1);
    }
done:
    if (!ok) {
        error = GetLastError();
        win32_note_failure(replacement->output);
        if (cleared != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesA(replacement->output, cleared);
        /* The file is deleted again should the process die; a read-only
         * file can have no disposition. */
        if (attributes_set)
            win32_set_attributes_of(held, FILE_ATTRIBUTE_NORMAL);
        win32_set_delete_disposition(held, 1);
        SetLastError(error);
    }
    return ok;
}

int platform_commit_replacement(platform_replacement *replacement)
{
    HANDLE held = INVALID_HANDLE_VALUE;
    DWORD cleared = INVALID_FILE_ATTRIBUTES;
    DWORD flags = replacement->may_replace ? MOVEFILE_REPLACE_EXISTING : 0;
    int ok = 0;

    if (replacement->path[0] == '\0')
        return 0;
    held = (HANDLE)win32_held_temporary(replacement->path);
    if (held != INVALID_HANDLE_VALUE) {
        ok = commit_held(replacement, held);
    } else {
        if (replacement->keep_attributes && replacement->old_exists &&
            !SetFileAttributesA(replacement->path, replacement->old_attributes))
            return 0;
        /* A consented old copy loses its read-only state only now, when it
         * is replaced; a failed job leaves it read-only. */
        if (!replacement->keep_attributes && replacement->old_exists &&
            (replacement->old_attributes & FILE_ATTRIBUTE_READONLY) &&
            SetFileAttributesA(replacement->output, FILE_ATTRIBUTE_NORMAL))
            cleared = replacement->old_attributes;
        ok = MoveFileExA(replacement->path, replacement->output, flags) != 0;
        if (!ok)
            win32_note_failure(replacement->output);
    }
    if (ok) {
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle((HANDLE)win32_release_temporary(replacement->path));
        replacement->path[0] = '\0';
    } else {
        DWORD error = GetLastError();
        if (!replacement->may_replace &&
            (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            replacement->appeared = 1;
        if (cleared != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesA(replacement->output, cleared);
        SetLastError(error);
    }
    return ok;
}

/* A held file goes when its handle is closed; the name is deleted too, for
 * a file whose disposition the system refused at the end. */
void platform_roll_back_replacement(platform_replacement *replacement)
{
    HANDLE held = INVALID_HANDLE_VALUE;

    if (replacement->path[0] == '\0')
        return;
    held = (HANDLE)win32_release_temporary(replacement->path);
    if (held != INVALID_HANDLE_VALUE) {
        win32_set_delete_disposition(held, 1);
        CloseHandle(held);
    }
    /* The attributes kept from an old file may make it read-only. */
    SetFileAttributesA(replacement->path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(replacement->path);
    replacement->path[0] = '\0';
}
