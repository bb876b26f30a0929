/* Applying an IPS patch to a target in place: the patch is read forward
 * (patch_reader.h) one record at a time, and each record goes into the
 * target's write span (target_span.h).
 *
 * What reaches the target, the messages and their order are those of
 * writing each record at once:
 *   - what waits in the span is written before any progress message is
 *     actually sent, before the truncation, and at every exit, so a failed
 *     write is always found before anything that would have come after it;
 *   - a failed seek or write of the target, found at any of these points,
 *     makes the run's message "File writing failed." even when a later
 *     record of the patch had failed in another way: the write failure came
 *     first in the patch. */
#include "engine/ips_apply.h"

#include <string.h>

#include "engine/ips_format.h"
#include "engine/job_stop.h"
#include "engine/patch_reader.h"
#include "engine/progress.h"
#include "engine/result_message.h"
#include "engine/target_span.h"
#include "texts/texts.h"

/* One run of apply_ips_patch. */
struct apply_run {
    patch_reader in;
    target_span out;
    uint8_t *record; /* MAX_IPS_CHUNK bytes: a record that the read buffer cuts */
    uint32_t patch_length;
    uint32_t tracked_length;
    platform_window window;
    uint32_t message;
    uint32_t last_percent;
    uint64_t progress_due; /* read position of the next check: a step or a stop look */
    uint64_t step_due;     /* read position at which a progress step is due */
    enum text_role failure;   /* why the run stopped, once a step returned 0 */
    const char *failure_path; /* the file that its message names, or null */
    int ended;                /* the end marker was applied */
    int stopped;              /* a stop was requested (job_stop.h) */
};

int read_ips_header(const char *path, int *is_ips)
{
    platform_file file = PLATFORM_NO_FILE;
    uint8_t header[IPS_HEADER_SIZE];
    uint32_t done = 0;
    int result = 0;

    *is_ips = 0;
    if (platform_open_shared_read(path, &file) &&
        platform_read(file, header, IPS_HEADER_SIZE, &done)) {
        *is_ips = done == IPS_HEADER_SIZE && memcmp(header, IPS_HEADER, IPS_HEADER_SIZE) == 0;
        result = 1;
    }
    platform_close(file);
    return result;
}

int is_ips_file(const char *path)
{
    int is_ips = 0;

    return read_ips_header(path, &is_ips) && is_ips;
}

/* Each step below returns 1 to go on, or 0 through one of these with the
 * reason: refuse() for a file that cannot be had, stop() for the rest. */
static int refuse(apply_run *run, enum text_role failure, const char *path)
{
    run->failure = failure;
    run->failure_path = path;
    return 0;
}

static int stop(apply_run *run, enum text_role failure)
{
    return refuse(run, failure, NULL);
}

/* The length of an open file as 32 bits. */
static int get_length(apply_run *run, platform_file file, uint32_t *length)
{
    uint64_t size = 0;
    int ok = platform_file_size(file, &size) || stop(run, TEXT_COULD_NOT_GET_FILE_SIZE);

    if (ok)
        ok = (size >> 32) == 0 || stop(run, TEXT_FILE_LARGER_THAN_4GB);
    *length = (uint32_t)size;
    return ok;
}

/* The patch read between two looks at the stop request: half of
 * JOB_STOP_CHECK_BYTES, so that with one of the target span's reads or
 * writes (each looks for itself, target_span.h) and the reader's buffer the
 * job moves less than JOB_STOP_CHECK_BYTES between two looks. */
#define PATCH_LOOK_BYTES (JOB_STOP_CHECK_BYTES / 2)

/* The read position of the next check: the next progress step, or the
 * next look at the stop request when that comes first. */
static uint64_t next_check(const apply_run *run)
{
    uint64_t look = patch_position(&run->in) + PATCH_LOOK_BYTES;

    return run->step_due < look ? run->step_due : look;
}

/* At each check: a requested stop ends the run; otherwise the throttled
 * progress for the read position, sent after what waits in the span is
 * written. The percentage is worked out only where a step is due, not for
 * each of millions of records. */
