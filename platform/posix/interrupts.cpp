/* The native program's signal handling (interrupts.h). The handler does
 * only what is safe in a handler: unlink(), write(), sigaction(),
 * sigprocmask(), raise() and _exit(), on tables that are filled with the
 * signals blocked, and whose slots are published only once filled, so that
 * a signal that is not blocked meanwhile (a fault) never sees half a path. */
#include "platform/posix/interrupts.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "platform/platform.h"

const char POSIX_INPUT_CHANGED_LINE[] =
    "tavrix: an input file changed while it was read (it was cut short); nothing replaced\n";

/* The registered temporary files: one job writes one output, but a test
 * process may begin a few before it rolls them back. A slot's path counts
 * only while its flag is set. */
#define REGISTERED_MAX 8
static char registered[REGISTERED_MAX][PLATFORM_REPLACEMENT_PATH_SIZE];
static volatile sig_atomic_t registered_in_use[REGISTERED_MAX];

/* The watched views: a create maps two inputs, an apply one patch. */
#define VIEWS_MAX 8
static struct {
    const char *volatile start;
    volatile size_t length;
} views[VIEWS_MAX];

static volatile sig_atomic_t handlers_installed = 0;
static volatile sig_atomic_t progress_line_fd = -1;

/* The signals that end the process by default and can be caught, but for
 * the real-time ones, which come from SIGRTMIN to SIGRTMAX. SIGSTKFLT is
 * Linux's own. */
static const int HANDLED_SIGNALS[] = {
    SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
    SIGXFSZ, SIGPWR,  SIGVTALRM, SIGPROF, SIGIO,   SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,
    SIGABRT, SIGTRAP, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
#define HANDLED_SIGNAL_COUNT (sizeof HANDLED_SIGNALS / sizeof HANDLED_SIGNALS[0])

/* What each signal did before, for the handler to give it back: the
 * default, or a handler of its own (a sanitizer's); one entry per signal
 * number below NSIG. */
static struct sigaction previous_actions[NSIG];

/* The handler's own stack, for a stack overflow's SIGSEGV. */
static char handler_stack[64 * 1024];

/* Carriage return and "erase to the end of the line", as the front end
 * clears its line. */
static const char CLEAR_LINE[] = "\r\033[K";

static void remove_registered(void)
{
    for (int i = 0; i < REGISTERED_MAX; i++)
        if (registered_in_use[i])
            unlink(registered[i]);
    if (progress_line_fd >= 0 && write(progress_line_fd, CLEAR_LINE, sizeof CLEAR_LINE - 1) < 0)
        progress_line_fd = -1;
}

static int in_watched_view(const void *address)
{
    const char *at = (const char *)address;

    for (int i = 0; i < VIEWS_MAX; i++)
        if (views[i].start != NULL && at >= views[i].start && at < views[i].start + views[i].length)
            return 1;
    return 0;
}

/* 1 for a fault that the processor raised at an instruction, which runs
 * again when the handler returns (a SIGTRAP, a SIGSYS or an abort() would
 * go on past it instead). */
static int raised_by_instruction(int signal_number, const siginfo_t *info)
{
    return info != NULL && info->si_code > 0 &&
           (signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
            signal_number == SIGFPE);
}

/* Ends the process by the signal's action from before the handlers (the
 * default, or a sanitizer's handler that reports and ends), once the
 * clean-up is done. */
static void die_by(int signal_number, const siginfo_t *info)
{
    struct sigaction action;
    sigset_t unblock;

    if (signal_number > 0 && signal_number < NSIG)
        sigaction(signal_number, &previous_actions[signal_number], NULL);
    /* The instruction faults again as soon as the handler returns, now
     * under the old action, with the fault's own address. */
    if (raised_by_instruction(signal_number, info))
        return;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    raise(signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, NULL);
    /* A handler of before that returned: the default after all. */
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, NULL);
    raise(signal_number);
    /* Only a signal whose default action is to go on gets here. */
    _exit(128 + signal_number);
}

