/* The two user-level operations: check the job's paths in a fixed order,
 * derive the output path, ask, call the engine, report one outcome. */
#include "operations/patch_operations.h"

#include <stdint.h>
#include <string.h>

#include "base/result_text.h"
#include "engine/ips_apply.h"
#include "engine/ips_create.h"
#include "engine/job_stop.h"
#include "engine/progress.h"
#include "operations/path_helpers.h"
#include "platform/failure_reason.h"
#include "platform/platform.h"
#include "texts/texts.h"

/* Longest extension of a path held in a path buffer, with its zero. */
#define EXTENSION_BUFFER_SIZE 260

/* Two paths are the same when the strings are equal and also when both
 * reach one existing file: a differently cased, relative or linked spelling
 * of an input must never let a run overwrite, re-attribute or delete it. */
static int same_path(const char *a, const char *b)
{
    return platform_compare_strings(a, b) == 0 || platform_same_file(a, b);
}

/* Sends the question and tells whether it was answered yes; with no window
 * nothing is sent and the preset yes stands. */
static int ask(platform_window window, int32_t *answer, const char *question)
{
    platform_send_message(window, UM_QUESTION, (uintptr_t)answer, (intptr_t)question);
    return *answer != 0;
}

/* The copy of the file to be patched, as the window follows it: the status
 * "Copying..." and the copied percentage, at most one message per percent.
 * The copy's first report (nothing copied yet) and its last (all of it)
 * send nothing, so a copy done in one step shows nothing of its own; the
 * engine's messages follow either way. Answers 0, stopping the copy, once
 * a stop was requested. */
struct copy_follower {
    platform_window window;
    uint32_t last_percent;
    int shown;
};

static int follow_copy(uint64_t copied, uint64_t total, void *context)
{
    copy_follower *follower = (copy_follower *)context;
    uint32_t percent = 0;

    if (copied > 0 && copied < total) {
        percent = (uint32_t)(copied * 100u / total);
        if (!follower->shown || percent > follower->last_percent) {
            platform_send_message(follower->window, UM_PROGRESS, percent,
                                  (intptr_t)text_of(TEXT_COPYING));
            follower->last_percent = percent;
            follower->shown = 1;
        }
    }
    return !job_stop_requested();
}

/* The checks that open both runs: the first path, then the second, must
 * exist. 0 with the refusal in text when one does not. */
static int inputs_exist(const char *first, const char *second, char *text, size_t size)
{
    const char *missing = !path_exists(first) ? first : !path_exists(second) ? second : NULL;

    if (missing != NULL)
        format_text(text, size, text_of(TEXT_DOES_NOT_EXIST), missing);
    return missing == NULL;
}

/* The first look at the patch: its stamp, taken before anything of it is
 * read, then its start. 0 with the refusal in text: a patch that cannot be
 * opened (the platform noted why, and the window and the native line show
 * it), or one that opens and is no IPS file. A folder (natively also a
 * FIFO or device), which the existence check lets pass, is no IPS file
 * either: it is there, but no file that could be one. */
static int patch_is_ips(const char *patch, platform_file_stamp *stamp, char *text, size_t size)
{
    int is_ips = 0;
    int stamped = platform_stamp_file(patch, stamp);
    int readable = stamped && read_ips_header(patch, &is_ips);

    if (!readable && (!stamped || stamp->regular))
        format_text(text, size, text_of(TEXT_COULD_NOT_BE_OPENED), patch);
    else if (!is_ips)
        format_text(text, size, text_of(TEXT_OPERATION_NOT_AN_IPS_FILE), patch);
    return is_ips;
}

/* 1 when the patch is as its stamp says it was before it was first read:
 * the same size and last-write time (natively also change time). */
static int patch_unchanged(const char *patch, const platform_file_stamp *before)
{
    platform_file_stamp now = {0, 0, 0, 0};

    return platform_stamp_file(patch, &now) && now.size == before->size &&
           now.write_time == before->write_time && now.change_time == before->change_time &&
           now.regular == before->regular;
}

/* The finish text of an input that changed while the job read it: the
 * sentence of the step it failed (may be null) and, as its second line,
 * which file changed. The note keeps the system's reason out, and gives
 * the native program its own line. */
static void tell_input_changed(const char *sentence, const char *input, char *text, size_t size)
{
    char line[RESULT_TEXT_SIZE];

    platform_note_input_changed(input);
    format_text(line, sizeof line, text_of(TEXT_INPUT_CHANGED), input);
    if (sentence != NULL)
        format_text(text, size, "%s\n%s", sentence, line);
    else
        format_text(text, size, "%s", line);
}

