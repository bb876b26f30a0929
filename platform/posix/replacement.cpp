/* POSIX outputs that appear whole (platform.h). Where the output's file
 * system makes unnamed files (O_TMPFILE: ext4, XFS, btrfs, tmpfs, f2fs) and
 * /proc/self/fd reaches them, the temporary file is made without a name in
 * the output's folder and the job writes it through its /proc/self/fd link;
 * the commit gives it its name with linkat(2): straight onto a free output
 * name, which refuses a name that was taken meanwhile (EEXIST), or, over a
 * consented old file, onto a fresh hidden name that rename(2) puts over the
 * old one in the next call. A process killed before the commit, by SIGKILL
 * or a power cut too, leaves nothing: the kernel frees a file without a
 * name; one killed between the two calls of the commit leaves the whole new
 * file under a hidden name beside the old one.
 *
 * Elsewhere (FUSE, as exFAT, NTFS and FAT are mounted from SD cards and USB
 * sticks, NFS, the kernel's FAT and exFAT, a kernel or a sandbox without
 * /proc), the temporary file is a hidden one made by mkstemp beside the
 * output, put in place with rename(2), which replaces the name in one step
 * on the same file system; where no file of the name was consented to,
 * renameat2(RENAME_NOREPLACE), or link(2) and unlink(2) on a file system
 * that refuses that (NTFS through ntfs-3g), so that a file that took the
 * name meanwhile is never replaced. A file system that has neither (exFAT
 * and FAT through FUSE, and many FUSE shares) gets what `mv -n` does there:
 * the name is looked at once more and the file renamed onto it if it is
 * still free. That leaves one instant open: a file that appears between the
 * look and the rename is replaced (a folder never is: rename refuses it).
 * There a SIGKILL leaves the named temporary file, at most one, which
 * mkstemp never picks again, so a later run is not disturbed by it. Every
 * named temporary file, the hidden name of a commit included, is
 * registered while it exists, and every signal the process can catch that
 * would end it deletes it (interrupts.h). The output's folder may be as
 * long as a path buffer allows: the temporary name always fits beside it.
 *
 * Who may read the new file: over an old file, its permission bits (the
 * set-id and sticky bits included), as far as the process may give them its
 * owner and group, and its access ACL (libacl; where the file system has no
 * ACLs there is none to keep), all set on the file by its descriptor before
 * it has a name, so that the new file is never open to more users than the
 * old one: a group that cannot be kept takes the group and other bits away,
 * an owner that cannot the set-user-id bit, and a caller who is neither the
 * old file's owner nor holds CAP_FSETID loses set-user-id, and set-group-id
 * where the group may execute, as the kernel takes them from a file such a
 * caller writes (root keeps them, as cp -p does). Extended attributes other
 * than the ACL are not carried over. A new file without an old one has the
 * folder's default ACL, if any (an unnamed file gets it as a named one
 * does), limited by the bits it is given. Nothing is synced to the disk, so
 * after a power cut the file system's own ordering decides whether the name
 * holds the old or the new content.
 *
 * errno: a failing begin or commit leaves errno as the failing system call
 * set it (lstat, open, flock, mkstemp, fchmod, fchown, acl_get_fd,
 * acl_set_fd, rename, link, linkat), or EISDIR / EEXIST for an output name
 * that holds a folder / another kind of file that is never replaced; the
 * clean-up that follows a failure does not change it. */
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <acl/libacl.h>
#include <linux/capability.h>
#include <sys/acl.h>

#include "platform/posix/copy_file.h"
#include "platform/posix/current_umask.h"
#include "platform/posix/failure_note.h"
#include "platform/posix/fault_points.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/unnamed_temporary.h"

/* ".tavrix-" and the six letters mkstemp replaces. */
static const char TEMPORARY_NAME[] = ".tavrix-XXXXXX";
static_assert(PLATFORM_PATH_SIZE - 1 + sizeof TEMPORARY_NAME <= PLATFORM_REPLACEMENT_PATH_SIZE,
              "a temporary name fits beside an output of any length the core hands over");

/* The link through which an unnamed temporary file is reached, and the
 * links of those held now: one job writes one output, but a test process
 * may begin a few before it rolls them back. */
static const char UNNAMED_LINK_FORMAT[] = "/proc/self/fd/%d";
#define UNNAMED_MAX 8
#define UNNAMED_LINK_SIZE 32
static char unnamed_links[UNNAMED_MAX][UNNAMED_LINK_SIZE];

