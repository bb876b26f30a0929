/* Buffered appending to a patch file (see patch_writer.h). */
#include "engine/patch_writer.h"

#include <string.h>

#include "engine/job_stop.h"

/* Hands the gathered bytes to the platform; a short write is a failure, and
 * so is a requested stop, found before the write. */
static int write_through(patch_writer *out, const void *data, uint32_t size)
{
    uint32_t done = 0;

    if (job_stop_requested()) {
        out->failed = 1;
        out->stopped = 1;
    } else if (!platform_write(out->file, data, size, &done) || done != size) {
        out->failed = 1;
    }
    return !out->failed;
}

void patch_writer_open(patch_writer *out, platform_file file)
{
    out->file = file;
    /* The slack lets a small write copy a whole block at the buffer's end. */
    out->buffer = (uint8_t *)platform_alloc(PATCH_WRITER_BUFFER_SIZE + PATCH_WRITER_SMALL);
    out->used = 0;
    out->failed = 0;
    out->stopped = 0;
}

int patch_writer_write(patch_writer *out, const void *data, uint32_t size)
{
    if (out->failed)
        return 0;
    if (out->buffer != NULL && size <= PATCH_WRITER_BUFFER_SIZE - out->used) {
        /* The common case: room in the buffer. */
        memcpy(out->buffer + out->used, data, size);
        out->used += size;
    } else if (out->buffer == NULL || size >= PATCH_WRITER_BUFFER_SIZE) {
        if (patch_writer_flush(out))
            write_through(out, data, size);
    } else {
        if (size > PATCH_WRITER_BUFFER_SIZE - out->used)
            patch_writer_flush(out);
        if (!out->failed) {
            memcpy(out->buffer + out->used, data, size);
            out->used += size;
        }
    }
    return !out->failed;
}

/* The general path of patch_writer_write_word: any byte order, no buffer,
 * or a buffer too full. */
int patch_writer_write_word_slowly(patch_writer *out, uint64_t bytes, uint32_t size)
{
    uint8_t block[PATCH_WRITER_SMALL];
    uint32_t i;

    for (i = 0; i < PATCH_WRITER_SMALL; i++)
        block[i] = (uint8_t)(bytes >> (8 * i));
    return patch_writer_write(out, block, size);
}

int patch_writer_flush(patch_writer *out)
{
    if (!out->failed && out->used > 0)
        write_through(out, out->buffer, out->used);
    out->used = 0;
    return !out->failed;
}

int patch_writer_lend(patch_writer *out, uint8_t **room, uint32_t *size)
{
    int ok = patch_writer_flush(out);

    *room = out->buffer;
    *size = out->buffer != NULL ? PATCH_WRITER_BUFFER_SIZE : 0;
    return ok;
}

void patch_writer_close(patch_writer *out)
{
    patch_writer_flush(out);
    platform_free(out->buffer);
    out->buffer = NULL;
}
