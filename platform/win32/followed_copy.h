/* A copy on Windows that tells its caller how far it has got: the one of
 * platform_copy_file when a progress callback is given. */
#ifndef TAVRIX_WIN32_FOLLOWED_COPY_H
#define TAVRIX_WIN32_FOLLOWED_COPY_H

#include "platform/platform.h"

/* As platform_copy_file with a progress callback (not null): the data in
 * blocks of FOLLOWED_COPY_BLOCK bytes, progress told before the first
 * block and after each, then the source's last-write time and attributes
 * on the copy. The target is opened with disposition: CREATE_ALWAYS
 * replaces an existing file, CREATE_NEW refuses one (ERROR_FILE_EXISTS).
 * A copy that fails, or that progress stops, deletes what it wrote. On 0
 * the last error is that of the failing call (ERROR_REQUEST_ABORTED for a
 * stop). */
#define FOLLOWED_COPY_BLOCK 0x100000u

int win32_followed_copy(const char *from, const char *to, unsigned long disposition,
                        platform_copy_progress progress, void *context);

#endif
