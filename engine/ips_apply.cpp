/* Applying an IPS patch to a target in place: the patch is read forward
 * (patch_reader.h) one record at a time, by the general reader or, for the
 * records that lie wholly in the read buffer, by the fast paths beside it,
 * and each record goes into the target's write span (target_span.h).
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
    uint32_t tracked_length; /* in the patch's terms: shifted as its offsets are not */
    uint32_t clip_below;     /* offsets below this fall before the target's start */
    uint32_t left_out;       /* the bytes of records that did */
    uint32_t progress_from;  /* the job's percent at this run's start */
    uint32_t progress_share; /* the job's percents this run covers */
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

/* Each step below returns 1 to go on, or notes why the run cannot and
 * returns 0. */
static void note_failure(apply_run *run, enum text_role failure, const char *path)
{
    run->failure = failure;
    run->failure_path = path;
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

/* The job's percent for percent of this run's patch. */
static uint32_t job_percent(const apply_run *run, uint32_t percent)
{
    return run->progress_from + percent * run->progress_share / 100u;
}

/* A throttled progress step, as send_progress throttles it, by the percent
 * of this run's patch (next_progress_position counts in those), sent as
 * the job's percent. */
static void send_step(apply_run *run, uint32_t percent, const char *text)
{
    if (percent >= run->last_percent + 5u) {
        run->last_percent = percent;
        send_progress(run->window, run->message, job_percent(run, percent), NULL, text);
    }
}

/* At each check, just after a record's offset: a requested stop ends the
 * run; otherwise the throttled progress for the read position, sent after
 * what waits in the span is written. The percentage is worked out only
 * where a step is due, not for each of millions of records. */
static int report_progress(apply_run *run)
{
    uint32_t at = patch_position(&run->in);
    int ok = 0;

    if (at < run->progress_due) {
        ok = 1;
    } else if (job_stop_requested()) {
        run->stopped = 1;
    } else if (at >= run->step_due && !flush_span(&run->out)) {
        note_failure(run, TEXT_FILE_WRITING_FAILED, NULL);
    } else {
        if (at >= run->step_due) {
            send_step(run, progress_percent(at, run->in.length), text_of(TEXT_PROCESSING_PATCH));
            run->step_due = next_progress_position(run->window, run->last_percent, run->in.length);
        }
        run->progress_due = next_check(run);
        ok = 1;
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

/* The general path: one item of the patch, read by the general reader
 * (patch_reader.h), whatever the buffer holds of it, and applied by the
 * steps below. */

/* The bytes at the front of a record of length bytes at offset that fall
 * before the target's start (a header the target lacks), counted as left
 * out. Only the general path meets such records: the fast paths leave
 * every offset below clip_below to it. */
static uint32_t left_out_front(apply_run *run, uint32_t offset, uint32_t length)
{
    uint32_t skip = 0;

    if (offset < run->clip_below) {
        skip = run->clip_below - offset;
        if (skip > length)
            skip = length;
        run->left_out += skip;
    }
    return skip;
}

/* A plain record. */
static int apply_plain_record(apply_run *run, const patch_item *record)
{
    uint32_t skip = left_out_front(run, record->offset, record->length);
    uint32_t length = record->length - skip;
    uint8_t *place =
        length > 0 ? span_for(&run->out, record->offset + skip, length) : NULL;
    int ok = length == 0 || place != NULL;

    if (place != NULL)
        copy_record(place, record->data + skip, length);
    if (!ok)
        note_failure(run, TEXT_FILE_WRITING_FAILED, NULL);
    else if (record->offset + record->length > run->tracked_length)
        run->tracked_length = record->offset + record->length;
    return ok;
}

/* A run-length record: its count may be 0, and its offset then still counts
 * for the tracked length; one that lies wholly before the target's start
 * does not go to the span. */
static int apply_run_length_record(apply_run *run, const patch_item *record)
{
    uint32_t skip = left_out_front(run, record->offset, record->length);
    uint32_t length = record->length - skip;
    int before_start = record->offset < run->clip_below && length == 0;
    uint8_t *place =
        before_start ? NULL : span_for(&run->out, record->offset + skip, length);
    int ok = before_start || place != NULL;

    if (place != NULL)
        memset(place, record->value, length);
    if (!ok)
        note_failure(run, TEXT_FILE_WRITING_FAILED, NULL);
    else if (record->offset + record->length > run->tracked_length)
        run->tracked_length = record->offset + record->length;
    return ok;
}

/* The end marker: the target is cut at the truncation size, when there is
 * one, never beyond the tracked length nor before the target's start; what
 * waits reaches the target before the last progress message, which ends
 * the job's progress only where this run ends it. */
static int apply_end(apply_run *run, const patch_item *end)
{
    int ok = 0;

    if (end->has_truncation &&
        (end->truncation > run->tracked_length || end->truncation < run->clip_below)) {
        note_failure(run, TEXT_TRUNCATE_INVALID, NULL);
    } else if (end->has_truncation && !cut_target(&run->out, end->truncation)) {
        note_failure(run, TEXT_FILE_WRITING_FAILED, NULL);
    } else if (!flush_span(&run->out)) {
        note_failure(run, TEXT_FILE_WRITING_FAILED, NULL);
    } else {
        if (end->has_truncation)
            run->tracked_length = end->truncation;
        if (job_percent(run, 100) == 100)
            send_progress(run->window, run->message, 100, NULL, text_of(TEXT_COMPLETE));
        else
            send_progress(run->window, run->message, job_percent(run, 100), NULL,
                          text_of(TEXT_PROCESSING_PATCH));
        run->ended = 1;
        ok = 1;
    }
    return ok;
}

/* An item that the general reader handed out. */
static int apply_item(apply_run *run, const patch_item *item)
{
    int ok = 0;

    if (item->kind == PATCH_END)
        ok = apply_end(run, item);
    else if (item->kind == PATCH_PLAIN_RECORD)
        ok = apply_plain_record(run, item);
    else
        ok = apply_run_length_record(run, item);
    return ok;
}

/* One pass of the general path. The check comes once a record's offset has
 * been read, before the rest of the record is read or applied. */
static int apply_next(apply_run *run)
{
    patch_item item;
    int has_offset = read_item_offset(&run->in, &item);
    int checked = has_offset && report_progress(run);
    int read = checked && read_item_rest(&run->in, run->record, &item);
    int ok = 0;

    if (read)
        ok = apply_item(run, &item);
    else if (checked || !has_offset)
        note_failure(run, TEXT_EOF_NOT_FOUND, NULL); /* else report_progress noted why */
    return ok;
}

/* The fast paths, beside apply_next, for the records that lie wholly in the
 * read buffer: dense patches are nearly all such records, and a record of
 * theirs takes fewer instructions here than a call of the general reader.
 * They read each head through the reader's helpers (patch_reader.h), leave
 * any offset that may be the end marker to the general path, which knows
 * the rule, and stop short of the next check (a progress step or a look at
 * the stop request), which comes after an offset on the general path. */

/* The length of the record at the read position when it lies wholly in the
 * read buffer, its offset cannot be the end marker nor fall before the
 * target's start, and no check falls due after its offset; 0 when the
 * general path must take it. */
static inline uint32_t buffered_record_length(const apply_run *run)
{
    const uint8_t *head = run->in.buffer + run->in.next;
    uint32_t in_buffer = run->in.filled - run->in.next;
    uint32_t length = 0;

    if (in_buffer >= RECORD_HEAD_SIZE && patch_position(&run->in) + 3 < run->progress_due &&
        head_offset(head) != EOF_AS_OFFSET && head_offset(head) >= run->clip_below) {
        length = record_bytes(head_size(head));
        if (length > in_buffer)
            length = 0;
    }
    return length;
}

/* Applies such a record straight from the read buffer. */
static inline int apply_buffered_record(apply_run *run, uint32_t length)
{
    const uint8_t *head = run->in.buffer + run->in.next;
    uint32_t offset = head_offset(head);
    uint32_t size = head_size(head);
    uint32_t count = size != 0 ? size : head_count(head);
    uint8_t *place = span_for(&run->out, offset, count);
    int ok = place != NULL;

    run->in.next += length;
    if (ok) {
        if (size != 0)
            copy_record(place, head_data(head), size);
        else
            memset(place, head_value(head), count);
        if (offset + count > run->tracked_length)
            run->tracked_length = offset + count;
    } else {
        note_failure(run, TEXT_FILE_WRITING_FAILED, NULL);
    }
    return ok;
}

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
 *   - it is a function of its own, never inlined where the compiler allows
 *     saying so: its loop then has the registers to itself, whatever the
 *     applier around it holds, and its code does not move with the rest;
 *   - the state lives in locals: a store of a record's bytes may alias any
 *     field of the run as far as the compiler knows, and it would reload
 *     them all after every byte;
 *   - it walks the buffer by the head's address, which stands for the read
 *     position and the record at once, one register fewer for 32-bit code;
 *   - one bound stands for "a record's head of RECORD_HEAD_SIZE bytes lies
 *     in the buffer and no check falls due after its offset";
 *   - a record joins the span where its offset lies within the reach
 *     (span_reach; an offset before the span's start wraps past it);
 *   - a record of one byte, the commonest, takes a path of its own that
 *     only raises the bytes waiting: the known bytes and the reach are
 *     brought up to date on the general path, before anything else is
 *     decided. The reach only grows with the bytes waiting, so one from
 *     before them never lets a record in that the present one would not;
 *   - the tracked length is raised once at the end for the records with
 *     bytes, which all end within the span, and at once only for an empty
 *     run-length record, which may not;
 *   - offsets are the patch's own, as the span's are (target_span.h), so
 *     a shifted run costs nothing here; an offset that falls before the
 *     target's start is never joined to a span, which holds none such,
 *     and goes to the general path, which leaves it out. */
#if defined(__GNUC__)
#define NOT_INLINED __attribute__((noinline))
#else
#define NOT_INLINED
#endif

/* GCC pads the targets of jumps and loops to an alignment, and one of
 * them lies where the one-byte records' path falls through: how many bytes
 * of padding each record then passes depends on the code before the loop,
 * so an unrelated change to this function once made the dense apply 20 %
 * slower. Without the padding the loop's speed stays its own. */
#if defined(__GNUC__) && !defined(__clang__)
#define NO_JUMP_PADDING \
    __attribute__((optimize("-falign-jumps=1", "-falign-labels=1", "-falign-loops=1")))
#else
#define NO_JUMP_PADDING
#endif

NOT_INLINED NO_JUMP_PADDING static void apply_buffered_records(apply_run *run)
{
    const uint8_t *buffer = run->in.buffer;
    const uint8_t *filled = buffer + run->in.filled;
    uint8_t *span = run->out.buffer;
    const uint32_t start = run->out.start;
    const uint8_t *head = buffer + run->in.next;
    uint32_t used = run->out.used;
    uint32_t known = run->out.known > used ? run->out.known : used;
    uint32_t reach = span_reach(used, known);
    /* Where a record of one byte may start: within the reach and the span. */
    uint32_t byte_reach = reach < TARGET_SPAN_SIZE ? reach : TARGET_SPAN_SIZE - 1;
    uint32_t tracked = run->tracked_length;
    uint64_t due = run->progress_due;
    const uint8_t *last = NULL; /* the last place at which a record may start */

    /* Without a span waiting, the next record starts one (span_for_slowly). */
    if (used == 0 || filled - head < (ptrdiff_t)RECORD_HEAD_SIZE ||
        due <= (uint64_t)run->in.base + run->in.next + 3)
        return;
    last = filled - RECORD_HEAD_SIZE;
    if (due - run->in.base - 3 <= (uint64_t)(last - buffer))
        last = buffer + (uint32_t)(due - run->in.base - 3) - 1;
    while (head <= last) {
        uint32_t offset = head_offset(head);
        uint32_t at = offset - start;
        uint32_t size = 0;
        uint32_t end = 0; /* where the record's bytes end in the span; 0 for none */

        /* A record of one byte is told by its size field alone, and the
         * rest of its head is read only past this test: read as one 64-bit
         * word, the head would make 32-bit code keep its two halves on the
         * stack in the loop that dense patches spend their time in. */
        if (head_is_one_byte(head) && at <= byte_reach && offset != EOF_AS_OFFSET) {
            span[at] = head_data(head)[0];
            head += record_bytes(1);
            if (at >= used)
                used = at + 1;
            continue;
        }
        if (used > known)
            known = used;
        reach = span_reach(used, known);
        if (offset == EOF_AS_OFFSET || at > reach)
            break;
        size = head_size(head);
        if (size == 1) {
            if (at >= TARGET_SPAN_SIZE)
                break;
            span[at] = head_data(head)[0];
            head += record_bytes(1);
            end = at + 1;
        } else if (size != 0) {
            /* The record's data: within the head's bytes in the buffer up
             * to 3 bytes. */
            if ((size > 3 && record_bytes(size) > (uint32_t)(filled - head)) ||
                at + size > TARGET_SPAN_SIZE)
                break;
            copy_record(span + at, head_data(head), size);
            head += record_bytes(size);
            end = at + size;
        } else {
            uint32_t count = head_count(head);
            if (at + count > TARGET_SPAN_SIZE)
                break;
            memset(span + at, head_value(head), count);
            if (offset + count > tracked)
                tracked = offset + count;
            head += record_bytes(0);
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
    run->in.next = (uint32_t)(head - buffer);
    run->out.used = used;
    run->out.known = known;
    run->tracked_length = tracked;
}

/* The record loop, from the first record to the end marker: the fast paths
 * where they can take a record, the general path otherwise. What waits in
 * the span reaches the target on every path; a write that fails then came
 * before the failure already found. */
static int apply_records(apply_run *run)
{
    int going = 1;
    int flushed = 0;

    run->step_due = next_progress_position(run->window, 0, run->in.length);
    run->progress_due = next_check(run);
    while (going && !run->ended) {
        uint32_t length = 0;
        apply_buffered_records(run);
        length = buffered_record_length(run);
        going = length != 0 ? apply_buffered_record(run, length) : apply_next(run);
    }
    flushed = flush_span(&run->out);
    if (!flushed)
        note_failure(run, TEXT_FILE_WRITING_FAILED, NULL);
    return run->ended && flushed;
}

/* A run before anything is opened or read: every field zero but the ones
 * named here, so that a field added or moved starts as zero, not as the
 * value meant for its neighbour. */
static apply_run new_run(platform_window window, uint32_t progress_message,
                         const apply_settings *settings)
{
    apply_run run = {};

    run.in = new_patch_reader(NULL);
    run.out.file = PLATFORM_NO_FILE;
    run.out.shift = (uint32_t)settings->shift;
    run.clip_below = settings->shift < 0 ? 0u - (uint32_t)settings->shift : 0;
    run.progress_from = settings->progress_from;
    run.progress_share = settings->progress_to - settings->progress_from;
    run.window = window;
    run.message = progress_message;
    run.failure = TEXT_EOF_NOT_FOUND;
    return run;
}

/* The target's length as the patch sees it: without the header beneath
 * which it is applied (none left of a target no longer than that), or
 * with the one it was made for, as far as 32 bits hold it (no record nor
 * truncation reaches that far). */
static uint32_t length_seen_by_patch(uint32_t length, int32_t shift)
{
    uint32_t header = shift < 0 ? 0u - (uint32_t)shift : (uint32_t)shift;

    if (shift >= 0)
        return length > header ? length - header : 0;
    return length <= UINT32_MAX - header ? length + header : UINT32_MAX;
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
    apply_settings settings = APPLY_SETTINGS_PLAIN;

    return apply_ips_patch_set(target_path, shown_path, patch_path, &settings, result, window,
                               progress_message);
}

int apply_ips_patch_set(const char *target_path, const char *shown_path, const char *patch_path,
                        apply_settings *settings, engine_result *result, platform_window window,
                        uint32_t progress_message)
{
    uint8_t *memory = NULL;
    apply_run run = new_run(window, progress_message, settings);
    patch_failure refusal = {};
    enum text_role reason = TEXT_ROLE_COUNT;
    int ok = 0;

    /* Without both paths nothing is sent and nothing formatted. */
    if (target_path == NULL || patch_path == NULL)
        goto cleanup;
    send_progress(window, progress_message, run.progress_from, NULL,
                  text_of(TEXT_GETTING_FILE_INFORMATION));

    /* One block: the patch's and the target's buffers, then the record
     * room. The buffers that the system reads into come first, where the
     * block is aligned: the kernel copies into an odd address, as behind
     * the 65,535 bytes of the record room, far more slowly on some
     * processors. */
    memory = (uint8_t *)platform_alloc(PATCH_READ_BUFFER_SIZE + TARGET_SPAN_SIZE + MAX_IPS_CHUNK);
    if (memory != NULL) {
        run.in.buffer = memory;
        run.out.buffer = memory + PATCH_READ_BUFFER_SIZE;
        run.record = run.out.buffer + TARGET_SPAN_SIZE;
    }
    if (memory == NULL) {
        note_failure(&run, TEXT_MEMORY_ALLOCATION_FAILED, NULL);
    } else if (!open_patch(patch_path, &run.in, &refusal)) {
        note_failure(&run, refusal.reason, refusal.path);
    } else if (!platform_open_exclusive_update(target_path, &run.out.file)) {
        note_failure(&run, TEXT_COULD_NOT_OPEN_FOR_WRITING, shown_path);
    } else if (!get_file_length(run.out.file, &run.tracked_length, &reason)) {
        note_failure(&run, reason, NULL);
    } else {
        run.tracked_length = length_seen_by_patch(run.tracked_length, settings->shift);
        ok = apply_records(&run);
    }
    settings->left_out = run.left_out;

    if (ok)
        note_engine_result(result, TEXT_PATCHED_SUCCESSFULLY, shown_path);
    else if (run.stopped || run.out.stopped)
        note_stopped_result(result);
    else
        note_engine_result(result, run.failure, run.failure_path);

cleanup:
    platform_free(memory);
    platform_close(run.in.file);
    platform_close(run.out.file);
    return ok;
}