/* Hidden names tried for a commit over an old file before it gives up: a
 * name of six random letters is taken by chance about never. */
#define HIDDEN_NAME_TRIES 100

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

/* 1 when the file system has no ACLs (or the system no ACL calls). */
static int no_acls_here(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

static void release_old_acl(platform_replacement *replacement)
{
    if (replacement->posix.old_acl != NULL) {
        int saved = errno;
        acl_free(replacement->posix.old_acl);
        replacement->posix.old_acl = NULL;
        errno = saved;
    }
}

/* 1 when the old file of the output's name may be replaced: a regular file
 * (a link is replaced itself, whatever regular file or nothing it points
 * to), and, when its attributes are kept, one this process could open for
 * writing, as a job writing it in place would. No other holder may have it
 * locked, even for reading (the flock() share modes of files.cpp). When
 * the name was free at the question, anything under it now took it since.
 * The old file's permission bits, owner, group and access ACL are read
 * here, for the new file to take at the commit. */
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
    replacement->posix.old_acl = acl_get_fd(fd);
    if (replacement->posix.old_acl == NULL && !no_acls_here(errno))
        goto done;
    replacement->old_exists = 1;
    replacement->old_attributes = (uint32_t)(info.st_mode & 07777);
    replacement->posix.old_owner = (uint32_t)info.st_uid;
    replacement->posix.old_group = (uint32_t)info.st_gid;
    ok = 1;
done:
    if (fd >= 0) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return ok;
}

int posix_is_unnamed_temporary(const char *path)
{
    if (path == NULL)
        return 0;
    for (int i = 0; i < UNNAMED_MAX; i++)
        if (unnamed_links[i][0] != '\0' && strcmp(unnamed_links[i], path) == 0)
            return 1;
    return 0;
}

/* The unnamed file of the record is closed and its link forgotten: freed by
 * the kernel if it has no name, kept under the one it got. */
static void forget_unnamed(platform_replacement *replacement)
{
    for (int i = 0; i < UNNAMED_MAX; i++)
        if (strcmp(unnamed_links[i], replacement->path) == 0)
            unnamed_links[i][0] = '\0';
    close(replacement->posix.fd);
    replacement->posix.fd = -1;
    replacement->posix.unnamed = 0;
    replacement->path[0] = '\0';
}

/* Makes the temporary file without a name in the output's folder (its
 * first folder_length bytes), reached through its /proc/self/fd link, which
 * must lead to it: without /proc (a chroot, a sandbox) the job could not
 * open its file, nor the commit give it a name. 0, with nothing made, where
 * either is refused (EOPNOTSUPP on FUSE, NFS and FAT, EISDIR from a kernel
 * without O_TMPFILE, ENOENT without /proc, ...), and also where the folder
 * refuses new files: the named way then fails with its own reason. */
static int make_unnamed(const char *output, size_t folder_length,
                        platform_replacement *replacement)
{
    char folder[PLATFORM_PATH_SIZE];
    struct stat own;
    struct stat through;
    int refused = posix_fault_unnamed_temporary();
    int slot = -1;
    int fd = -1;
    int reopened = -1;
    int ok = 0;

    for (int i = 0; i < UNNAMED_MAX && slot < 0; i++)
        if (unnamed_links[i][0] == '\0')
            slot = i;
    if (slot < 0 || refused != 0)
        goto done;
    if (folder_length == 0) {
        strcpy(folder, ".");
    } else {
        memcpy(folder, output, folder_length);
        folder[folder_length] = '\0';
    }
    fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    /* The job must be able to open its own file again through the link,
     * whatever the umask takes from the owner. */
    if (fd < 0 || fchmod(fd, 0600) != 0)
        goto done;
    snprintf(replacement->path, sizeof replacement->path, UNNAMED_LINK_FORMAT, fd);
    reopened = open(replacement->path, O_RDONLY | O_CLOEXEC);
    ok = reopened >= 0 && fstat(fd, &own) == 0 && fstat(reopened, &through) == 0 &&
         own.st_dev == through.st_dev && own.st_ino == through.st_ino;
done:
    if (reopened >= 0)
        close(reopened);
    if (ok) {
        strcpy(unnamed_links[slot], replacement->path);
        replacement->posix.unnamed = 1;
        replacement->posix.fd = fd;
    } else {
        if (fd >= 0)
            close(fd);
        replacement->path[0] = '\0';
    }
    return ok;
}

/* Makes the named temporary file, registered, in the folder of the output
 * (its first folder_length bytes); 0 with errno set when it cannot, noted by
 * the caller, which knows how final the failure is. */
