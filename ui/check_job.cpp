/* The check's worker (see check_job.h). */
#include "ui/check_job.h"

#include <stdint.h>
#include <string.h>

#include "base/modes.h"
#include "engine/progress.h"
#include "operations/job_result.h"
#include "texts/texts.h"

/* The bar follows the bytes read, one step per percent at most, each with
 * the status, as the apply's copy shows its progress; a stop's "Stopping..."
 * is kept by the window. */
static void follow_check(void *context, uint64_t done, uint64_t total)
{
    check_job *check = (check_job *)context;
    uint32_t percent = 100;

    if (done < total)
        percent = (uint32_t)(total > UINT64_MAX / 100u ? done / (total / 100u)
                                                       : done * 100u / total);
    if (percent > check->last_percent) {
        SendMessageA(check->window, UM_PROGRESS, percent, (LPARAM)text_of(TEXT_CHECKING));
        check->last_percent = percent;
    }
}

/* Apply mode: the patch, then the file with the patch applied in memory.
 * The bar follows the pass that reads the most: the patch's when it is
 * checked alone, else the file's, which reads the patch again too. */
static int check_patch_and_file(check_job *check, const check_progress *progress)
{
    check_findings *findings = &check->findings;
    int with_file = findings->second_path[0] != '\0';
    file_check_request request;

    if (!check_patch(findings->first_path, NULL, NULL, with_file ? NULL : progress,
                     &findings->patch)) {
        findings->failure = findings->patch.failure;
        return 0;
    }
    if (!with_file)
        return 1;
    memset(&request, 0, sizeof request);
    request.path = findings->second_path;
    request.kinds = CHECKSUM_ALL_KINDS;
    request.patch_path = findings->first_path;
    request.patch = &findings->patch;
    request.progress = progress;
    if (!check_file(&request, &findings->file)) {
        findings->failure = findings->file.failure;
        return 0;
    }
    return 1;
}

/* Create mode: both files side by side. */
static int check_two_files(check_job *check, const check_progress *progress)
{
    check_findings *findings = &check->findings;
    file_compare_request request;

    memset(&request, 0, sizeof request);
    request.paths[COMPARED_UNMODIFIED] = findings->first_path;
    request.paths[COMPARED_MODIFIED] = findings->second_path;
    request.kinds = CHECKSUM_ALL_KINDS;
    request.progress = progress;
    if (!compare_files(&request, &findings->comparison)) {
        findings->failure = findings->comparison.failure;
        return 0;
    }
    return 1;
}

DWORD WINAPI run_check_job(LPVOID parameter)
{
    check_job *check = (check_job *)parameter;
    check_progress progress = {follow_check, check};
    job_result result;

    SendMessageA(check->window, UM_START, 0, 0);
    check->last_percent = 0;
    SendMessageA(check->window, UM_PROGRESS, 0, (LPARAM)text_of(TEXT_CHECKING));
    if (check->findings.mode == MODE_CREATE)
        check->findings.completed = check_two_files(check, &progress);
    else
        check->findings.completed = check_patch_and_file(check, &progress);
    memset(&result, 0, sizeof result);
    if (check->findings.completed)
        result.outcome = JOB_DONE;
    else if (check->findings.failure.kind == CHECK_STOPPED)
        result.outcome = JOB_DECLINED;
    else
        result.outcome = JOB_FAILED;
    SendMessageA(check->window, UM_FINISH, check->findings.completed ? 1 : 0, (LPARAM)&result);
    return check->findings.completed ? 0 : 1;
}
