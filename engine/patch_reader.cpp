/* Opening and reading a patch forward (see patch_reader.h), and the probe
 * of a file's header (ips_apply.h). */
#include "engine/patch_reader.h"

#include "engine/ips_apply.h"

int read_ips_header(const char *path, int *is_ips)
{
    platform_file file = PLATFORM_NO_FILE;
    uint8_t header[IPS_HEADER_SIZE];
    uint32_t done = 0;
    // A file shorter than five bytes whose read succeeds still returns 1, with *is_ips 0: done is
    // checked apart from the read's own result, and memcmp runs only when all five bytes arrived.
    int result = platform_open_shared_read(path, &file) &&
                 platform_read(file, header, IPS_HEADER_SIZE, &done);

    *is_ips = result && done == IPS_HEADER_SIZE &&
              memcmp(header, IPS_HEADER, IPS_HEADER_SIZE) == 0;
    platform_close(file);
    return result;
}

int is_ips_file(const char *path)
{
    int is_ips = 0;

    return read_ips_header(path, &is_ips) && is_ips;
}

// Lengths must fit 32 bits: 0xFFFFFFFF is accepted, 0x100000000 refused. *length is set only on
// success and *reason only on failure, so callers initialise both.
int get_file_length(platform_file file, uint32_t *length, enum text_role *reason)
{
    uint64_t size = 0;
    int sized = platform_file_size(file, &size);
    int ok = sized && (size >> 32) == 0;

    if (!sized)
        *reason = TEXT_COULD_NOT_GET_FILE_SIZE;
    else if (!ok)
        *reason = TEXT_FILE_LARGER_THAN_4GB;
    else
        *length = (uint32_t)size;
    return ok;
}

// Leaves in->file open whatever the outcome, so closing it falls to the caller.
int open_patch(const char *path, patch_reader *in, patch_failure *failure)
{
    uint8_t room[IPS_HEADER_SIZE];
    enum text_role reason = TEXT_ROLE_COUNT;
    int opened = platform_open_shared_read(path, &in->file);
    int sized = opened && get_file_length(in->file, &in->length, &reason);
    /* The header is read through the buffer: the reader's first read then
     * fills it from the start of the file, as every later one follows. */
    const uint8_t *header = sized ? take_patch(in, IPS_HEADER_SIZE, room) : NULL;
    int ok = header != NULL && memcmp(header, IPS_HEADER, IPS_HEADER_SIZE) == 0;

    // A size failure keeps the reason from get_file_length and names no path. On success the
    // reason stays TEXT_ROLE_COUNT. A header that cannot be read in full is reported like one with
    // the wrong bytes.
    failure->reason = reason;
    failure->path = NULL;
    if (!opened) {
        failure->reason = TEXT_COULD_NOT_BE_OPENED;
        failure->path = path;
    } else if (sized && !ok) {
        failure->reason = TEXT_ENGINE_NOT_AN_IPS_FILE;
        failure->path = path;
    }
    return ok;
}

// Gathers a field that may straddle refills: with 2 bytes left in the buffer and 5 wanted, it
// copies 2, refills, then copies 3. The result is in room, which must hold size bytes, because a
// refill overwrites the buffer.
const uint8_t *take_patch_slowly(patch_reader *in, uint32_t size, uint8_t *room)
{
    uint32_t got = 0;
    int ok = 1;

    while (ok && got < size) {
        if (in->next == in->filled) {
            uint32_t done = 0;
            // Advancing base before next is reset keeps base + next at the same file position
            // across the refill.
            in->base += in->filled;
            in->next = 0;
            in->filled = 0;
            // Reading zero bytes means the patch ended inside the field, which fails like a read
            // error.
            ok = platform_read(in->file, in->buffer, PATCH_READ_BUFFER_SIZE, &done) && done > 0;
            in->filled = ok ? done : 0;
        } else {
            uint32_t take = in->filled - in->next;
            if (take > size - got)
                take = size - got;
            memcpy(room + got, in->buffer + in->next, take);
            in->next += take;
            got += take;
        }
    }
    return ok ? room : NULL;
}

/* take_patch for size bytes of a record's head, kept in one piece from
 * head + at on, as the applier's fast paths find a head in the buffer, so
 * that every reader reads it through the same helpers (patch_reader.h). */
static int take_head(patch_reader *in, uint8_t *head, uint32_t at, uint32_t size)
{
    const uint8_t *field = take_patch(in, size, head + at);

    if (field != NULL && field != head + at)
        memcpy(head + at, field, size);
    return field != NULL;
}

int read_item_offset(patch_reader *in, patch_item *item)
{
    uint8_t head[RECORD_HEAD_SIZE] = {};
    int ok = 0;

    item->kind = PATCH_PLAIN_RECORD;
    item->start = patch_position(in);
    item->offset = 0;
    item->length = 0;
    item->value = 0;
    item->data = NULL;
    item->has_truncation = 0;
    item->truncation = 0;
    ok = item->start != in->length && take_head(in, head, 0, 3);
    if (ok)
        item->offset = head_offset(head);
    // The bytes left help decide, since a record may carry the same offset as the end marker.
    if (ok && is_end_marker(item->offset, in->length - patch_position(in))) {
        item->kind = PATCH_END;
        item->offset = 0;
        item->has_truncation = patch_position(in) != in->length;
    }
    return ok;
}

// Continues from the kind and has_truncation that read_item_offset set, so it must follow that
// call with no other read between.
int read_item_rest(patch_reader *in, uint8_t *room, patch_item *item)
{
    uint8_t head[RECORD_HEAD_SIZE] = {};
    int ok = 0;

    if (item->kind == PATCH_END) {
        ok = !item->has_truncation || take_head(in, head, 0, 3);
        item->truncation = item->has_truncation && ok ? get_ips_number3(head) : 0;
    } else if (take_head(in, head, 3, 2)) {
        item->length = head_size(head);
        // A zero size announces a run: after the offset, 00 00 01 00 FF means 256 bytes of 0xFF.
        if (item->length != 0) {
            // The data may lie in the reader's buffer instead of room, so use it before the next
            // read.
            item->data = take_patch(in, item->length, room);
            ok = item->data != NULL;
        } else if (take_head(in, head, 5, 3)) {
            item->kind = PATCH_RUN_RECORD;
            item->length = head_count(head);
            item->value = head_value(head);
            ok = 1;
        }
    }
    return ok;
}

int read_patch_item(patch_reader *in, uint8_t *room, patch_item *item)
{
    return read_item_offset(in, item) && read_item_rest(in, room, item);
}
