/* The line on which a front end without windows shows progress (the POSIX
 * stand-in's terminal front end), as the platform must know it: a signal
 * that ends the job clears the line before the program dies, so that the
 * shell's prompt does not land behind a stale percentage. A program with
 * real windows has no such line and never calls this. */
#ifndef TAVRIX_PROGRESS_LINE_H
#define TAVRIX_PROGRESS_LINE_H

/* The descriptor on which a progress line now stands, or -1 when none
 * does. Tell it before the line is written, so that a signal the moment it
 * appears finds it known. */
void platform_set_progress_line(int fd);

#endif
