/* Moving a patch by a shift (see patch_rebase.h). */
#include "engine/patch_rebase.h"

#include "engine/ips_format.h"
#include "engine/job_stop.h"
#include "engine/patch_reader.h"
#include "engine/patch_writer.h"
#include "engine/progress.h"
#include "engine/record_encoder.h"

/* The run: where it writes, and the record in front, which the one that
 * would start at EOF_AS_OFFSET may need. */
struct rebase_run {
    patch_writer *out;
    rebase_settings *settings;
    int has_last;       /* the last record written wrote at least one byte */
    uint32_t last_end;  /* then one past its last byte */
    uint8_t last_byte;  /* and that byte's value */
};

/* The record that would start at EOF_AS_OFFSET, written from the byte
 * before it, which the record in front wrote last: a plain record of that
 * byte and the record's first (all of a plain record's bytes, as far as
 * one record holds them), then the rest as a record of its own kind. The
 * byte before is written again with the value it already has. */
static int write_from_before_end_marker(rebase_run *run, const patch_item *record,
                                        const uint8_t *data)
{
    const uint32_t start = EOF_AS_OFFSET - 1;
    uint8_t before = run->last_byte;
    int ok = 0;

    if (record->kind == PATCH_PLAIN_RECORD) {
        uint32_t taken = record->length < MAX_IPS_CHUNK ? record->length : MAX_IPS_CHUNK - 1;
        ok = patch_writer_write_word(run->out,
                                     ips_number3_bytes(start) |
                                         ips_number2_bytes(taken + 1) << 24 |
                                         (uint64_t)before << 40,
                                     PLAIN_RECORD_HEAD_SIZE + 1) &&
             patch_writer_write(run->out, data, taken);
        if (ok && taken < record->length)
            ok = write_plain_record(EOF_AS_OFFSET + taken, record->length - taken, data + taken,
                                    run->out);
    } else {
        uint8_t pair[2] = {before, record->value};
        ok = write_plain_record(start, 2, pair, run->out);
        if (ok && record->length > 1)
            ok = write_run_length_record(EOF_AS_OFFSET + 1, record->length - 1, record->value,
                                         run->out);
    }
    return ok;
}

/* One record of the patch given, moved, cut or left out. 0 when a write
 * failed or the record cannot be moved (settings->problem says why). */
static int move_record(rebase_run *run, const patch_item *record)
{
    rebase_settings *settings = run->settings;
    int64_t start = (int64_t)record->offset + settings->shift;
    uint32_t length = record->length;
    const uint8_t *data = record->data;
    uint32_t offset = 0;
    int ok = 1;

    if (start < 0 && start + length <= 0) {
        settings->left_out += length;
        settings->records_left_out++;
        return 1;
    }
    if (start < 0) {
        /* The front of it lies before the start: its other bytes stay. */
        uint32_t cut = (uint32_t)-start;
        settings->left_out += cut;
        length -= cut;
        if (data != NULL)
            data += cut;
        start = 0;
    }
    offset = (uint32_t)start;
    if (start > (int64_t)MAX_IPS_OFFSET) {
        settings->problem = REBASE_RECORD_BEYOND_REACH;
        settings->problem_value = record->offset;
        return 0;
    }
    if (offset == EOF_AS_OFFSET && run->has_last && run->last_end == EOF_AS_OFFSET &&
        length > 0) {
        patch_item moved = *record;
        moved.length = length;
        ok = write_from_before_end_marker(run, &moved, data);
    } else if (record->kind == PATCH_PLAIN_RECORD) {
        settings->at_end_marker += offset == EOF_AS_OFFSET;
        ok = write_plain_record(offset, length, data, run->out);
    } else {
        settings->at_end_marker += offset == EOF_AS_OFFSET;
        ok = write_run_length_record(offset, length, record->value, run->out);
    }
    run->has_last = length > 0;
    run->last_end = offset + length;
    run->last_byte = record->kind == PATCH_PLAIN_RECORD && length > 0 ? data[length - 1]
                                                                       : record->value;
    return ok;
}

/* The end marker, and the truncation size moved. 0 when a write failed or
 * the size cannot be moved. */
