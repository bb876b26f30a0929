/* POSIX outputs that appear whole (platform.h): a hidden file made by
 * mkstemp beside the output, put in place with rename(2), which replaces
 * the name in one step on the same file system; where no file of the name
 * was consented to, renameat2(RENAME_NOREPLACE), or link(2) and unlink(2)
 * on a file system that refuses that (NTFS through ntfs-3g), so that a file
 * that took the name meanwhile is never replaced. A file system that has
 * neither (exFAT and FAT through FUSE, as desktops mount SD cards and USB
 * sticks, and many FUSE shares) gets what `mv -n` does there: the name is
 * looked at once more and the file renamed onto it if it is still free.
 * That leaves one instant open: a file that appears between the look and
 * the rename is replaced (a folder never is: rename refuses it). The
 * output's folder may be as long as a path buffer allows: the temporary
 * name always fits beside it.
 *
 * Who may read the new file: over an old file, its permission bits (the
 * set-id and sticky bits included) and, as far as the process may give
 * them, its owner and group; an ACL or extended attributes of the old file
 * are not carried over (the new file has the folder's default ACL, if any,
 * limited by the kept bits), so the new file is open to no more users than
 * its permission bits say. Nothing is synced to the disk, so after a power
 * cut the file system's own ordering decides whether the name holds the
 * old or the new content.
 *
 * Every temporary file is registered while it exists, and an interrupting
 * signal deletes it (interrupts.h). A SIGKILL leaves the temporary file;
 * mkstemp never picks an existing name, so a later run is not disturbed by
 * it.
 *
 * errno: a failing begin or commit leaves errno as the failing system call
 * set it (lstat, open, flock, mkstemp, fchmod, rename, link), or EISDIR / EEXIST
 * for an output name that holds a folder / another kind of file that is
 * never replaced; the clean-up that follows a failure does not change it. */
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/copy_file.h"
#include "platform/posix/current_umask.h"
#include "platform/posix/failure_note.h"
#include "platform/posix/fault_points.h"
#include "platform/posix/interrupts.h"

/* ".tavrix-" and the six letters mkstemp replaces. */
static const char TEMPORARY_NAME[] = ".tavrix-XXXXXX";

/* The longest output path taken: a path buffer's. */
#define OUTPUT_PATH_SIZE 261

/* Links followed when looking where an output's name leads, as the kernel
 * follows them at most. */
#define LINKS_FOLLOWED_MAX 40

static const char APPEARED_WORDS[] = "appeared while the job ran; nothing replaced";
static const char SYSTEM_NAME_WORDS[] =
    "a name of the system's (it leads below /dev or /proc); never replaced";

/* 1 when path is /dev or /proc or lies below one. */
static int is_system_path(const char *path)
{
    static const char *const SYSTEM_FOLDERS[] = {"/dev", "/proc"};

    for (size_t i = 0; i < sizeof SYSTEM_FOLDERS / sizeof SYSTEM_FOLDERS[0]; i++) {
        size_t length = strlen(SYSTEM_FOLDERS[i]);
        if (strncmp(path, SYSTEM_FOLDERS[i], length) == 0 &&
            (path[length] == '\0' || path[length] == '/'))
            return 1;
    }
    return 0;
}

/* out = folder "/" name (no second slash after the root); 0 when that does
 * not fit. */
static int join_path(char *out, size_t size, const char *folder, const char *name)
{
    size_t folder_length = strlen(folder);
    size_t name_length = strlen(name);
    int slash = folder_length == 0 || folder[folder_length - 1] != '/';

    if (folder_length + slash + name_length + 1 > size)
        return 0;
    memmove(out + folder_length + slash, name, name_length + 1);
    if (out != folder)
        memcpy(out, folder, folder_length);
    if (slash)
        out[folder_length] = '/';
    return 1;
}

/* 1 when the output's name, or a link on the way from it to what it names,
 * lies below /dev or /proc: /dev/stdout, /dev/fd/1, /proc/self/fd/1, or a
 * link to one of them. Each step's folder is resolved with realpath, so
 * that no spelling ("/tmp/../dev", a link to /dev) hides where it lies. A
 * name whose folder cannot be resolved is left to the calls that follow,
 * which fail on it. */