static int report_progress(apply_run *run)
{
    int ok = 1;

    if (patch_position(&run->in) >= run->progress_due) {
        if (job_stop_requested()) {
            run->stopped = 1;
            return 0;
        }
        if (patch_position(&run->in) >= run->step_due) {
            ok = flush_span(&run->out) || stop(run, TEXT_FILE_WRITING_FAILED);
            if (ok) {
                send_progress(run->window, run->message,
                              progress_percent(patch_position(&run->in), run->patch_length),
                              &run->last_percent, text_of(TEXT_PROCESSING_PATCH));
                run->step_due =
                    next_progress_position(run->window, run->last_percent, run->patch_length);
            }
        }
        run->progress_due = next_check(run);
    }
    return ok;
}

/* Copies a record's data into the span. Most records of dense patches hold
 * a byte or two, for which a call into the C library costs more than the
 * copy itself. */
static inline void copy_record(uint8_t *to, const uint8_t *from, uint32_t size)
{
    if (size <= 3) {
        to[0] = from[0];
        if (size > 1)
            to[1] = from[1];
        if (size > 2)
            to[2] = from[2];
    } else {
        memcpy(to, from, size);
    }
}

/* A plain record: size bytes from the patch at offset. */
static int apply_plain_record(apply_run *run, uint32_t offset, uint32_t size)
{
    const uint8_t *data = take_patch(&run->in, size, run->record);
    uint8_t *place = NULL;
    int ok = data != NULL || stop(run, TEXT_EOF_NOT_FOUND);

    if (ok) {
        place = span_for(&run->out, offset, size);
        ok = place != NULL || stop(run, TEXT_FILE_WRITING_FAILED);
    }
    if (ok) {
        copy_record(place, data, size);
        if (offset + size > run->tracked_length)
            run->tracked_length = offset + size;
    }
    return ok;
}

/* A run-length record: its count and value follow; count may be 0, and its
 * offset then still counts for the tracked length. */
static int apply_run_length_record(apply_run *run, uint32_t offset)
{
    uint8_t room[3];
    const uint8_t *fields = take_patch(&run->in, 3, room);
    uint32_t count = 0;
    uint8_t *place = NULL;
    int ok = fields != NULL || stop(run, TEXT_EOF_NOT_FOUND);

    if (ok) {
        count = get_ips_number2(fields);
        place = span_for(&run->out, offset, count);
        ok = place != NULL || stop(run, TEXT_FILE_WRITING_FAILED);
    }
    if (ok) {
        memset(place, fields[2], count);
        if (offset + count > run->tracked_length)
            run->tracked_length = offset + count;
    }
    return ok;
}

/* The truncation size after the end marker: the target is cut there, never
 * beyond the tracked length. */
static int apply_truncation(apply_run *run)
{
    uint8_t room[3];
    const uint8_t *field = take_patch(&run->in, 3, room);
    uint32_t length = 0;
    int ok = field != NULL || stop(run, TEXT_EOF_NOT_FOUND);

    if (ok) {
        length = get_ips_number3(field);
        ok = length <= run->tracked_length || stop(run, TEXT_TRUNCATE_INVALID);
    }
    if (ok)
        ok = cut_target(&run->out, length) || stop(run, TEXT_FILE_WRITING_FAILED);
    if (ok)
        run->tracked_length = length;
    return ok;
}

/* The end marker, with the truncation size when 3 bytes follow it. */
static int apply_end(apply_run *run)
{
    int ok = patch_position(&run->in) == run->patch_length || apply_truncation(run);

    if (ok)
        ok = flush_span(&run->out) || stop(run, TEXT_FILE_WRITING_FAILED);
    if (ok) {
        send_progress(run->window, run->message, 100, NULL, text_of(TEXT_COMPLETE));
        run->ended = 1;
    }
    return ok;
}

/* One pass of the record loop: the next 3 bytes are the end marker when
 * they spell "EOF" and 0 or 3 bytes follow them, else a record's offset. */
