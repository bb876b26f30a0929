/* What the native program does when a signal would end a job: it deletes
 * every temporary file it has registered, clears the progress line, and then
 * dies by the signal itself (the action it had before, raised again), so
 * that a shell sees the job killed by it (status 128 + the signal; a loop
 * stops on Ctrl-C). Every signal whose default ends the process and that can
 * be caught is handled: the interrupting ones (SIGINT, SIGTERM, SIGHUP,
 * SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGPWR,
 * SIGVTALRM, SIGPROF, SIGIO, SIGSTKFLT, the real-time signals) and the
 * program's own faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP,
 * SIGSYS), each unless it was ignored when the process started (nohup),
 * which it then stays. SIGBUS is also a read of a mapped input that another
 * program cut short: within a watched view the temporary files go, the line
 * says so, and the job ends with status 1. A fault the processor raised
 * (SIGSEGV, SIGBUS, SIGILL, SIGFPE) meets its previous handler again, a
 * sanitizer's for instance, when the faulting instruction runs once more.
 * The handler runs on a stack of its own, so that a stack overflow is
 * handled too. Only a SIGKILL (and a power cut) skips the clean-up. */
#ifndef TAVRIX_POSIX_INTERRUPTS_H
#define TAVRIX_POSIX_INTERRUPTS_H

#include <signal.h>
#include <stddef.h>

/* The line a SIGBUS within a watched view writes to standard error. */
extern const char POSIX_INPUT_CHANGED_LINE[];

/* Installs the handlers, once per process; later calls do nothing. */
void posix_install_interrupt_handlers(void);

/* Blocks the handled signals (a fault cannot come from the calls made
 * meanwhile); posix_restore_interrupts() puts the old mask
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
