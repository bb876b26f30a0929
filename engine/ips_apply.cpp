/* Reading an IPS patch and applying it to a target in place.
 *
 * The patch is read through one buffer of PATCH_READ_BUFFER_SIZE bytes.
 * Target writes are gathered into one span of up to TARGET_SPAN_SIZE bytes:
 * a record that continues or overlaps the span joins it, and so does one
 * that starts a short gap (GAP_FILL_LIMIT) after it, the gap being filled
 * with the target's own bytes read from the file (zero beyond its end, as
 * a write past the end would leave them). Dense patches then cost a few
 * large reads and writes instead of one seek and one write per record.
 * What reaches the target, the messages and their order are those of
 * writing each record at once:
 *   - gathered writes go out before any progress message is actually sent,
 *     before the truncation, and at every exit, so a failed write is always
 *     found before anything that would have come after it;
 *   - a failed seek or write of the target, found at any of these points,
 *     makes the run's message "File writing failed." even when a later
 *     record of the patch had failed in another way: the write failure came
 *     first in the patch. */
#include "engine/ips_apply.h"

#include <string.h>

#include "engine/ips_format.h"
#include "engine/progress.h"
#include "texts/texts.h"

#define PATCH_READ_BUFFER_SIZE (64u * 1024u)
#define TARGET_SPAN_SIZE (256u * 1024u)
/* Largest gap between a span and the next record that is filled from the
 * file rather than ending the span. */
#define GAP_FILL_LIMIT 4096u
/* Bytes read beyond a gap at once, so that the following gaps are known. */
#define GAP_READ_AHEAD (16u * 1024u)

/* Forward reading of the patch; position counts the bytes handed out. */
struct patch_reader {
    platform_file file;
    uint8_t *buffer;
    uint32_t filled;
    uint32_t next;
    uint32_t position;
};

/* One contiguous span of the target waiting to be written at start. */
struct target_writer {
    platform_file file;
    uint8_t *buffer;
    uint32_t start;
    uint32_t used;  /* bytes of the span to be written */
    uint32_t known; /* bytes from start whose content is held, used or more */
    uint32_t position; /* the target's file position when known */
    int position_known;
    int failed;
};

/* 1 when all size bytes arrived; a failed read counts as the patch's end. */
static int refill_and_read_patch(patch_reader *in, void *destination, uint32_t size);

/* The next size bytes of the patch: where they lie wholly in the buffer, a
 * pointer to them there; otherwise they are gathered into `room` (at least
 * size bytes), which is returned. Null when the patch ends first. */
static inline const uint8_t *take_patch(patch_reader *in, uint32_t size, uint8_t *room)
{
    const uint8_t *field = in->buffer + in->next;

    if (in->filled - in->next >= size) {
        in->next += size;
        in->position += size;
    } else {
        field = refill_and_read_patch(in, room, size) ? room : NULL;
    }
    return field;
}

static int refill_and_read_patch(patch_reader *in, void *destination, uint32_t size)
{
    uint8_t *to = (uint8_t *)destination;
    uint32_t got = 0;
    int ok = 1;

    while (ok && got < size) {
        if (in->next == in->filled) {
            uint32_t done = 0;
            in->next = 0;
            in->filled = 0;
            ok = platform_read(in->file, in->buffer, PATCH_READ_BUFFER_SIZE, &done) && done > 0;
            in->filled = ok ? done : 0;
        } else {
            uint32_t take = in->filled - in->next;
            if (take > size - got)
                take = size - got;
            memcpy(to + got, in->buffer + in->next, take);
            in->next += take;
            got += take;
        }
    }
    in->position += got;
    return ok;
}

/* Writes the gathered span at its offset; 0 once any seek or write failed. */
static int flush_target(target_writer *out)
{
    uint32_t done = 0;

    if (!out->failed && out->used > 0) {
        if (!out->position_known || out->position != out->start) {
            out->position_known = 0;
            if (!platform_seek(out->file, out->start))
                out->failed = 1;
        }
        if (!out->failed &&
            (!platform_write(out->file, out->buffer, out->used, &done) || done != out->used))
            out->failed = 1;
        out->position = out->start + out->used;
        out->position_known = !out->failed;
    }
    out->used = 0;
    return !out->failed;
}

/* Makes the first `need` bytes of the span known by reading the target's
 * bytes after what is held (and a little more). 0 when the file could not
 * be read: the caller then ends the span instead. */
static int fill_span(target_writer *out, uint32_t need)
{
    uint32_t want = need - out->known + GAP_READ_AHEAD;
    uint32_t got = 0;
    int ok = 1;

    if (out->known >= need)
        return 1;
    if (want > TARGET_SPAN_SIZE - out->known)
        want = TARGET_SPAN_SIZE - out->known;
    if (!out->position_known || out->position != out->start + out->known)
        ok = platform_seek(out->file, out->start + out->known);
    ok = ok && platform_read(out->file, out->buffer + out->known, want, &got);
    out->position_known = ok;
    out->position = out->start + out->known + got;
    if (ok) {
        /* A read stops short only at the end of the file; what lies beyond
         * reads as zero once a later write has lengthened the file. */
        memset(out->buffer + out->known + got, 0, want - got);
        out->known += want;
    }
    return ok;
}

