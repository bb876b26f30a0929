/* Buffered appending to a patch file. The encoder emits many small fields;
 * gathering them into one buffer before the platform write changes nothing
 * in the bytes written. A failed platform write is remembered: every later
 * call fails, and patch_writer_flush reports it, so no failure is lost.
 *
 * Each platform write looks at the stop request first (job_stop.h): a
 * dense patch is three times the size of the stretch it covers, so the
 * creation's own looks by compared position would let megabytes be
 * written between two of them. A requested stop fails the writer as a
 * failed write would, with stopped set. */
#ifndef TAVRIX_PATCH_WRITER_H
#define TAVRIX_PATCH_WRITER_H

#include <stdint.h>

#include "platform/platform.h"

/* Large enough that dense patches reach the platform in few writes, small
 * enough to stay well inside the engine's memory budget. */
#define PATCH_WRITER_BUFFER_SIZE (256u * 1024u)

struct patch_writer {
    platform_file file;
    uint8_t *buffer;   /* PATCH_WRITER_BUFFER_SIZE bytes and PATCH_WRITER_SMALL of
                          slack, or null */
    uint32_t used;
    int failed;
    int stopped; /* the failure is a requested stop */
};

/* Starts a writer over an open file and allocates its buffer. It cannot
 * fail: without a buffer every write goes straight to the platform, which
 * writes the same bytes, only in more calls. */
void patch_writer_open(patch_writer *out, platform_file file);
/* Appends size bytes; 0 when this or an earlier write failed. */
int patch_writer_write(patch_writer *out, const void *data, uint32_t size);

/* Appends the first size bytes (at most PATCH_WRITER_SMALL) of a word
 * whose byte i is bits 8i to 8i+7, as patch_writer_write would append them
 * from memory; 0 when this or an earlier write failed. For records and
 * fields put together from numbers (ips_format.h), most of them short. */
#define PATCH_WRITER_SMALL 8u
/* Its general path, beside the fast one below: any byte order, no buffer,
 * or a buffer too full. */
int patch_writer_write_word_slowly(patch_writer *out, uint64_t bytes, uint32_t size);
static inline int patch_writer_write_word(patch_writer *out, uint64_t bytes, uint32_t size)
{
    int ok;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    /* The word's bytes lie in memory in file order; the buffer's slack takes
     * all eight. */
    if (!out->failed && out->buffer != NULL && size <= PATCH_WRITER_BUFFER_SIZE - out->used) {
        __builtin_memcpy(out->buffer + out->used, &bytes, PATCH_WRITER_SMALL);
        out->used += size;
        ok = 1;
    } else
#endif
    {
        ok = patch_writer_write_word_slowly(out, bytes, size);
    }
    return ok;
}

/* Hands everything gathered to the platform; 0 when any write failed. */
int patch_writer_flush(patch_writer *out);
/* Flushes, then lends the writer's buffer to the caller until its next
 * write: *room receives it (null when the writer has none) and *size its
 * size. 0 when this or an earlier write failed. */
int patch_writer_lend(patch_writer *out, uint8_t **room, uint32_t *size);
/* Flushes what is left and frees the buffer; does not close the file. */
void patch_writer_close(patch_writer *out);

#endif
