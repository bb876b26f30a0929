/* POSIX side of progress_line.h: the signal handlers (interrupts.h) keep
 * the descriptor and clear the line. */
#include "platform/progress_line.h"

#include "platform/posix/interrupts.h"

void platform_set_progress_line(int fd)
{
    posix_set_progress_line(fd);
}
