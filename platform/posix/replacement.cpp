/* POSIX outputs that appear whole (platform.h): a hidden file made by
 * mkstemp beside the output, put in place with rename(2), which replaces
 * the name in one step on the same file system. What it does not promise:
 * the new file gets the permission bits of the old one (or those a new file
 * gets under the umask), not its owner, group, ACLs or extended attributes;
 * and nothing is synced to the disk, so after a power cut the file system's
 * own ordering decides whether the name holds the old or the new content.
 *
 * Every temporary file is registered while it exists. The first
 * registration installs one handler for SIGINT, SIGTERM and SIGHUP (unless
 * the signal was ignored when the process started, as under nohup): it
 * deletes every registered file and ends the process with 128 + the signal.
 * The signals are blocked while a file is created, registered, renamed or
 * deleted, so none is ever left behind between those steps. A SIGKILL
 * leaves the temporary file; mkstemp never picks an existing name, so a
 * later run is not disturbed by it.
 *
 * errno: a failing begin or commit leaves errno as the failing system call
 * set it (lstat, open, flock, mkstemp, chmod, rename), or EISDIR / EEXIST for
 * an output name that holds a folder / another kind of file that is never
 * replaced; the clean-up that follows a failure does not change it. */
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/failure_note.h"
#include "platform/replacement_in_place.h"

/* ".tavrix-" and the six letters mkstemp replaces. */
static const char TEMPORARY_NAME[] = ".tavrix-XXXXXX";

/* The registered temporary files: one job writes one output, but a test
 * process may begin a few before it rolls them back. */
#define REGISTERED_MAX 8
static char registered[REGISTERED_MAX][PLATFORM_REPLACEMENT_PATH_SIZE];
static volatile sig_atomic_t handlers_installed = 0;

static const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
#define CLEANUP_SIGNAL_COUNT (sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0])

static void remove_registered_and_exit(int signal_number)
{
    for (int i = 0; i < REGISTERED_MAX; i++)
        if (registered[i][0] != '\0')
            unlink(registered[i]);
    _exit(128 + signal_number);
}

static void install_handlers(void)
{
    struct sigaction action;
    struct sigaction previous;

    memset(&action, 0, sizeof action);
    action.sa_handler = remove_registered_and_exit;
    sigfillset(&action.sa_mask);
    for (size_t i = 0; i < CLEANUP_SIGNAL_COUNT; i++) {
        /* A signal ignored from the start stays ignored. */
        if (sigaction(CLEANUP_SIGNALS[i], NULL, &previous) == 0 &&
            previous.sa_handler != SIG_IGN)
            sigaction(CLEANUP_SIGNALS[i], &action, NULL);
    }
    handlers_installed = 1;
}

/* Blocks the clean-up signals; restore_signals() puts the old mask back. */
static void block_signals(sigset_t *old_mask)
{
    sigset_t mask;

    sigemptyset(&mask);
    for (size_t i = 0; i < CLEANUP_SIGNAL_COUNT; i++)
        sigaddset(&mask, CLEANUP_SIGNALS[i]);
    sigprocmask(SIG_BLOCK, &mask, old_mask);
}

static void restore_signals(const sigset_t *old_mask)
{
    int saved = errno;

    sigprocmask(SIG_SETMASK, old_mask, NULL);
    errno = saved;
}

/* Takes path into a free slot; 0 when all are taken. Signals are blocked. */
static int register_path(const char *path)
{
    for (int i = 0; i < REGISTERED_MAX; i++) {
        if (registered[i][0] == '\0') {
            strcpy(registered[i], path);
            return 1;
        }
    }
    return 0;
}

static void unregister_path(const char *path)
{
    for (int i = 0; i < REGISTERED_MAX; i++)
        if (strcmp(registered[i], path) == 0)
            registered[i][0] = '\0';
}

/* 1 when the old file of the output's name may be replaced: a regular file
 * (a link is replaced itself, whatever regular file or nothing it points
 * to), and, when its attributes are kept, one this process could open for
 * writing, as a job writing it in place would. No other holder may have it
 * locked (the flock() share modes of files.cpp). */
