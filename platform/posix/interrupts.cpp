/* The native program's signal handling (interrupts.h). The handler does
 * only what is safe in a handler: unlink(), write(), sigaction(),
 * sigprocmask(), raise() and _exit(), on tables that are filled with the
 * signals blocked. */
#include "platform/posix/interrupts.h"

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "platform/platform.h"

const char POSIX_INPUT_CHANGED_LINE[] =
    "tavrix: an input file changed while it was read (it was cut short); nothing replaced\n";

/* The registered temporary files: one job writes one output, but a test
 * process may begin a few before it rolls them back. */
#define REGISTERED_MAX 8
static char registered[REGISTERED_MAX][PLATFORM_REPLACEMENT_PATH_SIZE];

/* The watched views: a create maps two inputs, an apply one patch. */
#define VIEWS_MAX 8
static struct {
    const char *volatile start;
    volatile size_t length;
} views[VIEWS_MAX];

static volatile sig_atomic_t handlers_installed = 0;
static volatile sig_atomic_t progress_line_fd = -1;

static const int INTERRUPT_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,
                                        SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
#define INTERRUPT_SIGNAL_COUNT (sizeof INTERRUPT_SIGNALS / sizeof INTERRUPT_SIGNALS[0])

/* Carriage return and "erase to the end of the line", as the front end
 * clears its line. */
static const char CLEAR_LINE[] = "\r\033[K";

static void remove_registered(void)
{
    for (int i = 0; i < REGISTERED_MAX; i++)
        if (registered[i][0] != '\0')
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

/* Ends the process by the signal's own default action, as if no handler had
 * been there, once the clean-up is done. */
static void die_by(int signal_number)
{
    struct sigaction action;
    sigset_t unblock;

    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, NULL);
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    raise(signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, NULL);
    /* Only a signal whose default action is to go on gets here. */
    _exit(128 + signal_number);
}

static void handle_interrupt(int signal_number, siginfo_t *info, void *context)
{
    (void)context;
    if (signal_number == SIGBUS && info != NULL && info->si_code > 0 &&
        in_watched_view(info->si_addr)) {
        remove_registered();
        if (write(STDERR_FILENO, POSIX_INPUT_CHANGED_LINE, sizeof POSIX_INPUT_CHANGED_LINE - 1) < 0)
            _exit(1);
        _exit(1);
    }
    if (signal_number != SIGBUS)
        remove_registered();
    die_by(signal_number);
}

void posix_install_interrupt_handlers(void)
{
    struct sigaction action;
    struct sigaction previous;
    sigset_t old_mask;

    if (handlers_installed)
        return;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = handle_interrupt;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
    posix_block_interrupts(&old_mask);
    if (!handlers_installed) {
        for (size_t i = 0; i < INTERRUPT_SIGNAL_COUNT; i++) {
            /* A signal ignored from the start stays ignored (nohup). */
            if (sigaction(INTERRUPT_SIGNALS[i], NULL, &previous) == 0 &&
                previous.sa_handler != SIG_IGN)
                sigaction(INTERRUPT_SIGNALS[i], &action, NULL);
        }
        sigaction(SIGBUS, &action, NULL);
        handlers_installed = 1;
    }
    posix_restore_interrupts(&old_mask);
}

void posix_block_interrupts(sigset_t *old_mask)
{
    sigset_t mask;

    sigemptyset(&mask);
    for (size_t i = 0; i < INTERRUPT_SIGNAL_COUNT; i++)
        sigaddset(&mask, INTERRUPT_SIGNALS[i]);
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
        if (registered[i][0] == '\0') {
            strcpy(registered[i], path);
            return 1;
        }
    }
    return 0;
}

void posix_unregister_temporary(const char *path)
{
    for (int i = 0; i < REGISTERED_MAX; i++)
        if (strcmp(registered[i], path) == 0)
            registered[i][0] = '\0';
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
