/* Reading a patch strictly forward, field by field, through one buffer.
 *
 * Between calls:
 *   - next <= filled <= PATCH_READ_BUFFER_SIZE; buffer[0, filled) holds the
 *     patch's bytes from offset `base` in the file on, and buffer[next,
 *     filled) those not yet handed out;
 *   - base + next (patch_position) counts every byte handed out since the
 *     start of the file: the read position that the format's end-marker
 *     rule and the progress measure speak of;
 *   - a failed read, or one that finds the end of the file, ends the patch
 *     there: the field that needed more bytes is not handed out. */
#ifndef TAVRIX_PATCH_READER_H
#define TAVRIX_PATCH_READER_H

#include <stdint.h>

#include "platform/platform.h"

#define PATCH_READ_BUFFER_SIZE (64u * 1024u)

struct patch_reader {
    platform_file file;
    uint8_t *buffer; /* PATCH_READ_BUFFER_SIZE bytes, owned by the caller */
    uint32_t filled;
    uint32_t next;
    uint32_t base;
};

/* The read position: the bytes handed out so far. */
static inline uint32_t patch_position(const patch_reader *in)
{
    return in->base + in->next;
}

/* take_patch for a field that does not lie wholly in the buffer. */
const uint8_t *take_patch_slowly(patch_reader *in, uint32_t size, uint8_t *room);

/* The next size bytes of the patch, or null when it ends first. Where they
 * lie wholly in the buffer, which holds nearly every field and record, the
 * result points at them there; otherwise they are gathered into `room` (at
 * least size bytes), which is returned. Valid until the next call. */
static inline const uint8_t *take_patch(patch_reader *in, uint32_t size, uint8_t *room)
{
    const uint8_t *field = in->buffer + in->next;

    if (in->filled - in->next >= size)
        in->next += size;
    else
        field = take_patch_slowly(in, size, room);
    return field;
}

#endif
