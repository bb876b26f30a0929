/* The patch's passes (see file_check.h and check_passes.h): the survey of
 * what it holds, noting the blocks of a file its records write in, and the
 * patched forms, for which the patch is read again with the engine's
 * reader, once for each such block, and each record's part in the block
 * written into a copy of it. No record starts above 0xFFFFFF and none
 * holds more than 0xFFFF bytes, so a patch changes nothing at or beyond
 * IPS_REACH (512 bytes more beneath a copier header): beyond that, a
 * patched form is the file itself up to its size. */
#include "checking/check_passes.h"

#include <stdlib.h>
#include <string.h>

#include "engine/ips_format.h"
#include "engine/job_stop.h"
#include "platform/failure_reason.h"

/* A survey watched for the job's stop request and its progress: each
 * record is looked at before the caller's visitor sees it. A record and
 * its head are at most 0xFFFF + 5 bytes, so the reader never goes far
 * between two looks. */
struct patch_watch {
    patch_record_visitor visit; /* the caller's, or null */
    void *context;
    check_meter *meter;
    /* The survey under way, whose patch_length is set once the patch is
     * open, before any record: the meter's total where sized_by_patch. */
    const patch_survey *survey;
    int sized_by_patch;
    uint32_t counted; /* the patch's bytes counted on the meter */
    int stopped;
};

static int watch_record(void *context, const patch_item *record)
{
    patch_watch *watch = (patch_watch *)context;

    if (job_stop_requested()) {
        watch->stopped = 1;
        return 0;
    }
    if (watch->sized_by_patch)
        watch->meter->total = watch->survey->patch_length;
    if (record->start - watch->counted >= CHECK_BLOCK_SIZE) {
        advance_meter(watch->meter, record->start - watch->counted);
        watch->counted = record->start;
    }
    return watch->visit == NULL || watch->visit(watch->context, record);
}

/* survey_patch watched; 0 with failure (input CHECK_PATCH) where it fails
 * or is stopped. The meter gets every byte of the patch when it succeeds;
 * sized_by_patch: the patch is all the meter counts, its size the total. */
static int watched_survey(const char *patch_path, patch_record_visitor visit, void *context,
                          check_meter *meter, int sized_by_patch, patch_survey *survey,
                          check_failure *failure)
{
    patch_watch watch = {visit, context, meter, survey, sized_by_patch, 0, 0};

    platform_forget_failure();
    if (survey_patch(patch_path, watch_record, &watch, survey)) {
        if (sized_by_patch)
            meter->total = survey->patch_length;
        advance_meter(meter, survey->patch_length - watch.counted);
        return 1;
    }
    if (watch.stopped)
        note_check_stopped(failure, CHECK_PATCH, patch_path);
    else
        note_survey_failure(failure, patch_path, survey);
    return 0;
}

/* The survey of check_patch, noting the blocks each record writes in. */
struct block_marks {
    patch_record_visitor visit; /* the caller's, or null */
    void *context;
    patch_check *patch;
};

static int mark_blocks(void *context, const patch_item *record)
{
    block_marks *marks = (block_marks *)context;
    const uint64_t shifts[PATCH_PLACEMENT_COUNT] = {0, COPIER_HEADER_SIZE};

    for (int placement = 0; record->length > 0 && placement < PATCH_PLACEMENT_COUNT;
         placement++) {
        uint64_t first = (record->offset + shifts[placement]) / CHECK_BLOCK_SIZE;
        uint64_t last =
            (record->offset + shifts[placement] + record->length - 1) / CHECK_BLOCK_SIZE;
        for (uint64_t block = first; block <= last; block++)
            marks->patch->written_blocks[placement] |= 1u << block;
    }
    return marks->visit == NULL || marks->visit(marks->context, record);
}

int check_patch(const char *patch_path, patch_record_visitor visit, void *context,
                const check_progress *progress, patch_check *patch)
{
    check_meter meter = {progress, 0, 0};
    block_marks marks = {visit, context, patch};
    int ok = 0;

    memset(patch, 0, sizeof *patch);
    ok = watched_survey(patch_path, mark_blocks, &marks, &meter, 1, &patch->survey,
                        &patch->failure);
    if (ok) {
        patched_length(&patch->survey, 0, &patch->least_patched_size);
        patch->truncates_to_headered_size = patch->survey.has_truncation &&
                                            patch->survey.truncation > COPIER_HEADER_SIZE &&
                                            size_suggests_copier_header(patch->survey.truncation);
    }
    return ok;
}

/* Writes the part of one record that falls in the block, for each
 * placement, as the engine writes it into a target. */
static int write_record(void *context, const patch_item *record)
{
    patched_block *block = (patched_block *)context;
    const uint64_t shifts[PATCH_PLACEMENT_COUNT] = {0, COPIER_HEADER_SIZE};

    for (int placement = 0; placement < PATCH_PLACEMENT_COUNT; placement++) {
        uint64_t start = record->offset + shifts[placement];
        uint64_t end = start + record->length;
        uint64_t first = start > block->position ? start : block->position;
        uint64_t last = end < block->position + CHECK_BLOCK_SIZE
                            ? end
                            : block->position + CHECK_BLOCK_SIZE;
        uint8_t *bytes = block->blocks[placement];
        if (bytes == NULL || last <= first)
            continue;
        if (record->kind == PATCH_PLAIN_RECORD)
            memcpy(bytes + (first - block->position), record->data + (first - start),
                   (size_t)(last - first));
        else
            memset(bytes + (first - block->position), record->value, (size_t)(last - first));
    }
    return 1;
}

void decide_patched_form(const patch_check *patch, uint64_t file_size, patched_form *form)
{
    memset(form, 0, sizeof *form);
    form->asked = 1;
    form->refusal = TEXT_ROLE_COUNT;
    /* The engine takes no target of 4 GiB or more. */
    if ((file_size >> 32) != 0)
        form->refusal = TEXT_FILE_LARGER_THAN_4GB;
    else if (!patched_length(&patch->survey, file_size, &form->size))
        form->refusal = TEXT_TRUNCATE_INVALID;
    form->applies = form->refusal == TEXT_ROLE_COUNT;
    if (!form->applies)
        form->size = 0;
}

int write_patch_block(const char *patch_path, patched_block *block, check_meter *meter,
                      check_failure *failure)
{
    patch_survey again;

    return watched_survey(patch_path, write_record, block, meter, 0, &again, failure);
}
