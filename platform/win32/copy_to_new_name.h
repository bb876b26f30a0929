/* The copy that makes the temporary file of an apply on Windows (the one
 * of platform_begin_copy_replacement): the copy itself creates the file,
 * under a "tavXXXX.tmp" name that nothing holds. */
#ifndef TAVRIX_WIN32_COPY_TO_NEW_NAME_H
#define TAVRIX_WIN32_COPY_TO_NEW_NAME_H

#include "platform/platform.h"

/* The prefix of every temporary name: "tav", up to four hexadecimal
 * digits, ".tmp". */
#define WIN32_TEMPORARY_PREFIX "tav"

/* Copies from into a new file of folder (a full path with room for a
 * temporary name) that the copy creates, refusing an existing one: with
 * CopyFileA when progress is null, otherwise with the block copy that
 * tells progress. The names are those of GetTempFileNameA with the numbers
 * first, first + 1 and on, 1 after FFFF (0 would have GetTempFileNameA make
 * a file of its own); a name that any file or folder holds is left to it
 * and the next tried. path (PLATFORM_PATH_SIZE bytes) gets the copy's name on 1.
 * On 0 the last error is the failing call's, and path names what the
 * failed copy may have left, for the caller to delete, or is "" when every
 * name was held or none could be formed. *input_changed is 1 when the copy
 * failed because its source changed while it was read (the last error is
 * then WIN32_ERROR_INPUT_CHANGED, followed_copy.h), else 0. */
int win32_copy_to_new_name(const char *folder, const char *from, unsigned first,
                           platform_copy_progress progress, void *context, char *path,
                           int *input_changed);

/* As win32_copy_to_new_name, but into a file that the system deletes
 * should the process die (followed_copy.h, held): always the block copy,
 * progress null or not, with the source's stamp taken before the first name
 * is looked at, as for CopyFileA. On 1 *held is the copy's open handle, or
 * INVALID_HANDLE_VALUE where the disposition was refused and the copy is a
 * plain named file. Where the system has no call to set a disposition at
 * all (Windows XP), this is win32_copy_to_new_name, *held none. */
int win32_copy_to_held_name(const char *folder, const char *from, unsigned first,
                            platform_copy_progress progress, void *context, char *path,
                            int *input_changed, void **held);

/* Creates an empty file of folder under the first free temporary name from
 * first up (as above), with read, write and DELETE access and no sharing,
 * and sets its delete disposition. On 1 path holds its name and *held its
 * open handle, or INVALID_HANDLE_VALUE where the disposition was refused:
 * the file is then a plain empty one, closed. On 0 nothing was made and
 * the last error is the failing call's. */
int win32_create_held_temporary(const char *folder, unsigned first, char *path, void **held);

/* The temporary files that the system deletes should the process die,
 * by name: a file whose deletion is pending cannot be opened by its name
 * on Windows (Wine allows it), so the platform's calls given such a name
 * reach the file through the handle kept here. win32_hold_temporary keeps
 * file under path (0 when no more room: the caller then clears the
 * disposition and closes it, leaving a plain named file); win32_held_temporary
 * gives the handle kept for path, or INVALID_HANDLE_VALUE;
 * win32_release_temporary forgets path and gives its handle to the caller. */
int win32_hold_temporary(const char *path, void *file);
void *win32_held_temporary(const char *path);
void *win32_release_temporary(const char *path);

/* For tests: hook, when not null, is called with context and each name
 * found free, just before the copy creates a file of that name, which is
 * the moment another program could take the name (or change the source)
 * first. Null, as at the start, calls nothing. */
typedef void (*win32_free_name_hook)(const char *path, void *context);
void win32_set_free_name_hook(win32_free_name_hook hook, void *context);

#endif
