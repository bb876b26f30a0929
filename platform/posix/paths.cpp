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
 * attribute call changes the file the link points to. A source that
 * changes while it is copied fails the copy (copy_file.h). Ownership, ACLs
 * and the timestamps that CopyFileA keeps are not imitated. */
#include "platform/platform.h"
#include "platform/path_separator.h"
#include "platform/posix/copy_file.h"
#include "platform/posix/current_umask.h"
#include "platform/posix/failure_note.h"
#include "platform/posix/fault_points.h"
#include "platform/posix/unnamed_temporary.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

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

/* Steps of the copy: the kernel's copy takes COPY_RANGE_STEP bytes per
 * call, the loop that stands in for it POSIX_COPY_BLOCK_SIZE bytes per read, so
 * that a caller who follows the copy hears of it every few MiB at most.
 * With nobody to tell, the kernel takes up to COPY_RANGE_WHOLE at once, as
 * cp asks it to: a gigabyte copied in one call took some 5 % less time
 * than in steps of 4 MiB. */
#define COPY_RANGE_STEP (4u * 1024u * 1024u)
#define COPY_RANGE_WHOLE (1024u * 1024u * 1024u)

/* 1 when copy_file_range refused the pair of files rather than failed on
 * them: the kernel has no such call, or this file system (or this pair of
 * file systems) does not take it. The loop of reads and writes does what
 * it would have done. */
static int copy_range_refused(int error)
{
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP ||
           error == EBADF || error == EPERM || error == ETXTBSY;
}

/* Tells the caller how far the copy has got; 0, with errno set, when it
 * asked to stop. */
static int tell_progress(platform_copy_progress progress, void *context, uint64_t copied,
                         uint64_t total)
{
    if (progress != NULL && !progress(copied, total, context)) {
        errno = ECANCELED;
        return 0;
    }
    return 1;
}

/* Cuts the target to nothing, unless it is empty already, as the temporary
 * file of a replacement is. ext4 writes a file that was cut to nothing and
 * then written again out to the disk when it is closed (its guard for files
 * rewritten in place), which made the copy of 1 GiB wait a quarter of a
 * second longer than cp, whose new file is never cut. */
static int empty_target(int target)
{
    struct stat info;

    return fstat(target, &info) == 0 && (info.st_size == 0 || ftruncate(target, 0) == 0);
}

/* Reserves the disk space of a copy of size bytes in the empty target before
 * the copy, on ext4 only. ext4 reserves a written page's blocks page by page
 * (delayed allocation); blocks reserved at once beforehand took a fifth off
 * the copy of 1 GiB, which came out faster than cp. On XFS it gained
 * nothing; on a file system that shares blocks (XFS with reflink, btrfs)
 * the blocks would be allocated only to be given back when the copy shares
 * the source's (twice the time of a shared copy on XFS), and where a file
 * system compresses, the reservation would take the space the compression
 * saves. The target's size stays as it is (FALLOC_FL_KEEP_SIZE): only the
 * copy's bytes make the file, whatever happens to the copy. The call may
 * fail (no room: the copy then fails as it would have; an old ext3), and
 * the copy goes on as it would have without it. */
static void reserve_space(int target, off_t size)
{
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    struct statfs file_system;
    int error = errno;

    if (size > 0 && fstatfs(target, &file_system) == 0 &&
        file_system.f_type == EXT4_SUPER_MAGIC)
        (void)fallocate(target, FALLOC_FL_KEEP_SIZE, 0, size);
    errno = error;
#else
    (void)target;
    (void)size;
#endif
}

/* Moves the source's bytes, from where it stands to its end, into the
 * target at its position, counting them in *copied. copy_file_range lets
 * the kernel do it without the bytes passing through this process, and a
 * file system that can share blocks between files (btrfs, XFS with
 * reflink) does it without copying them at all; where it is refused, a
 * loop of large reads and writes goes on from where it stopped. A copy
 * that ends early (0 from copy_file_range before the end, as some file
 * systems answer, and as a source cut short meanwhile gives) is finished
 * by the loop too, which reads to the real end; the caller holds the
 * count to the size the source had. *failing becomes from when reading
 * the source failed. */
static int copy_data(int source, int target, uint64_t total, platform_copy_progress progress,
                     void *context, uint64_t *copied, const char **failing, const char *from)
{
    uint8_t *block = NULL;
    size_t step = progress != NULL ? COPY_RANGE_STEP : COPY_RANGE_WHOLE;
    int use_range = 1;
    int ok = 0;

    while (use_range) {
        ssize_t moved = -1;
        if (posix_fault_copy_range())
            errno = EXDEV;
        else if (posix_fault_copy_range_ends())
            moved = 0;
        else
            moved = copy_file_range(source, NULL, target, NULL, step, 0);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved < 0 && !copy_range_refused(errno))
            goto done;
        if (moved <= 0) {
            use_range = 0;
        } else {
            *copied += (uint64_t)moved;
            if (!tell_progress(progress, context, *copied, total))
                goto done;
        }
    }
    block = (uint8_t *)malloc(POSIX_COPY_BLOCK_SIZE);
    if (block == NULL)
        goto done;
    for (;;) {
        ssize_t got = read(source, block, POSIX_COPY_BLOCK_SIZE);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *failing = from;
            goto done;
        }
        if (got == 0)
            break;
        if (!write_all(target, (const char *)block, got))
            goto done;
        *copied += (uint64_t)got;
        if (!tell_progress(progress, context, *copied, total))
            goto done;
    }
    ok = 1;
