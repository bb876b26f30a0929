/* The process's umask, which only umask() itself tells (by setting one):
 * read and put back at once. For the modes the copy and the replacement
 * give their new files. */
#ifndef TAVRIX_POSIX_CURRENT_UMASK_H
#define TAVRIX_POSIX_CURRENT_UMASK_H

#include <sys/stat.h>

static inline mode_t posix_current_umask(void)
{
    mode_t mask = umask(0);

    umask(mask);
    return mask;
}

#endif
