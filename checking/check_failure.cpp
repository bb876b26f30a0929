/* Noting a pass's failure into its record (see check_passes.h). */
#include "checking/check_passes.h"

#include <string.h>

#include "platform/failure_reason.h"

void note_check_failure(check_failure *failure, enum check_input input,
                        enum check_failure_kind kind, enum text_role text, const char *path)
{
    char failing[PATH_BUFFER_SIZE];

    memset(failure, 0, sizeof *failure);
    failure->kind = kind;
    failure->text = kind == CHECK_FAILED_WITH_TEXT ? text : TEXT_ROLE_COUNT;
    failure->input = input;
    format_text(failure->path, sizeof failure->path, "%s", path);
    failure->has_reason = platform_failure_reason(failure->reason, sizeof failure->reason,
                                                  failing, sizeof failing);
}

void note_survey_failure(check_failure *failure, const char *patch_path,
                         const patch_survey *survey)
{
    note_check_failure(failure, CHECK_PATCH, CHECK_FAILED_WITH_TEXT, survey->failure, patch_path);
    /* Only a patch that could be opened and sized was read up to a place. */
    failure->stop_known = survey->failure == TEXT_ENGINE_NOT_AN_IPS_FILE ||
                          survey->failure == TEXT_EOF_NOT_FOUND;
    if (failure->stop_known) {
        failure->stop_at = survey->stop_position;
        failure->stop_of = survey->patch_length;
    }
}
