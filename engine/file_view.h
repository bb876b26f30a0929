/* Read-only views of the input files of patch creation. A view holds the
 * file's head mapped contiguously: all of it for files up to
 * FILE_VIEW_HEAD_SIZE bytes, that many bytes otherwise. Beyond the head the
 * caller maps windows of the mapping, or reads the file through its handle
 * (ips_create.cpp says why). */
#ifndef TAVRIX_FILE_VIEW_H
#define TAVRIX_FILE_VIEW_H

#include <stdint.h>

#include "platform/platform.h"

/* The head: the first multiple of PLATFORM_VIEW_ALIGNMENT above IPS_REACH
 * (ips_format.h). */
#define FILE_VIEW_HEAD_SIZE 0x1010000u

/* The windows that the caller maps beyond the head, one at a time from
 * FILE_VIEW_HEAD_SIZE on: a multiple of PLATFORM_VIEW_ALIGNMENT and of the
 * 2 MiB pieces in which a system may map cached file data, so that every
 * window starts at the same place within such a piece as the first.
 * Smaller windows cost markedly more per byte in mapping and unmapping. */
#define FILE_VIEW_WINDOW_SIZE 0x2000000u

struct file_view {
    const uint8_t *data;             /* the head; null when empty or not open */
    uint32_t size;                   /* the file's length; 0 when not open */
    platform_file file_handle;       /* PLATFORM_NO_FILE when not open */
    platform_mapping mapping_handle; /* null when empty or not open */
    uint32_t mapped;                 /* bytes of the head: min(size, FILE_VIEW_HEAD_SIZE) */
};

/* A view that holds nothing: no file, no mapping, no head. */
static inline file_view empty_file_view(void)
{
    file_view view = {};

    view.file_handle = PLATFORM_NO_FILE;
    return view;
}

/* Opens path for reading (others may read, not write), refuses a length of
 * 4 GiB or more, maps the head. Fills view in every case: empty after a
 * failure. An empty file holds its handle but no mapping and no view. */
int open_file_view(const char *path, file_view *view);

/* Releases all that view holds and leaves it empty; an empty view is left
 * as it is. */
void close_file_view(file_view *view);

#endif