static int make_named(const char *output, size_t folder_length, platform_replacement *replacement)
{
    sigset_t old_mask;
    int fd = -1;
    int error = 0;
    int ok = 0;

    memcpy(replacement->path, output, folder_length);
    memcpy(replacement->path + folder_length, TEMPORARY_NAME, sizeof TEMPORARY_NAME);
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
        return 0;
    }
    /* mkstemp's 0600 is cut by the umask; the job must be able to write its
     * own file whatever the umask takes from the owner. */
    ok = fchmod(fd, 0600) == 0;
    error = errno;
    close(fd);
    errno = error;
    if (!ok)
        platform_roll_back_replacement(replacement);
    return ok;
}

int platform_begin_replacement(const char *output, int attributes, int consent,
                               platform_replacement *replacement)
{
    const char *slash = strrchr(output, '/');
    size_t folder_length = slash != NULL ? (size_t)(slash - output) + 1 : 0;
    int ok = 0;

    memset(replacement, 0, sizeof *replacement);
    replacement->posix.fd = -1;
    replacement->output = output;
    replacement->keep_attributes = attributes == PLATFORM_KEEP_ATTRIBUTES;
    replacement->may_replace = consent == PLATFORM_MAY_REPLACE;
    if (strlen(output) >= PLATFORM_PATH_SIZE) {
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
    posix_install_interrupt_handlers();
    ok = make_unnamed(output, folder_length, replacement) ||
         make_named(output, folder_length, replacement);
done:
    /* The user knows the output's name, not the temporary one. A create
     * that cannot begin still has its inputs checked, whose failure then
     * tells the reason instead. */
    if (!ok) {
        release_old_acl(replacement);
        posix_note_tentative_failure(output);
    }
    return ok;
}

/* The begin has made the file the process's own, so the copy goes into that
 * file, which it does not truncate: it holds no data. An unnamed file gets
 * its owner's write bit back by its descriptor, which the operation's
 * platform_set_normal_attributes cannot give through the link, so that the
 * engine can open it for writing. */
int platform_begin_copy_replacement(const char *output, const char *from, int consent,
                                    platform_copy_progress progress, void *context,
                                    platform_replacement *replacement)
{
    struct stat info;
    int ok = platform_begin_replacement(output, PLATFORM_NEW_ATTRIBUTES, consent, replacement) &&
             posix_copy_file(from, replacement->path, progress, context,
                             &replacement->input_changed);

    if (ok && replacement->posix.unnamed) {
        ok = fstat(replacement->posix.fd, &info) == 0 &&
             fchmod(replacement->posix.fd, (info.st_mode & 07777) | S_IWUSR) == 0;
        if (!ok)
            posix_note_failure(output);
    }
    return ok;
}

/* 1 when the process holds the capability in its effective set. */
static int holds_capability(int capability)
{
    struct __user_cap_header_struct header;
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];

    memset(&header, 0, sizeof header);
    memset(data, 0, sizeof data);
    header.version = _LINUX_CAPABILITY_VERSION_3;
    return syscall(SYS_capget, &header, data) == 0 &&
           (data[CAP_TO_INDEX(capability)].effective & CAP_TO_MASK(capability)) != 0;
}

/* 1 when the caller may give the new file the old one's set-id bits: it is
 * the old file's owner, who may set them on a file of its own anyway, or
 * holds CAP_FSETID, as root does. Any other caller writing the old file in
 * place would lose them (the kernel's rule on a write). */
static int may_keep_set_id_bits(uid_t old_owner)
{
    return geteuid() == old_owner || holds_capability(CAP_FSETID);
}

/* Puts the old file's access ACL on the new one. Where the file system has
 * no ACLs, an old ACL that says no more than the permission bits needs
 * none; one that said more cannot be kept, and the commit fails rather
 * than open the new file to those it denied. */
static int set_old_acl(const platform_replacement *replacement, int fd)
{
    acl_t acl = (acl_t)replacement->posix.old_acl;
    int error = 0;

    if (acl == NULL || acl_set_fd(fd, acl) == 0)
        return 1;
    error = errno;
    if (no_acls_here(error) && acl_equiv_mode(acl, NULL) == 0)
        return 1;
    errno = error;
    return 0;
}

