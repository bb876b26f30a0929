/* Opening and closing the read-only views of patch creation. */
#include "engine/file_view.h"

int open_file_view(const char *path, file_view *view)
{
    file_view opened = empty_file_view();
    uint64_t length = 0;
    int ok = 0;

    if (platform_open_shared_read(path, &opened.file_handle) &&
        platform_file_size(opened.file_handle, &length) && (length >> 32) == 0) {
        opened.size = (uint32_t)length;
        opened.mapped = opened.size < FILE_VIEW_HEAD_SIZE ? opened.size : FILE_VIEW_HEAD_SIZE;
        ok = opened.size == 0 ||
             (platform_map_file(opened.file_handle, &opened.mapping_handle) &&
              platform_map_view(opened.mapping_handle, 0, opened.mapped, &opened.data));
    }
    if (!ok)
        close_file_view(&opened);
    *view = opened;
    return ok;
}

void close_file_view(file_view *view)
{
    platform_unmap_view(view->data, view->mapped);
    platform_close_mapping(view->mapping_handle);
    platform_close(view->file_handle);
    *view = empty_file_view();
}
