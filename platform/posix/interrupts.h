/* What the native program does when a signal interrupts a job: it deletes
 * every temporary file it has registered, clears the progress line, and then
 * dies by the signal itself (the default action, raised again), so that a
 * shell sees the job killed by it (status 128 + the signal; a loop stops on
 * Ctrl-C). The signals handled: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
 * SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, each unless it was ignored
 * when the process started (nohup), which it then stays. SIGBUS is a read
 * of a mapped input that another program cut short: within a watched view
 * the temporary files go, the line says so, and the job ends with status 1;
 * anywhere else it is a fault of the program and kills it as always. */
#ifndef TAVRIX_POSIX_INTERRUPTS_H
#define TAVRIX_POSIX_INTERRUPTS_H

#include <signal.h>
#include <stddef.h>

/* The line a SIGBUS within a watched view writes to standard error. */
extern const char POSIX_INPUT_CHANGED_LINE[];

/* Installs the handlers, once per process; later calls do nothing. */
void posix_install_interrupt_handlers(void);

/* Blocks the handled signals; posix_restore_interrupts() puts the old mask
 * back, errno unchanged. Registration, creation, renaming and deletion of
 * a temporary file happen between the two, so that no signal finds a file
 * made but not registered, or a name taken but still registered. */
void posix_block_interrupts(sigset_t *old_mask);
void posix_restore_interrupts(const sigset_t *old_mask);

/* Registers a temporary file's path (signals blocked); 0 when no slot is
 * free. */
int posix_register_temporary(const char *path);
void posix_unregister_temporary(const char *path);

/* A read-only view of an input: a SIGBUS within it is the input cut short.
 * Watching installs nothing: the handlers come with the first temporary
 * file, so that a process that only reads (a test, a fuzzer with handlers
 * of its own) keeps its signals as they were. */
void posix_watch_view(const void *start, size_t length);
void posix_forget_view(const void *start);

/* The descriptor on which a progress line stands, or -1 when none does. */
void posix_set_progress_line(int fd);

#endif