/* span_for where the bytes do not simply continue or overlap the span. */
static uint8_t *span_for_slowly(target_writer *out, uint32_t offset, uint32_t length)
{
    uint32_t end = out->start + out->used;
    int joins = out->used > 0 && offset >= out->start &&
                offset - out->start + length <= TARGET_SPAN_SIZE &&
                (offset <= end ||
                 (offset - end <= GAP_FILL_LIMIT && fill_span(out, offset - out->start)));
    uint8_t *place = NULL;

    if (!joins) {
        flush_target(out);
        out->start = offset;
        out->known = 0;
    }
    if (!out->failed) {
        uint32_t at = offset - out->start;
        place = out->buffer + at;
        /* Nothing to write joins nothing: a gap filled for it stays unwritten. */
        if (length > 0 && at + length > out->used)
            out->used = at + length;
        if (out->used > out->known)
            out->known = out->used;
    }
    return place;
}

/* The place in the span for length bytes at offset, which the caller then
 * fills; a span that cannot take them is written first. Null once any seek
 * or write failed. */
static inline uint8_t *span_for(target_writer *out, uint32_t offset, uint32_t length)
{
    uint32_t at = offset - out->start;
    uint8_t *place = NULL;

    /* Dense patches: the record continues or overlaps the span. */
    if (out->used > 0 && offset >= out->start && at <= out->used &&
        at + length <= TARGET_SPAN_SIZE) {
        place = out->buffer + at;
        if (at + length > out->used)
            out->used = at + length;
        if (out->used > out->known)
            out->known = out->used;
    } else {
        place = span_for_slowly(out, offset, length);
    }
    return place;
}

/* Moves the target's end to length, after everything gathered is written. */
static int cut_target(target_writer *out, uint32_t length)
{
    if (flush_target(out)) {
        out->position_known = 0;
        if (!platform_seek(out->file, length) || !platform_set_end(out->file))
            out->failed = 1;
    }
    return !out->failed;
}

int is_ips_file(const char *path)
{
    platform_file file = PLATFORM_NO_FILE;
    uint8_t header[IPS_HEADER_SIZE];
    uint32_t done = 0;
    int result = 0;

    if (platform_open_shared_read(path, &file) &&
        platform_read(file, header, IPS_HEADER_SIZE, &done) && done == IPS_HEADER_SIZE)
        result = memcmp(header, IPS_HEADER, IPS_HEADER_SIZE) == 0;
    platform_close(file);
    return result;
}

/* The length of an open file as 32 bits, or the message that refuses it. */
static int get_length(platform_file file, uint32_t *length, enum text_role *failure)
{
    uint64_t size = 0;
    int ok = 0;

    if (!platform_file_size(file, &size))
        *failure = TEXT_COULD_NOT_GET_FILE_SIZE;
    else if ((size >> 32) != 0)
        *failure = TEXT_FILE_LARGER_THAN_4GB;
    else
        ok = 1;
    *length = (uint32_t)size;
    return ok;
}

