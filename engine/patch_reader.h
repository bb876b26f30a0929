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

/* One item of a patch after its header, as read_patch_item hands it out. */
enum patch_item_kind {
    PATCH_PLAIN_RECORD, /* length bytes of data at offset */
    PATCH_RUN_RECORD,   /* length times value at offset; length may be 0 */
    PATCH_END           /* the end marker, with the truncation size if any */
};

struct patch_item {
    enum patch_item_kind kind;
    uint32_t start;       /* read position of its first byte */
    uint32_t offset;      /* a record's offset in the target */
    uint32_t length;      /* a plain record's size, a run-length record's count */
    uint8_t value;        /* a run-length record's byte */
    const uint8_t *data;  /* a plain record's bytes, valid until the next call */
    int has_truncation;   /* the end marker: 3 bytes followed it */
    uint32_t truncation;  /* the end marker: the truncation size */
};

/* The next item after the header, read by the format's own rule: 3 bytes
 * that spell "EOF" are the end marker when 0 or 3 bytes of the patch's
 * patch_length follow them, else a record's offset. room holds at least
 * MAX_IPS_CHUNK bytes, for a record that the buffer cuts. Returns 0 when
 * the patch ends first (no end marker: "EOF not found."); the item is then
 * not handed out, and patch_position tells where reading stopped. The
 * applier reads the same fields in the same order inline, interleaved with
 * its writes and progress (ips_apply.cpp). */
int read_patch_item(patch_reader *in, uint32_t patch_length, uint8_t *room, patch_item *item);

#endif
