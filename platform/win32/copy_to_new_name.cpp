/* The apply's copy onto a new temporary name (copy_to_new_name.h). The
 * copy creates the file instead of filling one that GetTempFileNameA made,
 * so that no file is ever truncated on its way: CopyFileA over an existing
 * file truncates it, as CREATE_ALWAYS does, even an empty one, and ext4
 * answers a truncation by writing the whole new file back to the disk at
 * the close. Under Wine that was half the time of a large apply. */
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

int win32_copy_to_new_name(const char *folder, const char *from, unsigned first,
                           platform_copy_progress progress, void *context, char *path,
                           int *input_changed)
{
    win32_source_stamp before = {0, 0};
    unsigned number = first;
    unsigned tried = 0;
    DWORD error = ERROR_FILE_EXISTS;
    int held = 1;
    int ok = 0;

    *input_changed = 0;
    path[0] = '\0';
    /* CopyFileA's source is held to what it was before the first name was
     * looked at; the block copy holds its open source to itself. */
    if (progress == NULL && !win32_stamp_source(from, &before)) {
        error = GetLastError();
        held = 0;
    }
    while (!ok && held && tried < NUMBER_MASK) {
        number &= NUMBER_MASK;
        if (number == 0)
            number = 1;
        if (GetTempFileNameA(folder, WIN32_TEMPORARY_PREFIX, number, path) == 0) {
            error = GetLastError();
            held = 0;
            path[0] = '\0';
            break;
        }
        if (!name_is_held(path)) {
            if (free_name_hook != NULL)
                free_name_hook(path, free_name_context);
            if (progress == NULL)
                ok = win32_system_copy(from, path, 1, &before);
            else
                ok = win32_followed_copy(from, path, CREATE_NEW, progress, context);
            error = ok ? NO_ERROR : GetLastError();
            held = !ok && refused_as_existing(error);
            /* The block copy deletes what it wrote itself; CopyFileA may
             * leave a part. */
            if (!ok && !held && progress != NULL)
                path[0] = '\0';
        }
        number++;
        tried++;
    }
    /* A held name was never this copy's to delete. */
    if (!ok && held)
        path[0] = '\0';
    *input_changed = !ok && error == WIN32_ERROR_INPUT_CHANGED;
    if (!ok)
        SetLastError(error);
    return ok;
}