static int leads_to_system_name(const char *output)
{
    char current[PATH_MAX];
    char name[PATH_MAX];
    char resolved[PATH_MAX];
    char target[PATH_MAX];
    struct stat info;
    int found = 0;

    if (strlen(output) >= sizeof name)
        return 0;
    strcpy(name, output);
    if (output[0] == '/') {
        strcpy(current, output);
    } else if (getcwd(resolved, sizeof resolved) == NULL ||
               !join_path(current, sizeof current, resolved, name)) {
        return 0;
    }
    for (int hops = 0; !found && hops <= LINKS_FOLLOWED_MAX; hops++) {
        char *slash = strrchr(current, '/');
        ssize_t length = 0;

        strcpy(name, slash + 1);
        if (slash == current)
            slash[1] = '\0';
        else
            *slash = '\0';
        if (realpath(current, resolved) == NULL)
            break;
        if (strcmp(name, "") == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
            /* A folder's own name: where it leads is where it is. */
            found = join_path(target, sizeof target, resolved, name) &&
                    realpath(target, current) != NULL && is_system_path(current);
            break;
        }
        if (!join_path(target, sizeof target, resolved, name))
            break;
        found = is_system_path(target);
        if (found || lstat(target, &info) != 0 || !S_ISLNK(info.st_mode))
            break;
        length = readlink(target, name, sizeof name - 1);
        if (length <= 0)
            break;
        name[length] = '\0';
        if (name[0] == '/')
            strcpy(current, name);
        else if (!join_path(current, sizeof current, resolved, name))
            break;
    }
    return found;
}

/* 1 when the old file of the output's name may be replaced: a regular file
 * (a link is replaced itself, whatever regular file or nothing it points
 * to), and, when its attributes are kept, one this process could open for
 * writing, as a job writing it in place would. No other holder may have it
 * locked, even for reading (the flock() share modes of files.cpp). When
 * the name was free at the question, anything under it now took it since. */
