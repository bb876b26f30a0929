/* The patch's passes (see file_check.h and check_passes.h): the survey of
 * what it holds, and the patched result, for which the patch is read
 * again with the engine's reader and its records written into a copy of
 * the file's head. No record starts above 0xFFFFFF and none holds more
 * than 0xFFFF bytes, so a patch changes nothing at or beyond IPS_REACH:
 * beyond the head, the patched file is the file itself up to its size. */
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

int check_patch(const char *patch_path, patch_record_visitor visit, void *context,
                const check_progress *progress, patch_check *patch)
{
    check_meter meter = {progress, 0, 0};
    int ok = 0;

    memset(patch, 0, sizeof *patch);
    ok = watched_survey(patch_path, visit, context, &meter, 1, &patch->survey, &patch->failure);
    if (ok)
        patched_length(&patch->survey, 0, &patch->least_patched_size);
    return ok;
}

/* Writes one record into the patched head, as the engine writes it into
 * a target; the head is zero beyond the file, as a target lengthened by a
 * record is. */
static int write_record(void *context, const patch_item *record)
{
    uint8_t *patched = (uint8_t *)context;

    if (record->kind == PATCH_PLAIN_RECORD)
        memcpy(patched + record->offset, record->data, record->length);
    else
        memset(patched + record->offset, record->value, record->length);
    return 1;
}

/* Every byte that the patch leaves in the patched file is the file's own:
 * none lies beyond the file's end, and the heads agree. Bytes that the
 * truncation cuts away do not count. */
static int holds_patch(const patch_survey *survey, uint64_t file_size, const uint8_t *head,
                       uint32_t head_size, const uint8_t *patched, uint64_t patched_size)
{
    uint64_t written_end = survey->write_end < patched_size ? survey->write_end : patched_size;
    uint64_t compared = patched_size < head_size ? patched_size : head_size;

    return written_end <= file_size && memcmp(head, patched, (size_t)compared) == 0;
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

int form_patched_head(const file_check_request *request, uint64_t file_size,
                      const uint8_t *head, uint32_t head_size, check_meter *meter,
                      uint8_t **patched, patched_form *form, check_failure *failure)
{
    const patch_survey *survey = &request->patch->survey;
    patch_survey again;

    /* Pages of the patched head that neither the file nor a record fills
     * are never touched, so a small file costs little. The caller releases
     * the head whatever this returns. */
    *patched = (uint8_t *)calloc(IPS_REACH, 1);
    if (*patched == NULL) {
        note_check_failure(failure, CHECK_FILE, CHECK_FAILED_WITH_TEXT,
                           TEXT_MEMORY_ALLOCATION_FAILED, request->path);
        return 0;
    }
    memcpy(*patched, head, head_size);
    if (!watched_survey(request->patch_path, write_record, *patched, meter, 0, &again,
                        failure))
        return 0;
    form->holds_patch = holds_patch(survey, file_size, head, head_size, *patched, form->size);
    return 1;
}