/* The checks once the output path is known: no two of the three paths may
 * name one file. The first path is named when it meets either other, the
 * second when it meets the output. 0 with the refusal in text. */
static int paths_are_distinct(const char *first, const char *second, const char *output,
                              char *text, size_t size)
{
    const char *named = NULL;

    if (same_path(first, second) || same_path(first, output))
        named = first;
    else if (same_path(second, output))
        named = second;
    if (named != NULL)
        format_text(text, size, text_of(TEXT_PATHS_ARE_THE_SAME), named);
    return named == NULL;
}

/* Asks the confirmation that text holds and, when the output exists (told in
 * output_exists), whether it may be overwritten; that question is formatted
 * into text too. 1 when the run may go on. */
static int confirmed(platform_window window, int32_t *answer, char *text, size_t size,
                     const char *output_path, int *output_exists)
{
    int yes = ask(window, answer, text);

    *output_exists = yes && path_exists(output_path);
    if (*output_exists) {
        format_text(text, size, text_of(TEXT_ALREADY_EXISTS_OVERWRITE), output_path);
        yes = ask(window, answer, text);
    }
    return yes;
}

/* Sends the run's one finish message. A stopped job ends silently, as a
 * declined one: its window asked for the stop and is closing. */
static void send_finish(platform_window window, uint32_t result, const char *finish_text)
{
    if (!result && job_stop_requested())
        finish_text = NULL;
    platform_send_message(window, UM_FINISH, result, (intptr_t)finish_text);
}

/* What the commit may replace: a file of the output's name that the user
 * allowed to be overwritten, and any file when the run was told so (or,
 * without a window, by the preset yes); else nothing, so that a name that
 * was free at the question is never taken from a file that appeared
 * since. */
static int consent_of(const job_request *job, int replace_any, int output_exists)
{
    return job->window == NULL || replace_any || output_exists ? PLATFORM_MAY_REPLACE
                                                               : PLATFORM_NAME_WAS_FREE;
}

/* The output path of a run: the one given, when there is one, else the
 * one derived from path with extension. 0 when it does not fit a path
 * buffer. */
static int choose_output_path(const char *given, const char *path, const char *extension,
                              char *output_path)
{
    size_t length = 0;

    if (given == NULL)
        return replace_extension(path, output_path, PATH_BUFFER_SIZE, extension);
    length = strlen(given);
    if (length >= PATH_BUFFER_SIZE)
        return 0;
    memcpy(output_path, given, length + 1);
    return 1;
}

uint32_t run_create_operation(void *argument)
{
    return run_create_operation_to((const job_request *)argument, NULL, 0);
}

uint32_t run_create_operation_to(const job_request *job, const char *given_output,
                                 int replace_any)
{
    const char *unmodified = job->first_path;
    const char *modified = job->second_path;
    char output_path[PATH_BUFFER_SIZE];
    char text[RESULT_TEXT_SIZE];
    platform_replacement output = PLATFORM_REPLACEMENT_EMPTY;
    const char *to_write = NULL;
    const char *finish_text = text;
    int32_t answer = 1;
    int output_exists = 0;
    uint32_t result = 0;

    output_path[0] = '\0';
    text[0] = '\0';
    platform_send_message(job->window, UM_START, 0, 0);

    if (!inputs_exist(unmodified, modified, text, sizeof text))
        goto done;
    if (!choose_output_path(given_output, modified, "ips", output_path)) {
        format_text(text, sizeof text, text_of(TEXT_FULL_PATH_TOO_LONG),
                    given_output != NULL ? given_output : modified);
        goto done;
    }
    if (!paths_are_distinct(unmodified, modified, output_path, text, sizeof text))
        goto done;

    /* An existing patch keeps its attributes: the new one takes them over. */
    format_text(text, sizeof text, text_of(TEXT_CONFIRM_CREATE), unmodified, modified, output_path);
    if (!confirmed(job->window, &answer, text, sizeof text, output_path, &output_exists)) {
        finish_text = NULL;
        goto done;
    }

    /* The patch is written beside the old one and takes its place only when
     * complete. Where nothing can be written for it, the engine is given no
     * file to write: it fails where it would create the patch, with its own
     * message, after checking the inputs first as it always does. */
    text[0] = '\0';
    if (platform_begin_replacement(output_path, PLATFORM_KEEP_ATTRIBUTES,
                                   consent_of(job, replace_any, output_exists), &output))
        to_write = output.path;
    if (output.too_long) {
        format_text(text, sizeof text, text_of(TEXT_FULL_PATH_TOO_LONG), output_path);
        goto done;
    }
    if (create_ips_patch_named(unmodified, modified, to_write, output_path, text, job->window,
                               UM_PROGRESS)) {
        result = platform_commit_replacement(&output);
        if (!result)
            format_text(text, sizeof text, "%s", text_of(TEXT_COULD_NOT_CREATE_NEW_FILE));
    }
done:
    if (!result)
        platform_roll_back_replacement(&output);
    send_finish(job->window, result, finish_text);
    return result;
}