static int old_file_may_go(const char *output, int keep, int consent,
                           platform_replacement *replacement)
{
    struct stat info;
    struct stat target;
    int fd = -1;
    int ok = 0;

    if (lstat(output, &info) != 0) {
        ok = errno == ENOENT;
        goto done;
    }
    if (consent != PLATFORM_MAY_REPLACE) {
        errno = EEXIST;
        replacement->appeared = 1;
        posix_note_own_words(APPEARED_WORDS, output);
        goto done;
    }
    if (S_ISLNK(info.st_mode)) {
        /* A link to something that is not a regular file is never
         * replaced: it names a device, a FIFO or a folder, not an old
         * output. */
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
    replacement->old_owner = (uint32_t)info.st_uid;
    replacement->old_group = (uint32_t)info.st_gid;
    ok = 1;
done:
    if (fd >= 0) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return ok;
}

int platform_begin_replacement(const char *output, int attributes, int consent,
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
    replacement->may_replace = consent == PLATFORM_MAY_REPLACE;
    if (strlen(output) >= OUTPUT_PATH_SIZE) {
        errno = ENAMETOOLONG;
        goto done;
    }
    if (leads_to_system_name(output)) {
        errno = EPERM;
        posix_note_own_words(SYSTEM_NAME_WORDS, output);
        goto done;
    }
    if (!old_file_may_go(output, replacement->keep_attributes, consent, replacement))
        goto done;
    memcpy(replacement->path, output, folder_length);
    memcpy(replacement->path + folder_length, TEMPORARY_NAME, sizeof TEMPORARY_NAME);

    posix_install_interrupt_handlers();
    posix_block_interrupts(&old_mask);
    fd = mkstemp(replacement->path);
    if (fd >= 0 && !posix_register_temporary(replacement->path)) {
        unlink(replacement->path);
        close(fd);
        fd = -1;
        errno = EMFILE;
    }
    posix_restore_interrupts(&old_mask);
    if (fd < 0) {
        replacement->path[0] = '\0';
        goto done;
    }
    /* mkstemp's 0600 is cut by the umask; the job must be able to write its
     * own file whatever the umask takes from the owner. */
    if (fchmod(fd, 0600) != 0) {
        posix_note_failure(output);
        close(fd);
        fd = -1;
        platform_roll_back_replacement(replacement);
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

/* mkstemp has made the name the process's own, so the copy goes into that
 * file, which it does not truncate: it holds no data. */
int platform_begin_copy_replacement(const char *output, const char *from, int consent,
                                    platform_copy_progress progress, void *context,
                                    platform_replacement *replacement)
{
    return platform_begin_replacement(output, PLATFORM_NEW_ATTRIBUTES, consent, replacement) &&
           posix_copy_file(from, replacement->path, progress, context,
                           &replacement->input_changed);
}

/* Gives the written file the permission bits, owner and group it is to
 * have (platform.h): a patch takes the old one's bits or a new file's, a
 * copy the old one's with the owner's write bit or those the copy gave it.
 * Over an old file its owner and group go first (a change of owner clears
 * the set-id bits); what cannot be kept narrows the bits instead. */
static int set_final_mode(const platform_replacement *replacement)
{
    struct stat info;
    mode_t mode = 0;
    int fd = -1;
    int ok = 0;

    fd = open(replacement->path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &info) != 0)
        goto done;
    if (!replacement->old_exists) {
        if (!replacement->keep_attributes) {
            ok = 1;
            goto done;
        }
        mode = 0666 & ~posix_current_umask();
    } else {
        mode = (mode_t)replacement->old_attributes;
        if (!replacement->keep_attributes)
            mode |= S_IWUSR;
        if (info.st_uid != (uid_t)replacement->old_owner ||
            info.st_gid != (gid_t)replacement->old_group) {
            if (fchown(fd, (uid_t)replacement->old_owner, (gid_t)replacement->old_group) != 0 &&
                fchown(fd, (uid_t)-1, (gid_t)replacement->old_group) != 0)
                mode &= ~(mode_t)(S_ISGID | 077);
            if (fstat(fd, &info) != 0)
                goto done;
            if (info.st_uid != (uid_t)replacement->old_owner)
                mode &= ~(mode_t)S_ISUID;
        }
    }
    ok = fchmod(fd, mode) == 0;
done:
    if (!ok)
        posix_note_failure(replacement->output);
    if (fd >= 0)
        close(fd);
    return ok;
}

/* renameat2(RENAME_NOREPLACE), or a test's answer in its place. */
static int exclusive_rename(const char *from, const char *to)
{
    int refused = posix_fault_exclusive_rename();

    if (refused != 0) {
        errno = refused;
        return 0;
    }
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}

/* link(), or a test's answer in its place. */
static int second_link(const char *from, const char *to)
{
    int refused = posix_fault_link();

    if (refused != 0) {
        errno = refused;
        return 0;
    }
    return link(from, to) == 0;
}

/* 1 when the kernel or the file system has no rename that refuses an
 * existing name: older kernels (ENOSYS), and file systems without it, FUSE
 * ones among them (EINVAL for the flag; some say ENOTSUP). Any other errno
 * is the rename's own failure. */
static int no_exclusive_rename_here(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

/* 1 when the file system makes no hard links: EPERM (exFAT and FAT, also
 * through FUSE; never the kernel's protected_hardlinks refusal, since the
 * temporary file is the process's own), EOPNOTSUPP or ENOSYS (FUSE file
 * systems without a link call), EMLINK (one that allows a file only the one
 * name it has: the temporary file has no other). EACCES, ENOSPC, EDQUOT,
 * EROFS, EIO are the folder's or the disk's failures, and EEXIST a file
 * under the name (which the kernel tells before it asks the file system,
 * exFAT's too): each fails the commit. */
static int no_hard_links_here(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
           error == EMLINK;
}

/* Puts the temporary file under a name that must be free: the rename that
 * refuses an existing name, or, where the file system has no such rename,
 * a second link and the removal of the first, or, where it has no hard
 * links either, a rename once the name is seen to be free still (the
 * window this leaves is in the file's opening comment). EEXIST when the
 * name is taken. */
static int rename_to_free_name(const char *from, const char *to)
{
    struct stat info;

    if (exclusive_rename(from, to))
        return 1;
    if (!no_exclusive_rename_here(errno))
        return 0;
    if (second_link(from, to)) {
        /* The output is in place; the temporary name must not stay beside
         * it as a second name of the same file. */
        unlink(from);
        return 1;
    }
    if (!no_hard_links_here(errno))
        return 0;
    if (lstat(to, &info) == 0) {
        errno = EEXIST;
        return 0;
    }
    if (errno != ENOENT)
        return 0;
    return rename(from, to) == 0;
}

int platform_commit_replacement(platform_replacement *replacement)
{
    sigset_t old_mask;
    int ok = 0;

    if (replacement->path[0] == '\0')
        return 0;
    if (!set_final_mode(replacement))
        return 0;
    posix_block_interrupts(&old_mask);
    ok = replacement->may_replace ? rename(replacement->path, replacement->output) == 0
                                  : rename_to_free_name(replacement->path, replacement->output);
    if (ok) {
        posix_unregister_temporary(replacement->path);
        replacement->path[0] = '\0';
    } else if (errno == EEXIST && !replacement->may_replace) {
        replacement->appeared = 1;
        posix_note_own_words(APPEARED_WORDS, replacement->output);
    } else {
        posix_note_failure(replacement->output);
    }
    posix_restore_interrupts(&old_mask);
    return ok;
}

void platform_roll_back_replacement(platform_replacement *replacement)
{
    sigset_t old_mask;
    int saved = errno;

    if (replacement->path[0] == '\0')
        return;
    posix_block_interrupts(&old_mask);
    unlink(replacement->path);
    posix_unregister_temporary(replacement->path);
    posix_restore_interrupts(&old_mask);
    replacement->path[0] = '\0';
    errno = saved;
}