/* One run over two given paths (apply_ips_patch without its null check). */
static int apply_patch(const char *target_path, const char *patch_path, char *result_text,
                       platform_window window, uint32_t progress_message)
{
    uint8_t *memory = NULL;
    uint8_t *record = NULL;
    patch_reader in = {PLATFORM_NO_FILE, NULL, 0, 0, 0};
    target_writer out = {PLATFORM_NO_FILE, NULL, 0, 0, 0, 0, 0, 0};
    enum text_role failure = TEXT_EOF_NOT_FOUND;
    const char *failure_path = NULL;
    uint32_t patch_length = 0;
    uint32_t tracked_length = 0;
    uint32_t last_percent = 0;
    uint64_t progress_due = 0; /* read position at which a progress step is due */
    uint8_t field[5];
    int failed = 0;
    int result = 0;

    send_progress(window, progress_message, 0, NULL, text_of(TEXT_GETTING_FILE_INFORMATION));

    /* One block: the record buffer, then the patch and target buffers. */
    memory = (uint8_t *)platform_alloc(MAX_IPS_CHUNK + PATCH_READ_BUFFER_SIZE +
                                       TARGET_SPAN_SIZE);
    if (memory == NULL) {
        failure = TEXT_MEMORY_ALLOCATION_FAILED;
        failed = 1;
    } else {
        record = memory;
        in.buffer = memory + MAX_IPS_CHUNK;
        out.buffer = in.buffer + PATCH_READ_BUFFER_SIZE;
    }

    if (!failed && !platform_open_shared_read(patch_path, &in.file)) {
        failure = TEXT_COULD_NOT_BE_OPENED;
        failure_path = patch_path;
        failed = 1;
    }
    if (!failed && !get_length(in.file, &patch_length, &failure))
        failed = 1;
    if (!failed && (refill_and_read_patch(&in, field, IPS_HEADER_SIZE) == 0 ||
                    memcmp(field, IPS_HEADER, IPS_HEADER_SIZE) != 0)) {
        failure = TEXT_ENGINE_NOT_AN_IPS_FILE;
        failure_path = patch_path;
        failed = 1;
    }
    if (!failed && !platform_open_exclusive_update(target_path, &out.file)) {
        failure = TEXT_COULD_NOT_OPEN_FOR_WRITING;
        failure_path = target_path;
        failed = 1;
    }
    if (!failed && !get_length(out.file, &tracked_length, &failure))
        failed = 1;
    progress_due = next_progress_position(window, last_percent, patch_length);

    while (!failed && !result) {
        uint32_t offset;
        uint32_t length;

        const uint8_t *bytes = NULL;
        uint8_t *place = NULL;

        if (in.position == patch_length || (bytes = take_patch(&in, 3, field)) == NULL) {
            failure = TEXT_EOF_NOT_FOUND;
            failed = 1;
            break;
        }
        offset = get_ips_number3(bytes);
        if (in.position >= progress_due) {
            /* A message about to be shown must not run ahead of a failed write. */
            if (!flush_target(&out)) {
                failure = TEXT_FILE_WRITING_FAILED;
                failed = 1;
                break;
            }
            send_progress(window, progress_message, progress_percent(in.position, patch_length),
                          &last_percent, text_of(TEXT_PROCESSING_PATCH));
            progress_due = next_progress_position(window, last_percent, patch_length);
        }

        if (offset == EOF_AS_OFFSET &&
            (in.position == patch_length || in.position == patch_length - 3)) {
            if (in.position == patch_length - 3) {
                uint32_t truncation;
                if ((bytes = take_patch(&in, 3, field)) == NULL) {
                    failure = TEXT_EOF_NOT_FOUND;
                    failed = 1;
                    break;
                }
                truncation = get_ips_number3(bytes);
                if (truncation > tracked_length) {
                    failure = TEXT_TRUNCATE_INVALID;
                    failed = 1;
                    break;
                }
                if (!cut_target(&out, truncation)) {
                    failure = TEXT_FILE_WRITING_FAILED;
                    failed = 1;
                    break;
                }
                tracked_length = truncation;
            }
            if (!flush_target(&out)) {
                failure = TEXT_FILE_WRITING_FAILED;
                failed = 1;
                break;
            }
            send_progress(window, progress_message, 100, NULL, text_of(TEXT_COMPLETE));
            format_text(result_text, RESULT_TEXT_SIZE,
                        text_of(TEXT_PATCHED_SUCCESSFULLY), target_path);
            result = 1;
            break;
        }

        if ((bytes = take_patch(&in, 2, field)) == NULL) {
            failure = TEXT_EOF_NOT_FOUND;
            failed = 1;
            break;
        }
        length = get_ips_number2(bytes);
        if (length != 0) {
            /* Straight from the patch's buffer into the span. */
            if ((bytes = take_patch(&in, length, record)) == NULL) {
                failure = TEXT_EOF_NOT_FOUND;
                failed = 1;
                break;
            }
            if ((place = span_for(&out, offset, length)) != NULL)
                memcpy(place, bytes, length);
        } else {
            if ((bytes = take_patch(&in, 3, field)) == NULL) {
                failure = TEXT_EOF_NOT_FOUND;
                failed = 1;
                break;
            }
            length = get_ips_number2(bytes);
            if ((place = span_for(&out, offset, length)) != NULL)
                memset(place, bytes[2], length);
        }
        if (place == NULL) {
            failure = TEXT_FILE_WRITING_FAILED;
            failed = 1;
            break;
        }
        if (offset + length > tracked_length)
            tracked_length = offset + length;
    }

    /* Whatever was gathered reaches the target on every path; a write that
     * fails now came before the failure already found. */
    if (out.file != PLATFORM_NO_FILE && !flush_target(&out)) {
        failure = TEXT_FILE_WRITING_FAILED;
        failure_path = NULL;
        failed = 1;
    }
    if (failed) {
        result = 0;
        if (failure_path != NULL)
            format_text(result_text, RESULT_TEXT_SIZE,
                        text_of(failure), failure_path);
        else
            format_text(result_text, RESULT_TEXT_SIZE, "%s",
                        text_of(failure));
    }

    platform_free(memory);
    platform_close(in.file);
    platform_close(out.file);
    return result;
}

int apply_ips_patch(const char *target_path, const char *patch_path, char *result_text,
                    platform_window window, uint32_t progress_message)
{
    int result = 0;

    /* Without both paths nothing is sent and nothing formatted. */
    if (target_path != NULL && patch_path != NULL)
        result = apply_patch(target_path, patch_path, result_text, window, progress_message);
    return result;
}
