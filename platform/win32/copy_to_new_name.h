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
 * and the next tried. path (MAX_PATH + 1 bytes) gets the copy's name on 1.
 * On 0 the last error is the failing call's, and path names what the
 * failed copy may have left, for the caller to delete, or is "" when every
 * name was held or none could be formed. *input_changed is 1 when the copy
 * failed because its source changed while it was read (the last error is
 * then WIN32_ERROR_INPUT_CHANGED, followed_copy.h), else 0. */
int win32_copy_to_new_name(const char *folder, const char *from, unsigned first,
                           platform_copy_progress progress, void *context, char *path,
                           int *input_changed);

/* For tests: hook, when not null, is called with context and each name
 * found free, just before the copy creates a file of that name, which is
 * the moment another program could take the name (or change the source)
 * first. Null, as at the start, calls nothing. */
typedef void (*win32_free_name_hook)(const char *path, void *context);
void win32_set_free_name_hook(win32_free_name_hook hook, void *context);

#endif