uint32_t run_apply_operation(void *argument)
{
    return run_apply_operation_to((const job_request *)argument, NULL, 0);
}

uint32_t run_apply_operation_to(const job_request *job, const char *given_output,
                                int replace_any)
{
    const char *patch = job->first_path;
    const char *target = job->second_path;
    char extension[EXTENSION_BUFFER_SIZE];
    char output_path[PATH_BUFFER_SIZE];
    char text[RESULT_TEXT_SIZE];
    platform_replacement output = PLATFORM_REPLACEMENT_EMPTY;
    platform_file_stamp patch_stamp = {0, 0, 0, 0};
    copy_follower follower = {job->window, 0, 0};
    const char *finish_text = text;
    int32_t answer = 1;
    int output_exists = 0;
    uint32_t result = 0;

    extension[0] = '\0';
    output_path[0] = '\0';
    text[0] = '\0';
    platform_send_message(job->window, UM_START, 0, 0);

    if (!inputs_exist(patch, target, text, sizeof text))
        goto done;
    if (!patch_is_ips(patch, &patch_stamp, text, sizeof text))
        goto done;
    /* The extension of a path that fits a path buffer always fits here; were
     * it ever cut, the copy would simply have no extension. */
    extract_extension(target, extension, EXTENSION_BUFFER_SIZE);
    if (!choose_output_path(given_output, patch, extension, output_path)) {
        format_text(text, sizeof text, text_of(TEXT_FULL_PATH_TOO_LONG),
                    given_output != NULL ? given_output : patch);
        goto done;
    }
    if (!paths_are_distinct(patch, target, output_path, text, sizeof text))
        goto done;

    format_text(text, sizeof text, text_of(TEXT_CONFIRM_APPLY), target, output_path, patch);
    if (!confirmed(job->window, &answer, text, sizeof text, output_path, &output_exists)) {
        finish_text = NULL;
        goto done;
    }
    /* The copy is made and patched beside the old one, which it replaces
     * only when complete; a consented read-only old copy is made writable at
     * that moment. Where no copy can be made there (an old copy that another
     * program holds, a folder where nothing can be created), the copy fails. */
    if (!platform_begin_copy_replacement(output_path, target,
                                         consent_of(job, replace_any, output_exists),
                                         job->window != NULL ? follow_copy : NULL, &follower,
                                         &output)) {
        if (output.too_long)
            format_text(text, sizeof text, text_of(TEXT_FULL_PATH_TOO_LONG), output_path);
        else if (output.input_changed)
            tell_input_changed(text_of(TEXT_FILE_COULD_NOT_BE_COPIED), target, text, sizeof text);
        else
            format_text(text, sizeof text, "%s", text_of(TEXT_FILE_COULD_NOT_BE_COPIED));
        goto done;
    }
    /* The copy inherits the attributes of the file to be patched; the engine
     * must be able to write it whatever they were. */
    platform_set_normal_attributes(output.path);

    text[0] = '\0';
    /* The engine has read the patch to its end: had the patch changed
     * meanwhile, the copy would hold parts of two patches. */
    if (apply_ips_patch_named(output.path, output_path, patch, text, job->window, UM_PROGRESS)) {
        if (!patch_unchanged(patch, &patch_stamp)) {
            tell_input_changed(NULL, patch, text, sizeof text);
            goto done;
        }
        result = platform_commit_replacement(&output);
        if (!result)
            format_text(text, sizeof text, "%s", text_of(TEXT_FILE_COULD_NOT_BE_COPIED));
    }
done:
    if (!result)
        platform_roll_back_replacement(&output);
    send_finish(job->window, result, finish_text);
    return result;
}