static void handle_interrupt(int signal_number, siginfo_t *info, void *context)
{
    (void)context;
    remove_registered();
    if (signal_number == SIGBUS && info != NULL && info->si_code > 0 &&
        in_watched_view(info->si_addr)) {
        /* The status tells the job's end where the line cannot be written. */
        ssize_t written =
            write(STDERR_FILENO, POSIX_INPUT_CHANGED_LINE, sizeof POSIX_INPUT_CHANGED_LINE - 1);
        (void)written;
        _exit(1);
    }
    die_by(signal_number, info);
}

/* The handled signals, the real-time ones included, into set. */
static void fill_handled(sigset_t *set)
{
    sigemptyset(set);
    for (size_t i = 0; i < HANDLED_SIGNAL_COUNT; i++)
        sigaddset(set, HANDLED_SIGNALS[i]);
    for (int number = SIGRTMIN; number <= SIGRTMAX; number++)
        sigaddset(set, number);
}

/* Gives the handler its own stack, unless the process has one already (a
 * sanitizer's). */
static void give_handler_a_stack(void)
{
    stack_t current;
    stack_t own;

    if (sigaltstack(NULL, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    memset(&own, 0, sizeof own);
    own.ss_sp = handler_stack;
    own.ss_size = sizeof handler_stack;
    sigaltstack(&own, NULL);
}

void posix_install_interrupt_handlers(void)
{
    struct sigaction action;
    sigset_t handled;
    sigset_t old_mask;

    if (handlers_installed)
        return;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = handle_interrupt;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    fill_handled(&handled);
    posix_block_interrupts(&old_mask);
    if (!handlers_installed) {
        give_handler_a_stack();
        for (int number = 1; number < NSIG; number++) {
            /* A signal ignored from the start stays ignored (nohup). */
            if (sigismember(&handled, number) == 1 &&
                sigaction(number, NULL, &previous_actions[number]) == 0 &&
                previous_actions[number].sa_handler != SIG_IGN)
                sigaction(number, &action, NULL);
        }
        handlers_installed = 1;
    }
    posix_restore_interrupts(&old_mask);
}

void posix_block_interrupts(sigset_t *old_mask)
{
    sigset_t mask;

    fill_handled(&mask);
    sigprocmask(SIG_BLOCK, &mask, old_mask);
}

void posix_restore_interrupts(const sigset_t *old_mask)
{
    int saved = errno;

    sigprocmask(SIG_SETMASK, old_mask, NULL);
    errno = saved;
}

int posix_register_temporary(const char *path)
{
    if (strlen(path) >= PLATFORM_REPLACEMENT_PATH_SIZE)
        return 0;
    for (int i = 0; i < REGISTERED_MAX; i++) {
        if (!registered_in_use[i]) {
            strcpy(registered[i], path);
            /* The path is whole before the handler may read it. */
            __atomic_signal_fence(__ATOMIC_SEQ_CST);
            registered_in_use[i] = 1;
            return 1;
        }
    }
    return 0;
}

void posix_unregister_temporary(const char *path)
{
    for (int i = 0; i < REGISTERED_MAX; i++) {
        if (registered_in_use[i] && strcmp(registered[i], path) == 0) {
            registered_in_use[i] = 0;
            __atomic_signal_fence(__ATOMIC_SEQ_CST);
            registered[i][0] = '\0';
        }
    }
}

void posix_watch_view(const void *start, size_t length)
{
    sigset_t old_mask;

    posix_block_interrupts(&old_mask);
    for (int i = 0; i < VIEWS_MAX; i++) {
        if (views[i].start == NULL) {
            views[i].length = length;
            views[i].start = (const char *)start;
            break;
        }
    }
    posix_restore_interrupts(&old_mask);
}

void posix_forget_view(const void *start)
{
    sigset_t old_mask;

    posix_block_interrupts(&old_mask);
    for (int i = 0; i < VIEWS_MAX; i++)
        if (views[i].start == (const char *)start)
            views[i].start = NULL;
    posix_restore_interrupts(&old_mask);
}

void posix_set_progress_line(int fd)
{
    progress_line_fd = fd;
}
