/* Surveying a patch (see patch_survey.h). */
#include "engine/patch_survey.h"

#include <string.h>

#include "engine/ips_format.h"

/* Adds one record to the figures. */
static void count_record(patch_survey *survey, const patch_item *record)
{
    // Cannot wrap: a 3-byte offset plus a 2-byte length is at most 0xFFFFFF + 0xFFFF = 0x100FFFE.
    uint32_t end = record->offset + record->length;

    if (record->kind == PATCH_PLAIN_RECORD)
        survey->plain_records++;
    else
        survey->run_records++;
    survey->bytes_written += record->length;
    if (end > survey->record_end)
        survey->record_end = end;
    // A run of count 0 has by now been counted and may have raised record_end, but must not touch
    // the figures for bytes written.
    if (record->length == 0)
        return;
    // lowest_written starts at 0, which no offset is below, so the first writing record has to set
    // it unconditionally.
    if (!survey->writes_any || record->offset < survey->lowest_written)
        survey->lowest_written = record->offset;
    if (end > survey->write_end)
        survey->write_end = end;
    survey->writes_any = 1;
}

int survey_patch(const char *patch_path, patch_record_visitor visit, void *context,
                 patch_survey *survey)
{
    uint8_t *memory = NULL;
    patch_reader in = new_patch_reader(NULL);
    patch_failure refusal = {};
    patch_item item;
    int opened = 0;
    int ended = 0;
    int ok = 0;

    memset(survey, 0, sizeof *survey);
    survey->failure = TEXT_ROLE_COUNT;
    /* One block laid out as the applier's (ips_apply.cpp says why): the
     * read buffer first, where the block is aligned, then the room for a
     * record that the buffer cuts. */
    memory = (uint8_t *)platform_alloc(PATCH_READ_BUFFER_SIZE + MAX_IPS_CHUNK);
    if (memory == NULL) {
        survey->failure = TEXT_MEMORY_ALLOCATION_FAILED;
        goto cleanup;
    }
    in.buffer = memory;
    opened = open_patch(patch_path, &in, &refusal);
    // Taken before the result is checked, since open_patch may fail after it has the length, as
    // for a bad header; otherwise this stays 0.
    survey->patch_length = in.length;
    if (!opened) {
        survey->failure = refusal.reason;
        goto cleanup;
    }
    while (!ended) {
        if (!read_patch_item(&in, memory + PATCH_READ_BUFFER_SIZE, &item)) {
            survey->failure = TEXT_EOF_NOT_FOUND;
            // item.start is set even when the read fails, so this is where the incomplete item
            // begins, not where its bytes ran out.
            survey->stop_position = item.start;
            goto cleanup;
        }
        if (item.kind == PATCH_END) {
            survey->has_truncation = item.has_truncation;
            survey->truncation = item.truncation;
            ended = 1;
        } else {
            // Counted before the visit, so the figures include a record at which the visitor
            // stops.
            count_record(survey, &item);
            if (visit != NULL && !visit(context, &item)) {
                survey->stop_position = patch_position(&in);
                goto cleanup;
            }
        }
    }
    ok = 1;

cleanup:
    platform_free(memory);
    platform_close(in.file);
    return ok;
}

int patched_length(const patch_survey *survey, uint64_t target_length, uint64_t *length)
{
    // With a target of 100 bytes and only a count-0 run at offset 500, record_end is 500 and
    // write_end 0: a truncation size of 300 is accepted, and without one the length stays 100.
    uint64_t tracked = target_length > survey->record_end ? target_length : survey->record_end;

    if (survey->has_truncation) {
        *length = survey->truncation;
        return survey->truncation <= tracked;
    }
    /* A run of count 0 writes nothing, so it lengthens nothing either. */
    *length = target_length > survey->write_end ? target_length : survey->write_end;
    return 1;
}