static int apply_next(apply_run *run)
{
    uint8_t room[3];
    const uint8_t *field = NULL;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t left = 0; /* bytes of the patch after the 3 just read */
    int ok = patch_position(&run->in) != run->patch_length || stop(run, TEXT_EOF_NOT_FOUND);

    if (ok) {
        field = take_patch(&run->in, 3, room);
        ok = field != NULL || stop(run, TEXT_EOF_NOT_FOUND);
    }
    if (ok) {
        offset = get_ips_number3(field);
        ok = report_progress(run);
    }
    left = run->patch_length - patch_position(&run->in);
    if (ok && offset == EOF_AS_OFFSET && (left == 0 || left == 3)) {
        ok = apply_end(run);
    } else if (ok) {
        field = take_patch(&run->in, 2, room);
        ok = field != NULL || stop(run, TEXT_EOF_NOT_FOUND);
        size = ok ? get_ips_number2(field) : 0;
        if (ok && size != 0)
            ok = apply_plain_record(run, offset, size);
        else if (ok)
            ok = apply_run_length_record(run, offset);
    }
    return ok;
}

/* The fast path, beside apply_next: the length of the record at the read
 * position when it lies wholly in the read buffer, its offset cannot be the
 * end marker and no progress step falls due after its offset; 0 when the
 * general path must take it. Dense patches are nearly all such records. */
static inline uint32_t buffered_record_length(const apply_run *run)
{
    const uint8_t *record = run->in.buffer + run->in.next;
    uint32_t in_buffer = run->in.filled - run->in.next;
    uint32_t length = 0;

    if (in_buffer >= 8 && patch_position(&run->in) + 3 < run->progress_due &&
        get_ips_number3(record) != EOF_AS_OFFSET) {
        length = get_ips_number2(record + 3) == 0 ? 8 : 5 + get_ips_number2(record + 3);
        if (length > in_buffer)
            length = 0;
    }
    return length;
}

/* Applies such a record straight from the read buffer. */
static inline int apply_buffered_record(apply_run *run, uint32_t length)
{
    const uint8_t *record = run->in.buffer + run->in.next;
    uint32_t offset = get_ips_number3(record);
    uint32_t size = get_ips_number2(record + 3);
    uint32_t count = size != 0 ? size : get_ips_number2(record + 5);
    uint8_t *place = span_for(&run->out, offset, count);
    int ok = place != NULL || stop(run, TEXT_FILE_WRITING_FAILED);

    run->in.next += length;
    if (ok) {
        if (size != 0)
            copy_record(place, record + 5, size);
        else
            memset(place, record[7], count);
        if (offset + count > run->tracked_length)
            run->tracked_length = offset + count;
    }
    return ok;
}

/* A record's first 4 bytes, big-endian: its offset, then the high byte of
 * its size. Compilers make this one load and a byte swap, which they do not
 * for get_ips_number3's three bytes. */
