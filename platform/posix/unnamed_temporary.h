/* The link by which the portable core reaches a replacement's temporary
 * file that has no name yet (platform.h, replacement.cpp): the path
 * "/proc/self/fd/N" of the descriptor the replacement holds. The file calls
 * open a user's link without following it and replace it with a new file;
 * this one is the kernel's, and is opened through, never replaced. */
#ifndef TAVRIX_POSIX_UNNAMED_TEMPORARY_H
#define TAVRIX_POSIX_UNNAMED_TEMPORARY_H

/* 1 when path is the link of an unnamed temporary file that a replacement
 * of this process holds now. */
int posix_is_unnamed_temporary(const char *path);

#endif