/* Gives the written file, by its descriptor, the permission bits, owner,
 * group and ACL it is to have (platform.h): a patch takes the old one's
 * bits or a new file's, a copy the old one's with the owner's write bit or
 * those the copy gave it. Over an old file its owner and group go first (a
 * change of owner clears the set-id bits); what cannot be kept narrows the
 * bits instead. The ACL comes before the bits: setting it sets the bits of
 * its owner, mask and other entries, and the final chmod then gives them
 * the bits the rules chose, which leaves its named entries as they were. */
static int set_final_attributes(const platform_replacement *replacement, int fd)
{
    struct stat info;
    mode_t mode = 0;
    int ok = 0;

    if (fstat(fd, &info) != 0)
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
        if (info.st_uid != (uid_t)replacement->posix.old_owner ||
            info.st_gid != (gid_t)replacement->posix.old_group) {
            if (fchown(fd, (uid_t)replacement->posix.old_owner,
                       (gid_t)replacement->posix.old_group) != 0 &&
                fchown(fd, (uid_t)-1, (gid_t)replacement->posix.old_group) != 0)
                mode &= ~(mode_t)(S_ISGID | 077);
            if (fstat(fd, &info) != 0)
                goto done;
            if (info.st_uid != (uid_t)replacement->posix.old_owner)
                mode &= ~(mode_t)S_ISUID;
        }
        if (!may_keep_set_id_bits((uid_t)replacement->posix.old_owner)) {
            mode &= ~(mode_t)S_ISUID;
            if (mode & S_IXGRP)
                mode &= ~(mode_t)S_ISGID;
        }
        if (!set_old_acl(replacement, fd))
            goto done;
    }
    ok = fchmod(fd, mode) == 0;
done:
    if (!ok)
        posix_note_failure(replacement->output);
    return ok;
}