static int move_end(rebase_run *run, const patch_item *end)
{
    rebase_settings *settings = run->settings;
    int64_t truncation = (int64_t)end->truncation + settings->shift;
    int ok = 1;

    if (end->has_truncation && truncation < 0) {
        settings->problem = REBASE_TRUNCATION_INSIDE_HEADER;
        ok = 0;
    } else if (end->has_truncation && truncation > (int64_t)MAX_IPS_OFFSET) {
        settings->problem = REBASE_TRUNCATION_BEYOND_REACH;
        ok = 0;
    }
    if (!ok)
        settings->problem_value = end->truncation;
    ok = ok && write_ips_end(run->out) &&
         (!end->has_truncation || write_ips_truncation(run->out, (uint32_t)truncation));
    return ok;
}

/* Every item after the header, to the end marker. 0 with *reason set when
 * the patch ends first (or a stop came); a failed write or a record that
 * cannot be moved leaves *reason as it is. */
static int move_items(patch_reader *in, uint8_t *room, rebase_run *run, platform_window window,
                      uint32_t progress_message, enum text_role *reason)
{
    uint32_t last_percent = 0;
    uint64_t next_step = next_progress_position(window, 0, in->length);
    uint32_t next_look = JOB_STOP_CHECK_BYTES;
    patch_item item;
    int ended = 0;
    int ok = 1;

    while (ok && !ended) {
        uint32_t position = patch_position(in);
        if (position >= next_look) {
            next_look = position + JOB_STOP_CHECK_BYTES;
            if (job_stop_requested()) {
                *reason = TEXT_ROLE_COUNT;
                return 0;
            }
        }
        if (position >= next_step) {
            send_progress(window, progress_message, progress_percent(position, in->length),
                          &last_percent, NULL);
            next_step = next_progress_position(window, last_percent, in->length);
        }
        if (!read_patch_item(in, room, &item)) {
            *reason = TEXT_EOF_NOT_FOUND;
            return 0;
        }
        ended = item.kind == PATCH_END;
        ok = ended ? move_end(run, &item) : move_record(run, &item);
    }
    return ok;
}

int rebase_ips_patch(const char *patch_path, const char *write_path, const char *shown_path,
                     rebase_settings *settings, engine_result *result, platform_window window,
                     uint32_t progress_message)
{
    /* The read buffer, then the room for a record that the buffer cuts,
     * as the survey lays them out. */
    uint8_t *memory = (uint8_t *)platform_alloc(PATCH_READ_BUFFER_SIZE + MAX_IPS_CHUNK);
    patch_reader in = new_patch_reader(memory);
    patch_failure refusal = {};
    patch_writer out = {PLATFORM_NO_FILE, NULL, 0, 0, 0};
    platform_file written = PLATFORM_NO_FILE;
    rebase_run run = {&out, settings, 0, 0, 0};
    enum text_role reason = TEXT_ROLE_COUNT;
    const char *reason_path = NULL;
    int ok = 0;

    settings->left_out = 0;
    settings->records_left_out = 0;
    settings->at_end_marker = 0;
    settings->problem = REBASE_FINE;
    settings->problem_value = 0;
    send_progress(window, progress_message, 0, NULL, text_of(TEXT_PROCESSING_PATCH));
    if (memory == NULL) {
        reason = TEXT_MEMORY_ALLOCATION_FAILED;
        goto done;
    }
    if (!open_patch(patch_path, &in, &refusal)) {
        reason = refusal.reason;
        reason_path = refusal.path;
        goto done;
    }
    if (write_path == NULL || !platform_create_exclusive(write_path, &written)) {
        reason = TEXT_COULD_NOT_CREATE_NEW_FILE;
        goto done;
    }
    patch_writer_open(&out, written);
    reason = TEXT_FILE_WRITING_FAILED;
    ok = write_ips_header(&out) &&
         move_items(&in, memory + PATCH_READ_BUFFER_SIZE, &run, window, progress_message,
                    &reason) &&
         patch_writer_flush(&out);
    if (!ok && settings->problem != REBASE_FINE)
        reason = TEXT_ERROR_DURING_CREATION;

done:
    if (ok) {
        send_progress(window, progress_message, 100, NULL, text_of(TEXT_COMPLETE));
        note_engine_result(result, TEXT_IPS_FILE_CREATED, shown_path);
    } else if (out.stopped || (reason == TEXT_ROLE_COUNT && job_stop_requested())) {
        note_stopped_result(result);
    } else {
        note_engine_result(result, reason, reason_path);
    }
    if (written != PLATFORM_NO_FILE)
        patch_writer_close(&out);
    platform_close(written);
    platform_close(in.file);
    platform_free(memory);
    return ok;
}