done:
    /* The caller notes the failure from errno, which free() must not touch. */
    {
        int error = errno;
        free(block);
        errno = error;
    }
    return ok;
}

static int same_time(const struct timespec *a, const struct timespec *b)
{
    return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
}

/* 1 when the open source is as it was when the copy began (start), and the
 * copy took exactly its size: the copy reads until the data ends, so a
 * source cut short or lengthened meanwhile gives another count, and one
 * rewritten in place a new modification or change time. */
static int source_unchanged(int source, const struct stat *start, uint64_t copied)
{
    struct stat now;

    return copied == (uint64_t)start->st_size && fstat(source, &now) == 0 &&
           now.st_size == start->st_size && same_time(&now.st_mtim, &start->st_mtim) &&
           same_time(&now.st_ctim, &start->st_ctim);
}

int platform_copy_file(const char *from, const char *to, platform_copy_progress progress,
                       void *context)
{
    int input_changed = 0;

    return posix_copy_file(from, to, progress, context, &input_changed);
}

int posix_copy_file(const char *from, const char *to, platform_copy_progress progress,
                    void *context, int *input_changed)
{
    uint64_t copied = 0;
    struct stat source_info;
    struct stat target_info;
    int target_flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    int source = -1;
    int target = -1;
    int target_touched = 0;
    const char *failing = from; /* the path a failure is about */
    int refused_without_words = 0;  /* refused, though no call failed */
    int ok = 0;

    *input_changed = 0;
    /* O_NONBLOCK: a FIFO, refused below, must not hold the open for ever. */
    source = open(from, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0 || fstat(source, &source_info) != 0)
        goto done;
    /* A folder has the system's word for it; a FIFO, device or socket is
     * refused without one, but the note still names the source. */
    if (S_ISDIR(source_info.st_mode)) {
        errno = EISDIR;
        goto done;
    }
    if (!S_ISREG(source_info.st_mode)) {
        refused_without_words = 1;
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
    if (posix_is_unnamed_temporary(to)) {
        /* A replacement's unnamed file, reached through the kernel's link. */
        target_flags = O_WRONLY | O_CLOEXEC;
    } else if (lstat(to, &target_info) == 0) {
        if (S_ISLNK(target_info.st_mode)) {
            if (unlink(to) != 0)
                goto done;
            target_flags |= O_EXCL;
        } else if (!S_ISREG(target_info.st_mode) || !(target_info.st_mode & S_IWUSR)) {
            errno = S_ISDIR(target_info.st_mode) ? EISDIR : EACCES;
            goto done;
        } else if (target_info.st_dev == source_info.st_dev &&
                   target_info.st_ino == source_info.st_ino) {
            refused_without_words = 1;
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
    if (!empty_target(target))
        goto done;
    reserve_space(target, source_info.st_size);
    if (!copy_data(source, target, (uint64_t)source_info.st_size, progress, context, &copied,
                   &failing, from))
        goto done;
    if (!source_unchanged(source, &source_info, copied)) {
        *input_changed = 1;
        goto done;
    }
    /* An empty file is told once too: the copy has ended. */
    if (progress != NULL && copied == 0 && !progress(0, 0, context)) {
        errno = ECANCELED;
        goto done;
    }
    /* The copy is a new file: the source's permission bits as the umask
     * lets a new file have them, without the set-id and sticky bits, as cp
     * gives them. */
    if (fchmod(target, source_info.st_mode & 0777 & ~posix_current_umask()) != 0)
        goto done;
    ok = 1;
done:
    /* Noted before the clean-up below can change errno. A changed source is
     * no failure of the system's: the caller tells it in its own words. */
    if (!ok && refused_without_words)
        posix_note_refusal_without_words(failing);
    else if (!ok && !*input_changed)
        posix_note_failure(failing);
    if (target >= 0)
        close(target);
    if (source >= 0)
        close(source);
    if (!ok && target_touched)
        unlink(to);
    return ok;
}

static uint64_t nanoseconds(const struct timespec *time)
{
    return (uint64_t)time->tv_sec * 1000000000u + (uint64_t)time->tv_nsec;
}

int platform_stamp_file(const char *path, platform_file_stamp *stamp)
{
    struct stat info;

    if (stat(path, &info) != 0) {
        posix_note_failure(path);
        return 0;
    }
    stamp->size = (uint64_t)info.st_size;
    stamp->write_time = nanoseconds(&info.st_mtim);
    stamp->change_time = nanoseconds(&info.st_ctim);
    stamp->regular = S_ISREG(info.st_mode);
    return 1;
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
