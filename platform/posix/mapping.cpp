/* POSIX stand-in for read-only file mappings: a "mapping" is a duplicate of
 * the file's descriptor (so it outlives the file handle, as a Windows section
 * does), and views are mmap() of it. It does not promise SEC_COMMIT's
 * up-front reservation of the whole file, nor Windows' refusal to cut a
 * mapped file: a program that ignores the advisory locks and cuts it makes
 * a later access to the lost part fault (SIGBUS), which every view is
 * watched for: the job then ends as interrupts.h says, not as a crash. */
#include "platform/platform.h"
#include "platform/posix/fault_points.h"
#include "platform/posix/interrupts.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

struct posix_mapping {
    int fd;
};

int platform_map_file(platform_file file, platform_mapping *mapping)
{
    posix_mapping *made = NULL;
    struct stat info;
    int fd = -1;
    int ok = 0;

    *mapping = NULL;
    if (file == PLATFORM_NO_FILE || fstat((int)file, &info) != 0 || info.st_size == 0)
        goto done;
    fd = dup((int)file);
    if (fd < 0)
        goto done;
    made = (posix_mapping *)malloc(sizeof *made);
    if (made == NULL)
        goto done;
    made->fd = fd;
    ok = 1;
done:
    if (ok) {
        *mapping = made;
    } else if (fd >= 0) {
        close(fd);
    }
    return ok;
}

int platform_map_view(platform_mapping mapping, uint64_t offset, uint32_t length,
                      const uint8_t **view)
{
    void *address = MAP_FAILED;

    /* The kernel itself places a view of 2 MiB or more where its large
     * page-cache pieces can be mapped whole. */
    if (mapping != NULL && length != 0 && offset % PLATFORM_VIEW_ALIGNMENT == 0 &&
        !posix_fault_map_view())
        address = mmap(NULL, length, PROT_READ, MAP_SHARED, ((posix_mapping *)mapping)->fd,
                       (off_t)offset);
    *view = address == MAP_FAILED ? NULL : (const uint8_t *)address;
    if (*view != NULL)
        posix_watch_view(*view, length);
    return *view != NULL;
}

void platform_unmap_view(const uint8_t *view, uint32_t length)
{
    if (view != NULL) {
        posix_forget_view(view);
        munmap((void *)view, length);
    }
}

void platform_close_mapping(platform_mapping mapping)
{
    if (mapping != NULL) {
        close(((posix_mapping *)mapping)->fd);
        free(mapping);
    }
}
