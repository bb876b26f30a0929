/* The POSIX copy of platform_copy_file, with the one thing more that the
 * replacement's copy must tell its caller. */
#ifndef TAVRIX_POSIX_COPY_FILE_H
#define TAVRIX_POSIX_COPY_FILE_H

#include "platform/platform.h"

/* The block of a copy made by reads and writes: the stand-in for the
 * kernel's copy and the copy of an old output's bytes. */
#define POSIX_COPY_BLOCK_SIZE (1024u * 1024u)

/* As platform_copy_file; *input_changed becomes 1 when the copy failed
 * because its source changed while it was read (its size, modification or
 * change time differ from those it had when it was opened, or the bytes
 * copied from its size then), which is noted as no failure of the
 * system's, else 0. */
int posix_copy_file(const char *from, const char *to, platform_copy_progress progress,
                    void *context, int *input_changed);

#endif
