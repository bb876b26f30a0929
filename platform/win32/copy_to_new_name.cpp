/* The apply's copy onto a new temporary name (copy_to_new_name.h). The
 * copy creates the file instead of filling one that GetTempFileNameA made,
 * so that no file is ever truncated on its way: CopyFileA over an existing
 * file truncates it, as CREATE_ALWAYS does, even an empty one, and ext4
 * answers a truncation by writing the whole new file back to the disk at
 * the close, which a large apply under Wine would wait for. */
#include "platform/win32/copy_to_new_name.h"

#include <windows.h>

#include "platform/win32/followed_copy.h"

/* GetTempFileNameA takes the low 16 bits of its number. */
#define NUMBER_MASK 0xFFFFu

/* 1 when the name is held: CopyFileA reports a failure to read its source
 * before one to make its target, so only a name known to be free is given
 * to it, and a target refused as existing is one that took the name since. */
static int name_is_held(const char *path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

static int refused_as_existing(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

static win32_free_name_hook free_name_hook;
static void *free_name_context;

void win32_set_free_name_hook(win32_free_name_hook hook, void *context)
{
    free_name_hook = hook;
    free_name_context = context;
}

/* A name that another program's file holds, whose deletion is pending:
 * Windows refuses to create it with ERROR_ACCESS_DENIED, not as existing,
 * and reads its attributes neither. */
static int pending_elsewhere(const char *path, DWORD error)
{
    return error == ERROR_ACCESS_DENIED && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES &&
           GetLastError() == ERROR_ACCESS_DENIED;
}

/* The copy of both entries: held null copies into a plain named file, with
 * CopyFileA when progress is null, else with the block copy; held not null
 * always with the block copy, into a file whose deletion is pending. */
static int copy_to_free_name(const char *folder, const char *from, unsigned first,
                             platform_copy_progress progress, void *context, char *path,
                             int *input_changed, void **held)
{
    win32_source_stamp before = {0, 0};
    unsigned number = first;
    unsigned tried = 0;
    DWORD error = ERROR_FILE_EXISTS;
    int taken = 1;
    int ok = 0;

    *input_changed = 0;
    path[0] = '\0';
    /* CopyFileA's source is held to what it was before the first name was
     * looked at, and so is a held copy's, which a batch run has no other
     * moment for; the followed copy holds its open source to itself. */
    if ((progress == NULL || held != NULL) && !win32_stamp_source(from, &before)) {
        error = GetLastError();
        taken = 0;
    }
    while (!ok && taken && tried < NUMBER_MASK) {
        number &= NUMBER_MASK;
        if (number == 0)
            number = 1;
        if (GetTempFileNameA(folder, WIN32_TEMPORARY_PREFIX, number, path) == 0) {
            error = GetLastError();
            taken = 0;
            path[0] = '\0';
            break;
        }
        if (!name_is_held(path)) {
            if (free_name_hook != NULL)
                free_name_hook(path, free_name_context);
            if (held != NULL)
                ok = win32_followed_copy(from, path, CREATE_NEW, progress, context, &before,
                                         held);
            else if (progress == NULL)
                ok = win32_system_copy(from, path, 1, &before);
            else
                ok = win32_followed_copy(from, path, CREATE_NEW, progress, context, NULL, NULL);
            error = ok ? NO_ERROR : GetLastError();
            taken = !ok && (refused_as_existing(error) || pending_elsewhere(path, error));
            /* The block copy deletes what it wrote itself; CopyFileA may
             * leave a part. */
            if (!ok && !taken && (progress != NULL || held != NULL))
                path[0] = '\0';
        }
        number++;
        tried++;
    }
    /* A held name was never this copy's to delete. */
    if (!ok && taken)
        path[0] = '\0';
    *input_changed = !ok && error == WIN32_ERROR_INPUT_CHANGED;
    if (!ok)
        SetLastError(error);
    return ok;
}

int win32_copy_to_new_name(const char *folder, const char *from, unsigned first,
                           platform_copy_progress progress, void *context, char *path,
                           int *input_changed)
{
    return copy_to_free_name(folder, from, first, progress, context, path, input_changed, NULL);
}

/* The system's own copy keeps what only it can do (block cloning, copy
 * offload, a server's copy), but it opens, writes and closes its target by
 * name: the file would be whole on the disk, under its name, for as long
 * as the copy takes, which is what a killed process would leave. So where
 * a disposition can be set, the copy is the block copy, which sets it the
 * moment the file exists; under Wine it keeps pace with CopyFileA
 * (bench/copy_bench.cpp compares the two). */
int win32_copy_to_held_name(const char *folder, const char *from, unsigned first,
                            platform_copy_progress progress, void *context, char *path,
                            int *input_changed, void **held)
{
    *held = INVALID_HANDLE_VALUE;
    if (!win32_has_disposition_call())
        return copy_to_free_name(folder, from, first, progress, context, path, input_changed,
                                 NULL);
    return copy_to_free_name(folder, from, first, progress, context, path, input_changed, held);
}

int win32_create_held_temporary(const char *folder, unsigned first, char *path, void **held)
{
    unsigned number = first;
    unsigned tried = 0;
    DWORD error = ERROR_FILE_EXISTS;
    HANDLE file = INVALID_HANDLE_VALUE;
    int ok = 0;

    *held = INVALID_HANDLE_VALUE;
    path[0] = '\0';
    while (!ok && tried < NUMBER_MASK) {
        number &= NUMBER_MASK;
        if (number == 0)
            number = 1;
        if (GetTempFileNameA(folder, WIN32_TEMPORARY_PREFIX, number, path) == 0) {
            error = GetLastError();
            break;
        }
        file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, NULL, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, NULL);
        ok = file != INVALID_HANDLE_VALUE;
        error = ok ? NO_ERROR : GetLastError();
        if (!ok && !refused_as_existing(error) && !pending_elsewhere(path, error))
            break;
        number++;
        tried++;
    }
    if (ok && win32_set_delete_disposition(file, 1))
        *held = file;
    else if (ok)
        CloseHandle(file);
    if (!ok) {
        path[0] = '\0';
        SetLastError(error);
    }
    return ok;
}

/* A job holds one temporary file at a time; tests hold a few. */
#define HELD_FILES 16

struct held_file {
    char path[PLATFORM_PATH_SIZE];
    HANDLE file;
};

static held_file held_files[HELD_FILES];
static LONG held_files_lock;

static void lock_held_files(void)
{
    while (InterlockedExchange(&held_files_lock, 1) != 0)
        Sleep(0);
}

static void unlock_held_files(void)
{
    InterlockedExchange(&held_files_lock, 0);
}

/* The entry of path, or of "" for a free one; null when none. */
static held_file *entry_of(const char *path)
{
    for (int i = 0; i < HELD_FILES; i++) {
        if (lstrcmpiA(held_files[i].path, path) == 0)
            return &held_files[i];
    }
    return NULL;
}

int win32_hold_temporary(const char *path, void *file)
{
    held_file *entry = NULL;

    if (path[0] == '\0' || lstrlenA(path) >= PLATFORM_PATH_SIZE)
        return 0;
    lock_held_files();
    entry = entry_of("");
    if (entry != NULL) {
        lstrcpyA(entry->path, path);
        entry->file = (HANDLE)file;
    }
    unlock_held_files();
    return entry != NULL;
}

/* The handle held for path, or none; forget also removes the entry. */
static HANDLE look_up_held(const char *path, int forget)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    held_file *entry = NULL;

    if (path == NULL || path[0] == '\0')
        return file;
    lock_held_files();
    entry = entry_of(path);
    if (entry != NULL) {
        file = entry->file;
        if (forget) {
            entry->path[0] = '\0';
            entry->file = INVALID_HANDLE_VALUE;
        }
    }
    unlock_held_files();
    return file;
}

void *win32_held_temporary(const char *path)
{
    return look_up_held(path, 0);
}

void *win32_release_temporary(const char *path)
{
    return look_up_held(path, 1);
}