static inline uint32_t record_word(const uint8_t *record)
{
    uint32_t word = 0;

    memcpy(&word, record, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    return word;
}

/* The size field of a record of one byte, as the patch holds it: the loop
 * below compares the two bytes at once. */
static const uint8_t ONE_BYTE_SIZE[2] = {0, 1};

/* The furthest place in the span that a record may start at and join it
 * without reading: the bytes known, or a gap of GAP_FILL_LIMIT after those
 * waiting where more are known. */
static inline uint32_t span_reach(uint32_t used, uint32_t known)
{
    return known - used > GAP_FILL_LIMIT ? used + GAP_FILL_LIMIT : known;
}

/* The fast path for a stretch of such records: applies, straight from the
 * read buffer, every record that apply_buffered_record would take whose
 * bytes also join what waits in the span without reading (span_for's own
 * fast case), and stops before the first that does not, which the paths
 * above then take. What reaches the span and the run is exactly what
 * those paths give, record by record.
 *
 * Dense patches are millions of such records of a byte or two, so the
 * loop is kept short:
 *   - the state lives in locals: a store of a record's bytes may alias any
 *     field of the run as far as the compiler knows, and it would reload
 *     them all after every byte;
 *   - one bound stands for "a record's head of 8 bytes lies in the buffer
 *     and no check (a progress step, a look at the stop request) falls due
 *     after its offset";
 *   - a record joins the span where its offset lies within the reach
 *     (span_reach; an offset before the span's start wraps past it);
 *   - a record of one byte, the commonest, takes a path of its own that
 *     only raises the bytes waiting: the known bytes and the reach are
 *     brought up to date on the general path, before anything else is
 *     decided. The reach only grows with the bytes waiting, so one from
 *     before them never lets a record in that the present one would not;
 *   - the tracked length is raised once at the end for the records with
 *     bytes, which all end within the span, and at once only for an empty
 *     run-length record, which may not. */
static void apply_buffered_records(apply_run *run)
{
    const uint8_t *buffer = run->in.buffer;
    const uint32_t filled = run->in.filled;
    uint8_t *span = run->out.buffer;
    const uint32_t start = run->out.start;
    uint32_t next = run->in.next;
    uint32_t used = run->out.used;
    uint32_t known = run->out.known > used ? run->out.known : used;
    uint32_t reach = span_reach(used, known);
    /* Where a record of one byte may start: within the reach and the span. */
    uint32_t byte_reach = reach < TARGET_SPAN_SIZE ? reach : TARGET_SPAN_SIZE - 1;
    uint32_t tracked = run->tracked_length;
    uint64_t due = run->progress_due;
    uint32_t last = 0; /* the last read position at which a record may start */

    /* Without a span waiting, the next record starts one (span_for_slowly). */
    if (used == 0 || filled - next < 8 || due <= (uint64_t)run->in.base + next + 3)
        return;
    last = filled - 8;
    if (due - run->in.base - 3 <= last)
        last = (uint32_t)(due - run->in.base - 3) - 1;
    while (next <= last) {
        const uint8_t *record = buffer + next;
        uint32_t offset = record_word(record) >> 8;
        uint32_t at = offset - start;
        uint32_t size = 0;
        uint32_t end = 0; /* where the record's bytes end in the span; 0 for none */

        /* A record of one byte is told by its size field alone, and the
         * rest of its head is read only past this test: read as one 64-bit
         * word, the head would make 32-bit code keep its two halves on the
         * stack in the loop that dense patches spend their time in. */
        if (memcmp(record + 3, ONE_BYTE_SIZE, 2) == 0 && at <= byte_reach &&
            offset != EOF_AS_OFFSET) {
            span[at] = record[5];
            next += 6;
            if (at >= used)
                used = at + 1;
            continue;
        }
        if (used > known)
            known = used;
        reach = span_reach(used, known);
        if (offset == EOF_AS_OFFSET || at > reach)
            break;
        size = get_ips_number2(record + 3);
        if (size == 1) {
            if (at >= TARGET_SPAN_SIZE)
                break;
            span[at] = record[5];
            next += 6;
            end = at + 1;
        } else if (size != 0) {
            /* 5 + size bytes: within the 8 in the buffer up to 3 bytes. */
            if ((size > 3 && 5 + size > filled - next) || at + size > TARGET_SPAN_SIZE)
                break;
            copy_record(span + at, buffer + next + 5, size);
            next += 5 + size;
            end = at + size;
        } else {
            uint32_t count = get_ips_number2(record + 5);
            if (at + count > TARGET_SPAN_SIZE)
                break;
            memset(span + at, record[7], count);
            if (offset + count > tracked)
                tracked = offset + count;
            next += 8;
            end = count > 0 ? at + count : 0;
        }
        if (end > used) {
            used = end;
            if (used > known)
                known = used;
        }
        reach = span_reach(used, known);
        byte_reach = reach < TARGET_SPAN_SIZE ? reach : TARGET_SPAN_SIZE - 1;
    }
    if (used > known)
        known = used;
    if (start + used > tracked)
        tracked = start + used;
    run->in.next = next;
    run->out.used = used;
    run->out.known = known;
    run->tracked_length = tracked;
}

/* A run before anything is opened or read: every field zero but the ones
 * named here, so that a field added or moved starts as zero, not as the
 * value meant for its neighbour. */
static apply_run new_run(platform_window window, uint32_t progress_message)
{
    apply_run run = {};

    run.in.file = PLATFORM_NO_FILE;
    run.out.file = PLATFORM_NO_FILE;
    run.window = window;
    run.message = progress_message;
    run.failure = TEXT_EOF_NOT_FOUND;
    return run;
}

int apply_ips_patch(const char *target_path, const char *patch_path, char *result_text,
                    platform_window window, uint32_t progress_message)
{
    return apply_ips_patch_named(target_path, target_path, patch_path, result_text, window,
                                 progress_message);
}

int apply_ips_patch_named(const char *target_path, const char *shown_path,
                          const char *patch_path, char *result_text, platform_window window,
                          uint32_t progress_message)
{
    engine_result result = ENGINE_RESULT_EMPTY;
    int ok = apply_ips_patch_with_result(target_path, shown_path, patch_path, &result, window,
                                         progress_message);

    format_engine_result(result_text, &result);
    return ok;
}

int apply_ips_patch_with_result(const char *target_path, const char *shown_path,
                                const char *patch_path, engine_result *result,
                                platform_window window, uint32_t progress_message)
{
    uint8_t *memory = NULL;
    apply_run run = new_run(window, progress_message);
    uint8_t room[IPS_HEADER_SIZE];
    const uint8_t *header = NULL;
    int ok = 0;

    /* Without both paths nothing is sent and nothing formatted. */
    if (target_path != NULL && patch_path != NULL) {
        send_progress(window, progress_message, 0, NULL,
                      text_of(TEXT_GETTING_FILE_INFORMATION));

        /* One block: the patch's and the target's buffers, then the record
         * room. The buffers that the system reads into come first, where
         * the block is aligned: the kernel copies into an odd address, as
         * behind the 65,535 bytes of the record room, far more slowly on
         * some processors. */
        memory = (uint8_t *)platform_alloc(PATCH_READ_BUFFER_SIZE + TARGET_SPAN_SIZE +
                                           MAX_IPS_CHUNK);
        ok = memory != NULL || stop(&run, TEXT_MEMORY_ALLOCATION_FAILED);
        if (ok) {
            run.in.buffer = memory;
            run.out.buffer = memory + PATCH_READ_BUFFER_SIZE;
            run.record = run.out.buffer + TARGET_SPAN_SIZE;
            ok = platform_open_shared_read(patch_path, &run.in.file) ||
                 refuse(&run, TEXT_COULD_NOT_BE_OPENED, patch_path);
        }
        ok = ok && get_length(&run, run.in.file, &run.patch_length);
        if (ok) {
            header = take_patch(&run.in, IPS_HEADER_SIZE, room);
            ok = (header != NULL && memcmp(header, IPS_HEADER, IPS_HEADER_SIZE) == 0) ||
                 refuse(&run, TEXT_ENGINE_NOT_AN_IPS_FILE, patch_path);
        }
        if (ok)
            ok = platform_open_exclusive_update(target_path, &run.out.file) ||
                 refuse(&run, TEXT_COULD_NOT_OPEN_FOR_WRITING, shown_path);
        ok = ok && get_length(&run, run.out.file, &run.tracked_length);
        run.step_due = next_progress_position(window, 0, run.patch_length);
        run.progress_due = next_check(&run);

        while (ok && !run.ended) {
            uint32_t length = 0;
            apply_buffered_records(&run);
            length = buffered_record_length(&run);
            ok = length != 0 ? apply_buffered_record(&run, length) : apply_next(&run);
        }

        /* What waits reaches the target on every path; a write that fails
         * now came before the failure already found. */
        if (run.out.file != PLATFORM_NO_FILE && !flush_span(&run.out))
            ok = stop(&run, TEXT_FILE_WRITING_FAILED);
        if (ok)
            note_engine_result(result, TEXT_PATCHED_SUCCESSFULLY, shown_path);
        else if (run.stopped || run.out.stopped)
            note_stopped_result(result);
        else
            note_engine_result(result, run.failure, run.failure_path);
    }

    platform_free(memory);
    platform_close(run.in.file);
    platform_close(run.out.file);
    return ok;
}
