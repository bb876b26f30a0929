/* POSIX stand-in for the path and file calls of platform.h (characters,
 * single bytes, are in characters.cpp). Comparison is byte-wise like
 * strcmp, and the separator is the slash. The copy, attribute and delete
 * calls imitate the Windows rules that matter to the operations: a file
 * without owner write permission stands for a read-only file, which cannot
 * be copied over or deleted; a file locked by another open (the flock()
 * share modes of files.cpp) cannot be copied, copied over or deleted; a
 * copy gets the source's permission bits less the umask and the set-id
 * bits, as cp gives them, and leaves no partial target behind when it
 * fails. A target that is a symbolic link is never written
 * through: the copy replaces the link, and neither the copy nor the
 * attribute call changes the file the link points to. Ownership, ACLs and
 * the timestamps that CopyFileA keeps are not imitated. */
#include "platform/platform.h"
#include "platform/path_separator.h"
#include "platform/posix/failure_note.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

extern const char PLATFORM_PATH_SEPARATOR = '/';

int platform_compare_strings(const char *a, const char *b)
{
    int difference = strcmp(a, b);

    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

int platform_path_exists(const char *path)
{
    struct stat info;

    return path != NULL && stat(path, &info) == 0;
}

int platform_same_file(const char *a, const char *b)
{
    struct stat first;
    struct stat second;

    return a != NULL && b != NULL && stat(a, &first) == 0 && stat(b, &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

/* Writes all of size bytes, going on after short writes. */
static int write_all(int fd, const char *data, ssize_t size)
{
    int ok = 1;

    while (ok && size > 0) {
        ssize_t put = write(fd, data, (size_t)size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            ok = 0;
        } else {
            data += put;
            size -= put;
        }
    }
    return ok;
}

/* The umask, which only umask() itself tells. */
static mode_t new_file_mask(void)
{
    mode_t mask = umask(0);

    umask(mask);
    return mask;
}

int platform_copy_file(const char *from, const char *to, platform_copy_progress progress,
                       void *context)
{
    char block[65536];
    uint64_t copied = 0;
    struct stat source_info;
    struct stat target_info;
    int target_flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    int source = -1;
    int target = -1;
    int target_touched = 0;
    const char *failing = from; /* the path a failure is about */
    int ok = 0;

    /* O_NONBLOCK: a FIFO, refused below, must not hold the open for ever. */
    source = open(from, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0 || fstat(source, &source_info) != 0)
        goto done;
    if (!S_ISREG(source_info.st_mode)) {
        errno = S_ISDIR(source_info.st_mode) ? EISDIR : 0;
        goto done;
    }
    /* Others may go on reading the source, as with the Windows copy. */
    if (flock(source, LOCK_SH | LOCK_NB) != 0)
        goto done;
    failing = to;
    /* A read-only target is refused, as CopyFileA refuses it; a target that
     * is the source itself too, which truncating would destroy. A link is
     * not the file it points to: the link goes, and O_EXCL refuses whatever
     * else appeared under its name meanwhile. */
    if (lstat(to, &target_info) == 0) {
        if (S_ISLNK(target_info.st_mode)) {
            if (unlink(to) != 0)
                goto done;
            target_flags |= O_EXCL;
        } else if (!S_ISREG(target_info.st_mode) || !(target_info.st_mode & S_IWUSR)) {
            errno = S_ISDIR(target_info.st_mode) ? EISDIR : EACCES;
            goto done;
        } else if (target_info.st_dev == source_info.st_dev &&
                   target_info.st_ino == source_info.st_ino) {
            errno = 0;
            goto done;
        }
    }
    target = open(to, target_flags, 0600);
    if (target < 0)
        goto done;
    /* Lock before truncating: a target held by another holder keeps its data. */
    if (flock(target, LOCK_EX | LOCK_NB) != 0)
        goto done;
    target_touched = 1;
    if (ftruncate(target, 0) != 0)
        goto done;
    for (;;) {
        ssize_t got = read(source, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failing = from;
            goto done;
        }
        if (got == 0)
            break;
        if (!write_all(target, block, got))
            goto done;
        copied += (uint64_t)got;
        if (progress != NULL && !progress(copied, (uint64_t)source_info.st_size, context)) {
            errno = ECANCELED;
            goto done;
        }
    }
    /* An empty file is told once too: the copy has ended. */
    if (progress != NULL && copied == 0 && !progress(0, 0, context)) {
        errno = ECANCELED;
        goto done;
    }
    /* The copy is a new file: the source's permission bits as the umask
     * lets a new file have them, without the set-id and sticky bits, as cp
     * gives them. */
    if (fchmod(target, source_info.st_mode & 0777 & ~new_file_mask()) != 0)
        goto done;
    ok = 1;
done:
    /* Noted before the clean-up below can change errno. */
    if (!ok)
        posix_note_failure(failing);
    if (target >= 0)
        close(target);
    if (source >= 0)
        close(source);
    if (!ok && target_touched)
        unlink(to);
    return ok;
}

int platform_set_normal_attributes(const char *path)
{
    struct stat info;

    /* A link has no attributes of its own here; those of the file it points
     * to are not this path's to change. */
    return lstat(path, &info) == 0 && !S_ISLNK(info.st_mode) &&
           chmod(path, (info.st_mode & 07777) | S_IWUSR) == 0;
}

int platform_delete_file(const char *path)
{
    struct stat info;
    int fd = -1;
    int ok = 0;

    /* DeleteFileA deletes neither folders nor read-only files, nor a file
     * that someone holds open without sharing it. */
    if (lstat(path, &info) != 0 || S_ISDIR(info.st_mode))
        goto done;
    if (!S_ISLNK(info.st_mode)) {
        if (!(info.st_mode & S_IWUSR))
            goto done;
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0)
            goto done;
    }
    ok = unlink(path) == 0;
done:
    if (fd >= 0)
        close(fd);
    return ok;
}
