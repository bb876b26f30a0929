/* POSIX stand-in for the Windows file calls of platform.h. Share modes are
 * imitated with flock(): shared readers take LOCK_SH, exclusive writers and
 * creators LOCK_EX, never waiting. These locks are advisory: they keep out
 * only programs that take them too (every open through this seam does), not
 * arbitrary other programs. Access hints have no counterpart and are dropped;
 * directories are refused as Windows refuses them without backup semantics.
 * Permissions are the system's: run as root, a read-only file can be
 * replaced, which Windows refuses. A file opened for writing is never
 * reached through a symbolic link: the created file replaces a link of its
 * name, and opening an existing file for update refuses a link, so the file
 * a link points to keeps its bytes and its mode. */
#include "platform/platform.h"
#include "platform/posix/failure_note.h"
#include "platform/posix/fault_points.h"
#include "platform/posix/unnamed_temporary.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/* Opens path with flags and takes the lock; refuses anything not a plain
 * file. The open never waits: a FIFO without a writer would hold a plain
 * open for ever, and O_NONBLOCK changes nothing for the regular files that
 * are kept. On failure *file stays PLATFORM_NO_FILE. */
static int open_locked(const char *path, int flags, int lock, platform_file *file)
{
    int fd = -1;
    int ok = 0;
    struct stat info;

    *file = PLATFORM_NO_FILE;
    if (path == NULL)
        goto done;
    do {
        fd = open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        posix_note_failure(path);
        goto done;
    }
    if (fstat(fd, &info) != 0) {
        posix_note_failure(path);
        goto done;
    }
    if (S_ISDIR(info.st_mode)) {
        posix_note_refusal(EISDIR, path);
        goto done;
    }
    if (!S_ISREG(info.st_mode))
        goto done;
    if (flock(fd, lock | LOCK_NB) != 0) {
        posix_note_failure(path);
        goto done;
    }
    ok = 1;
done:
    if (ok)
        *file = (platform_file)fd;
    else if (fd >= 0)
        close(fd);
    return ok;
}

int platform_open_shared_read(const char *path, platform_file *file)
{
    return open_locked(path, O_RDONLY, LOCK_SH, file);
}

int platform_open_exclusive_update(const char *path, platform_file *file)
{
    /* A replacement's unnamed file is reached through the kernel's link. */
    return open_locked(path, posix_is_unnamed_temporary(path) ? O_RDWR : O_RDWR | O_NOFOLLOW,
                       LOCK_EX, file);
}

int platform_create_exclusive(const char *path, platform_file *file)
{
    struct stat info;
    platform_file opened = PLATFORM_NO_FILE;
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW;
    int ok = 0;

    /* A link of this name goes and a new file takes its place; O_EXCL then
     * refuses whatever else appeared there meanwhile. Any other name is
     * opened without following a link, should one appear. */
    if (posix_is_unnamed_temporary(path)) {
        /* A replacement's unnamed file, reached through the kernel's link. */
        flags = O_WRONLY;
    } else if (path != NULL && lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        if (unlink(path) != 0) {
            posix_note_failure(path);
            goto done;
        }
        flags |= O_EXCL;
    }
    /* Lock first, truncate after: a file that another holder has locked must
     * be refused with its contents intact. */
    if (!open_locked(path, flags, LOCK_EX, &opened))
        goto done;
    if (ftruncate((int)opened, 0) != 0) {
        posix_note_failure(path);
        goto done;
    }
    ok = 1;
done:
    if (!ok) {
        platform_close(opened);
        opened = PLATFORM_NO_FILE;
    }
    *file = opened;
    return ok;
}

int platform_read(platform_file file, void *buffer, uint32_t size, uint32_t *done)
{
    uint32_t total = 0;
    int ok = 1;

    /* ReadFile on a disk file delivers everything up to the end; read() may
     * deliver less, so keep reading until the size or the end is reached. */
    if (posix_fault_read())
        ok = 0;
    while (ok && total < size) {
        ssize_t got = read((int)file, (uint8_t *)buffer + total, size - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            posix_note_failure(NULL);
            ok = 0;
        } else if (got == 0) {
            break;
        } else {
            total += (uint32_t)got;
        }
    }
    *done = ok ? total : 0;
    return ok;
}

int platform_write(platform_file file, const void *data, uint32_t size, uint32_t *done)
{
    uint32_t allowed = size;
    uint32_t total = 0;
    int ok = 1;

    if (posix_fault_write(&allowed, size))
        ok = 0;
    while (ok && total < allowed) {
        ssize_t put = write((int)file, (const uint8_t *)data + total, allowed - total);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            posix_note_failure(NULL);
            ok = 0;
        } else {
            total += (uint32_t)put;
        }
    }
    *done = total;
    return ok;
}

int platform_seek(platform_file file, uint32_t offset)
{
    int ok = 0;

    if (!posix_fault_seek()) {
        ok = lseek((int)file, (off_t)offset, SEEK_SET) == (off_t)offset;
        if (!ok)
            posix_note_failure(NULL);
    }
    return ok;
}

int platform_set_end(platform_file file)
{
    off_t position = -1;
    int ok = 0;

    if (!posix_fault_set_end())
        position = lseek((int)file, 0, SEEK_CUR);
    ok = position >= 0 && ftruncate((int)file, position) == 0;
    if (!ok)
        posix_note_failure(NULL);
    return ok;
}

int platform_file_size(platform_file file, uint64_t *size)
{
    struct stat info;
    int ok = fstat((int)file, &info) == 0;

    if (!ok)
        posix_note_failure(NULL);
    *size = ok ? (uint64_t)info.st_size : 0;
    return ok;
}

void platform_close(platform_file file)
{
    if (file != PLATFORM_NO_FILE)
        close((int)file);
}
