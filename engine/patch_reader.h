/* Reading a patch strictly forward, field by field, through one buffer:
 * opening it (open_patch), the general reader of its items
 * (read_patch_item), and the helpers through which every reader, the
 * applier's fast paths included, reads a record's head and tells the end
 * marker from a record.
 *
 * Between calls:
 *   - next <= filled <= PATCH_READ_BUFFER_SIZE; buffer[0, filled) holds the
 *     patch's bytes from offset `base` in the file on, and buffer[next,
 *     filled) those not yet handed out;
 *   - base + next (patch_position) counts every byte handed out since the
 *     start of the file: the read position that the format's end-marker
 *     rule and the progress measure speak of;
 *   - a failed read, or one that finds the end of the file, ends the patch
 *     there: the field that needed more bytes is not handed out, and the
 *     read position counts the bytes of it that were. */
#ifndef TAVRIX_PATCH_READER_H
#define TAVRIX_PATCH_READER_H

#include <stdint.h>
#include <string.h>

#include "engine/ips_format.h"
#include "platform/platform.h"
#include "texts/texts.h"

#define PATCH_READ_BUFFER_SIZE (64u * 1024u)

struct patch_reader {
    platform_file file; /* PLATFORM_NO_FILE until open_patch opens it */
    uint32_t length;    /* the patch's length, once open_patch has taken it */
    uint8_t *buffer;    /* PATCH_READ_BUFFER_SIZE bytes, owned by the caller */
    uint32_t filled;
    uint32_t next;
    uint32_t base;
};

/* A reader before open_patch: reading into buffer, no file, nothing read. */
static inline patch_reader new_patch_reader(uint8_t *buffer)
{
    patch_reader in = {};

    in.file = PLATFORM_NO_FILE;
    in.buffer = buffer;
    return in;
}

/* Why a patch could not be read: the reason, and the file that its message
 * names (the patch, or null for a reason that names no file). */
struct patch_failure {
    enum text_role reason;
    const char *path;
};

/* The engine takes no file of 4 GiB or more. The length of an open file:
 * 1 with *length set, or 0 with *reason TEXT_COULD_NOT_GET_FILE_SIZE or
 * TEXT_FILE_LARGER_THAN_4GB and *length left as it was. */
int get_file_length(platform_file file, uint32_t *length, enum text_role *reason);

/* Opens the patch at path (others may read it, not write) into in, a
 * new_patch_reader, takes its length and reads its header through the
 * buffer. 1 when the header is "PATCH": the read position is then just
 * after it. Otherwise 0 with *failure set: TEXT_COULD_NOT_BE_OPENED or
 * TEXT_ENGINE_NOT_AN_IPS_FILE with the patch's path, or one of
 * get_file_length's reasons. in->length is set once taken, in->file once
 * opened; the caller closes in->file in every case. */
int open_patch(const char *path, patch_reader *in, patch_failure *failure);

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

/* The format's end-marker rule: 3 bytes that spell "EOF" are the end marker
 * when the patch holds 0 or 3 more bytes after them (3: the truncation
 * size), else a record's offset. left: the bytes after those 3. */
static inline int is_end_marker(uint32_t offset, uint32_t left)
{
    return offset == EOF_AS_OFFSET && (left == 0 || left == IPS_END_SIZE);
}

/* A record's head as the patch holds it from its offset on: the offset (3
 * bytes), the size field (2) and, for a run-length record (size 0), the
 * count (2) and the value (1); a plain record's data follows its size
 * field. Each helper below reads one field of it from memory that holds
 * RECORD_HEAD_SIZE bytes from head on: the read buffer, where the applier's
 * fast paths find most records, or the general reader's copy of the head. */
#define RECORD_HEAD_SIZE 8u
#define PLAIN_RECORD_HEAD_SIZE 5u

/* The offset: one 4-byte load and a byte swap, which compilers do not make
 * of get_ips_number3's three bytes. */
static inline uint32_t head_offset(const uint8_t *head)
{
    uint32_t word = 0;

    memcpy(&word, head, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    return word >> 8;
}

/* The size field: a plain record's data bytes, 0 for a run-length record. */
static inline uint32_t head_size(const uint8_t *head)
{
    return get_ips_number2(head + 3);
}

/* The size field is 1, the commonest record of dense patches: its two
 * bytes compared at once, the rest of the head left unread. */
static inline int head_is_one_byte(const uint8_t *head)
{
    static const uint8_t ONE_BYTE_SIZE[2] = {0, 1};

    return memcmp(head + 3, ONE_BYTE_SIZE, 2) == 0;
}

/* A plain record's data. */
static inline const uint8_t *head_data(const uint8_t *head)
{
    return head + PLAIN_RECORD_HEAD_SIZE;
}

/* A run-length record's count and value. */
static inline uint32_t head_count(const uint8_t *head)
{
    return get_ips_number2(head + 5);
}

static inline uint8_t head_value(const uint8_t *head)
{
    return head[7];
}

/* The bytes that a record with this size field takes in the patch. */
static inline uint32_t record_bytes(uint32_t size)
{
    return size != 0 ? PLAIN_RECORD_HEAD_SIZE + size : RECORD_HEAD_SIZE;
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

/* The general reader: the next item after the header, by the end-marker
 * rule. room holds at least MAX_IPS_CHUNK bytes, for a record that the
 * buffer cuts. Returns 0 when the patch ends first (no end marker: "EOF
 * not found."); the item is then not handed out but for its start, and
 * patch_position tells where reading stopped. The applier takes what lies
 * in its buffer by fast paths of its own and the rest through this. */
int read_patch_item(patch_reader *in, uint8_t *room, patch_item *item);

/* read_patch_item in its two steps, for a caller that acts in between, as
 * the applier does where a record's offset has been read. read_item_offset
 * reads the item's first 3 bytes: the end marker (kind PATCH_END, with
 * has_truncation when 3 bytes follow), or a record's offset (its kind
 * then known once read_item_rest has read its size field). read_item_rest
 * reads the rest: the truncation size, or the record's size field and what
 * follows it. Each returns 0 when the patch ends first. */
int read_item_offset(patch_reader *in, patch_item *item);
int read_item_rest(patch_reader *in, uint8_t *room, patch_item *item);

#endif