static int old_file_may_go(const char *output, int keep, platform_replacement *replacement)
{
    struct stat info;
    struct stat target;
    int fd = -1;
    int ok = 0;

    if (lstat(output, &info) != 0) {
        ok = errno == ENOENT;
        goto done;
    }
    if (S_ISLNK(info.st_mode)) {
        /* A link to something that is not a regular file (/dev/stdout) is
         * never replaced: the name is the system's, not an old output. */
        if (stat(output, &target) == 0 && !S_ISREG(target.st_mode)) {
            errno = S_ISDIR(target.st_mode) ? EISDIR : EEXIST;
            goto done;
        }
        ok = 1;
        goto done;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EEXIST;
        goto done;
    }
    fd = open(output, (keep ? O_WRONLY : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
        goto done;
    replacement->old_exists = 1;
    replacement->old_attributes = (uint32_t)(info.st_mode & 07777);
    ok = 1;
done:
    if (fd >= 0) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return ok;
}

/* The permission bits a new file gets: 0666 less the umask. */
static mode_t new_file_mode(void)
{
    mode_t mask = umask(0);

    umask(mask);
    return 0666 & ~mask;
}

int platform_begin_replacement(const char *output, int attributes,
                               platform_replacement *replacement)
{
    const char *slash = strrchr(output, '/');
    size_t folder_length = slash != NULL ? (size_t)(slash - output) + 1 : 0;
    sigset_t old_mask;
    int fd = -1;
    int ok = 0;

    memset(replacement, 0, sizeof *replacement);
    replacement->output = output;
    replacement->keep_attributes = attributes == PLATFORM_KEEP_ATTRIBUTES;
    if (strlen(output) >= PLATFORM_REPLACEMENT_PATH_SIZE) {
        errno = ENAMETOOLONG;
        goto done;
    }
    if (!old_file_may_go(output, replacement->keep_attributes, replacement))
        goto done;
    if (folder_length + sizeof TEMPORARY_NAME > PLATFORM_REPLACEMENT_PATH_SIZE) {
        /* No room for a temporary name: the output is written in place. */
        begin_in_place(output, replacement);
        ok = 1;
        goto done;
    }
    memcpy(replacement->path, output, folder_length);
    memcpy(replacement->path + folder_length, TEMPORARY_NAME, sizeof TEMPORARY_NAME);

    block_signals(&old_mask);
    if (!handlers_installed)
        install_handlers();
    fd = mkstemp(replacement->path);
    if (fd >= 0 && !register_path(replacement->path)) {
        unlink(replacement->path);
        close(fd);
        fd = -1;
        errno = EMFILE;
    }
    restore_signals(&old_mask);
    if (fd < 0) {
        replacement->path[0] = '\0';
        goto done;
    }
    close(fd);
    ok = 1;
done:
    /* The user knows the output's name, not the temporary one. A create
     * that cannot begin still has its inputs checked, whose failure then
     * tells the reason instead. */
    if (!ok)
        posix_note_tentative_failure(output);
    return ok;
}

int platform_commit_replacement(platform_replacement *replacement)
{
    sigset_t old_mask;
    int ok = 0;

    if (replacement->path[0] == '\0')
        return 0;
    if (replacement->in_place) {
        replacement->path[0] = '\0';
        return 1;
    }
    /* mkstemp made the file for its owner alone. A patch takes the old
     * one's permission bits, or those of a new file; a copy has the ones
     * the copy gave it. */
    if (replacement->keep_attributes &&
        chmod(replacement->path, replacement->old_exists ? (mode_t)replacement->old_attributes
                                                         : new_file_mode()) != 0) {
        posix_note_failure(replacement->output);
        return 0;
    }
    block_signals(&old_mask);
    ok = rename(replacement->path, replacement->output) == 0 ||
         !posix_note_failure(replacement->output);
    if (ok) {
        unregister_path(replacement->path);
        replacement->path[0] = '\0';
    }
    restore_signals(&old_mask);
    return ok;
}

void platform_roll_back_replacement(platform_replacement *replacement)
{
    sigset_t old_mask;
    int saved = errno;

    if (replacement->path[0] == '\0')
        return;
    if (replacement->in_place) {
        roll_back_in_place(replacement);
    } else {
        block_signals(&old_mask);
        unlink(replacement->path);
        unregister_path(replacement->path);
        restore_signals(&old_mask);
    }
    replacement->path[0] = '\0';
    errno = saved;
}
