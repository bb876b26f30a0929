/* Surveying a patch (see patch_survey.h). */
#include "engine/patch_survey.h"

#include <string.h>

#include "engine/ips_format.h"

/* Adds one record to the figures. */
static void count_record(patch_survey *survey, const patch_item *record)
{
    uint32_t end = record->offset + record->length;

    if (record->kind == PATCH_PLAIN_RECORD)
        survey->plain_records++;
    else
        survey->run_records++;
    survey->bytes_written += record->length;
    if (end > survey->record_end)
        survey->record_end = end;
    if (record->length == 0)
        return;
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
    patch_reader in = {PLATFORM_NO_FILE, NULL, 0, 0, 0};
    uint8_t header_room[IPS_HEADER_SIZE];
    const uint8_t *header = NULL;
    patch_item item;
    uint64_t size = 0;
    int ended = 0;
    int ok = 0;

    memset(survey, 0, sizeof *survey);
    survey->failure = TEXT_ROLE_COUNT;
    /* One block: the room for a record that the read buffer cuts, then the
     * read buffer, which thus starts at an odd offset (MAX_IPS_CHUNK). The
     * applier lays its block out the other way, its read buffers first
     * (ips_apply.cpp says why). */
    memory = (uint8_t *)platform_alloc(MAX_IPS_CHUNK + PATCH_READ_BUFFER_SIZE);
    if (memory == NULL) {
        survey->failure = TEXT_MEMORY_ALLOCATION_FAILED;
        goto done;
    }
    in.buffer = memory + MAX_IPS_CHUNK;
    if (!platform_open_shared_read(patch_path, &in.file)) {
        survey->failure = TEXT_COULD_NOT_BE_OPENED;
        goto done;
    }
    if (!platform_file_size(in.file, &size)) {
        survey->failure = TEXT_COULD_NOT_GET_FILE_SIZE;
        goto done;
    }
    if ((size >> 32) != 0) {
        survey->failure = TEXT_FILE_LARGER_THAN_4GB;
        goto done;
    }
    survey->patch_length = (uint32_t)size;
    header = take_patch(&in, IPS_HEADER_SIZE, header_room);
    if (header == NULL || memcmp(header, IPS_HEADER, IPS_HEADER_SIZE) != 0) {
        survey->failure = TEXT_ENGINE_NOT_AN_IPS_FILE;
        goto done;
    }
    while (!ended) {
        if (!read_patch_item(&in, survey->patch_length, memory, &item)) {
            survey->failure = TEXT_EOF_NOT_FOUND;
            survey->stop_position = item.start;
            goto done;
        }
        if (item.kind == PATCH_END) {
            survey->has_truncation = item.has_truncation;
            survey->truncation = item.truncation;
            ended = 1;
        } else {
            count_record(survey, &item);
            if (visit != NULL && !visit(context, &item)) {
                survey->stop_position = patch_position(&in);
                goto done;
            }
        }
    }
    ok = 1;
done:
    platform_free(memory);
    platform_close(in.file);
    return ok;
}

int patched_length(const patch_survey *survey, uint64_t target_length, uint64_t *length)
{
    uint64_t tracked = target_length > survey->record_end ? target_length : survey->record_end;

    if (survey->has_truncation) {
        *length = survey->truncation;
        return survey->truncation <= tracked;
    }
    /* A run of count 0 writes nothing, so it lengthens nothing either. */
    *length = target_length > survey->write_end ? target_length : survey->write_end;
    return 1;
}