/* The same for a named temporary file, opened by its name. */
static int set_final_mode(const platform_replacement *replacement)
{
    int fd = open(replacement->path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int ok = 0;

    if (fd < 0) {
        posix_note_failure(replacement->output);
        return 0;
    }
    ok = set_final_attributes(replacement, fd);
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

/* linkat() of the unnamed file onto to, or a test's answer in its place
 * (the fault point of link()). */
static int link_unnamed(const platform_replacement *replacement, const char *to)
{
    int refused = posix_fault_link();

    if (refused != 0) {
        errno = refused;
        return 0;
    }
    return linkat(AT_FDCWD, replacement->path, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0;
}

/* Six letters for a hidden name: random ones, or, without getrandom, a
 * count mixed with the time and the process id. */
static void random_letters(char *letters)
{
    static const char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter = 0;
    unsigned char bytes[6];

    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != (ssize_t)sizeof bytes) {
        unsigned mixed = (unsigned)time(NULL) * 2654435761u ^ (unsigned)getpid() ^ ++counter;
        for (size_t i = 0; i < sizeof bytes; i++) {
            mixed = mixed * 1103515245u + 12345u;
            bytes[i] = (unsigned char)(mixed >> 16);
        }
    }
    for (size_t i = 0; i < sizeof bytes; i++)
        letters[i] = ALPHABET[bytes[i] % (sizeof ALPHABET - 1)];
}

/* Links the unnamed file under a fresh hidden name beside the output,
 * registered (signals blocked by the caller), as hidden. */
static int link_hidden(const platform_replacement *replacement, char *hidden)
{
    const char *slash = strrchr(replacement->output, '/');
    size_t folder_length = slash != NULL ? (size_t)(slash - replacement->output) + 1 : 0;
    char *letters = hidden + folder_length + sizeof TEMPORARY_NAME - 7;
    int linked = 0;

    memcpy(hidden, replacement->output, folder_length);
    memcpy(hidden + folder_length, TEMPORARY_NAME, sizeof TEMPORARY_NAME);
    for (int tries = 0; !linked && tries < HIDDEN_NAME_TRIES; tries++) {
        random_letters(letters);
        linked = link_unnamed(replacement, hidden);
        if (!linked && errno != EEXIST)
            return 0;
    }
    if (linked && !posix_register_temporary(hidden)) {
        unlink(hidden);
        errno = EMFILE;
        return 0;
    }
    return linked;
}

/* Copies all of from into to, both open. */
static int copy_descriptor(int from, int to)
{
    char *block = (char *)malloc(POSIX_COPY_BLOCK_SIZE);
    off_t at = 0;
    int ok = block != NULL;

    while (ok) {
        ssize_t got = pread(from, block, POSIX_COPY_BLOCK_SIZE, at);
        ssize_t put = 0;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t written = 0; ok && written < got; written += put) {
            put = pwrite(to, block + written, (size_t)(got - written), at + written);
            if (put < 0 && errno == EINTR)
                put = 0;
            else if (put <= 0)
                ok = 0;
        }
        at += got;
    }
    {
        int error = errno;
        free(block);
        errno = error;
    }
    return ok;
}

/* For a file system that makes unnamed files but cannot link them (a FUSE
 * one that has O_TMPFILE without hard links): the written file is copied
 * into a named temporary file beside the output, which the record then
 * holds instead, so that the commit goes on the named way and the job's
 * work is not lost. */
static int name_by_copy(platform_replacement *replacement)
{
    const char *slash = strrchr(replacement->output, '/');
    size_t folder_length = slash != NULL ? (size_t)(slash - replacement->output) + 1 : 0;
    platform_replacement named = *replacement;
    int fd = -1;
    int ok = 0;

    named.posix.unnamed = 0;
    if (!make_named(replacement->output, folder_length, &named))
        return 0;
    fd = open(named.path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    ok = fd >= 0 && copy_descriptor(replacement->posix.fd, fd);
    if (fd >= 0)
        close(fd);
    if (!ok) {
        named.posix.old_acl = NULL;
        platform_roll_back_replacement(&named);
        return 0;
    }
    forget_unnamed(replacement);
    memcpy(replacement->path, named.path, sizeof replacement->path);
    return 1;
}

/* Notes why a commit failed, from errno: a free name that a file took
 * meanwhile is told in words of its own, anything else by the failing
 * call's reason. */
static void note_commit_failure(platform_replacement *replacement)
{
    if (errno == EEXIST && !replacement->may_replace) {
        replacement->appeared = 1;
        posix_note_own_words(APPEARED_WORDS, replacement->output);
    } else {
        posix_note_failure(replacement->output);
    }
}

/* Gives the unnamed file its name: linkat onto the free name, or onto a
 * hidden name and rename over the old file. 1 when that is done or has
 * failed, with *ok telling which; 0 when the file system links no files
 * and the file now has a named copy for the named way. */
static int commit_unnamed(platform_replacement *replacement, int *ok)
{
    char hidden[PLATFORM_REPLACEMENT_PATH_SIZE];
    sigset_t old_mask;
    int error = 0;

    posix_block_interrupts(&old_mask);
    if (!replacement->may_replace) {
        *ok = link_unnamed(replacement, replacement->output);
    } else {
        *ok = link_hidden(replacement, hidden);
        if (*ok) {
            *ok = rename(hidden, replacement->output) == 0;
            error = errno;
            if (!*ok)
                unlink(hidden);
            posix_unregister_temporary(hidden);
            errno = error;
        }
    }
    if (!*ok && no_hard_links_here(errno)) {
        posix_restore_interrupts(&old_mask);
        if (name_by_copy(replacement))
            return 0;
        posix_note_failure(replacement->output);
        return 1;
    }
    if (*ok)
        forget_unnamed(replacement);
    else
        note_commit_failure(replacement);
    posix_restore_interrupts(&old_mask);
    return 1;
}

int platform_commit_replacement(platform_replacement *replacement)
{
    sigset_t old_mask;
    int ok = 0;

    if (replacement->path[0] == '\0')
        return 0;
    if (replacement->posix.unnamed) {
        if (!set_final_attributes(replacement, replacement->posix.fd))
            return 0;
        if (commit_unnamed(replacement, &ok)) {
            if (ok)
                release_old_acl(replacement);
            return ok;
        }
    }
    if (!set_final_mode(replacement))
        return 0;
    posix_block_interrupts(&old_mask);
    ok = replacement->may_replace ? rename(replacement->path, replacement->output) == 0
                                  : rename_to_free_name(replacement->path, replacement->output);
    if (ok) {
        posix_unregister_temporary(replacement->path);
        replacement->path[0] = '\0';
    } else {
        note_commit_failure(replacement);
    }
    posix_restore_interrupts(&old_mask);
    if (ok)
        release_old_acl(replacement);
    return ok;
}

void platform_roll_back_replacement(platform_replacement *replacement)
{
    sigset_t old_mask;
    int saved = errno;

    release_old_acl(replacement);
    if (replacement->path[0] == '\0')
        return;
    if (replacement->posix.unnamed) {
        forget_unnamed(replacement);
        errno = saved;
        return;
    }
    posix_block_interrupts(&old_mask);
    unlink(replacement->path);
    posix_unregister_temporary(replacement->path);
    posix_restore_interrupts(&old_mask);
    replacement->path[0] = '\0';
    errno = saved;
}
