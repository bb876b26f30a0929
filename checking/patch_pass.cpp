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
#include "platform/failure_reason.h"

int check_patch(const char *patch_path, patch_record_visitor visit, void *context,
                patch_check *patch)
{
    int ok = 0;

    memset(patch, 0, sizeof *patch);
    platform_forget_failure();
    ok = survey_patch(patch_path, visit, context, &patch->survey);
    if (ok)
        patched_length(&patch->survey, 0, &patch->least_patched_size);
    else
        note_survey_failure(&patch->failure, patch_path, &patch->survey);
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

int form_patched_head(const file_check_request *request, uint64_t file_size,
                      const uint8_t *head, uint32_t head_size, uint8_t **patched,
                      patched_form *form, check_failure *failure)
{
    const patch_survey *survey = &request->patch->survey;
    patch_survey again;
    int ok = 0;

    memset(form, 0, sizeof *form);
    *patched = NULL;
    form->asked = 1;
    form->refusal = TEXT_ROLE_COUNT;
    /* The engine takes no target of 4 GiB or more. */
    if ((file_size >> 32) != 0)
        form->refusal = TEXT_FILE_LARGER_THAN_4GB;
    else if (!patched_length(survey, file_size, &form->size))
        form->refusal = TEXT_TRUNCATE_INVALID;
    form->applies = form->refusal == TEXT_ROLE_COUNT;
    if (!form->applies) {
        form->size = 0;
        ok = 1;
        goto done;
    }
    /* Pages of the patched head that neither the file nor a record fills
     * are never touched, so a small file costs little. */
    *patched = (uint8_t *)calloc(IPS_REACH, 1);
    if (*patched == NULL) {
        note_check_failure(failure, CHECK_FILE, CHECK_FAILED_WITH_TEXT,
                           TEXT_MEMORY_ALLOCATION_FAILED, request->path);
        goto done;
    }
    memcpy(*patched, head, head_size);
    platform_forget_failure();
    if (!survey_patch(request->patch_path, write_record, *patched, &again)) {
        note_survey_failure(failure, request->patch_path, &again);
        goto done;
    }
    form->holds_patch = holds_patch(survey, file_size, head, head_size, *patched, form->size);
    ok = 1;
done:
    return ok;
}
