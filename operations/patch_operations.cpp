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
#include "engine/result_message.h"
#include "operations/job_result.h"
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
static int ask(platform_window window, int32_t *answer, enum job_question_kind kind,
               const char *output_path, const char *text)
{
    job_question question = {kind, output_path, text};

    platform_send_message(window, UM_QUESTION, (uintptr_t)answer, (intptr_t)&question);
    return *answer != 0;
}

/* The sentences that blame the input's own content: whatever a system call
 * said on the way there, the input is the cause. */
static int blames_the_input(enum text_role sentence)
{
    return sentence == TEXT_OPERATION_NOT_AN_IPS_FILE || sentence == TEXT_ENGINE_NOT_AN_IPS_FILE ||
           sentence == TEXT_EOF_NOT_FOUND || sentence == TEXT_TRUNCATE_INVALID;
}

/* The result is about file, at path. */
static void about(job_result *result, enum job_file file, const char *path, int named)
{
    result->file = file;
    format_text(result->path, sizeof result->path, "%s", file != JOB_FILE_NONE ? path : "");
    result->sentence_names_file = named && file != JOB_FILE_NONE;
}

/* The job fails with the edition's text for sentence, which names path,
 * the job's file of that role. */
static void fail_naming(job_result *result, enum text_role sentence, enum job_file file,
                        const char *path)
{
    result->outcome = JOB_FAILED;
    format_text(result->sentence, sizeof result->sentence, text_of(sentence), path);
    result->input_at_fault = blames_the_input(sentence);
    about(result, file, path, 1);
}

/* The job fails with the edition's text for sentence, which names no file;
 * it is about file, at path. */
static void fail_about(job_result *result, enum text_role sentence, enum job_file file,
                       const char *path)
{
    result->outcome = JOB_FAILED;
    format_text(result->sentence, sizeof result->sentence, "%s", text_of(sentence));
    result->input_at_fault = blames_the_input(sentence);
    about(result, file, path, 0);
}

/* The path of the job's file of role file. */
static const char *path_of(enum job_file file, const job_request *job, const char *output_path)
{
    switch (file) {
    case JOB_FILE_PATCH:
    case JOB_FILE_UNMODIFIED:
        return job->first_path;
    case JOB_FILE_TO_BE_PATCHED:
    case JOB_FILE_MODIFIED:
        return job->second_path;
    case JOB_FILE_OUTPUT:
        return output_path;
    default:
        return "";
    }
}

/* The job ends as the engine's run did (succeeded: its result), with its
 * sentence (a stopped run has none), about file: the one the sentence
 * names, or the job's file of that role. */
static void take_engine_result(job_result *result, int succeeded, const engine_result *engine,
                               enum job_file file, const job_request *job,
                               const char *output_path)
{
    result->outcome = succeeded ? JOB_DONE : JOB_FAILED;
    format_engine_result(result->sentence, engine);
    result->input_at_fault = blames_the_input(engine->sentence);
    result->beyond_reach = engine->beyond_reach;
    result->first_beyond = engine->first_beyond;
    about(result, file, engine->names_path ? engine->path : path_of(file, job, output_path),
          engine->names_path);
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

/* The roles of a run's two paths. */
struct job_roles {
    enum job_file first;
    enum job_file second;
};

static const job_roles APPLY_ROLES = {JOB_FILE_PATCH, JOB_FILE_TO_BE_PATCHED};
static const job_roles CREATE_ROLES = {JOB_FILE_UNMODIFIED, JOB_FILE_MODIFIED};

/* The checks that open both runs: the first path, then the second, must
 * exist. 0 with the refusal in result when one does not. */
static int inputs_exist(const char *first, const char *second, job_roles roles,
                        job_result *result)
{
    int first_exists = path_exists(first);
    int both_exist = first_exists && path_exists(second);

    if (!first_exists)
        fail_naming(result, TEXT_DOES_NOT_EXIST, roles.first, first);
    else if (!both_exist)
        fail_naming(result, TEXT_DOES_NOT_EXIST, roles.second, second);
    return both_exist;
}

/* The first look at the patch: its stamp, taken before anything of it is
 * read, then its start. 0 with the refusal in result: a patch that cannot be
 * opened (the platform noted why, and the window and the native line show
 * it), or one that opens and is no IPS file. A folder (natively also a
 * FIFO or device), which the existence check lets pass, is no IPS file
 * either: it is there, but no file that could be one. */
static int patch_is_ips(const char *patch, platform_file_stamp *stamp, job_result *result)
{
    int is_ips = 0;
    int stamped = platform_stamp_file(patch, stamp);
    int readable = stamped && read_ips_header(patch, &is_ips);

    if (!readable && (!stamped || stamp->regular))
        fail_naming(result, TEXT_COULD_NOT_BE_OPENED, JOB_FILE_PATCH, patch);
    else if (!is_ips)
        fail_naming(result, TEXT_OPERATION_NOT_AN_IPS_FILE, JOB_FILE_PATCH, patch);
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

/* The result of an input that changed while the job read it: the sentence
 * of the step it failed (may be null) and, as its second line, which file
 * changed. The note keeps the system's reason out, and gives the native
 * program its own line. */
static void tell_input_changed(const char *sentence, enum job_file file, const char *input,
                               job_result *result)
{
    char line[RESULT_TEXT_SIZE];

    platform_note_input_changed(input);
    format_text(line, sizeof line, text_of(TEXT_INPUT_CHANGED), input);
    result->outcome = JOB_FAILED;
    if (sentence != NULL)
        format_text(result->sentence, sizeof result->sentence, "%s\n%s", sentence, line);
    else
        format_text(result->sentence, sizeof result->sentence, "%s", line);
    about(result, file, input, 1);
}

/* The checks once the output path is known: no two of the three paths may
 * name one file. The first path is named when it meets either other, the
 * second when it meets the output. 0 with the refusal in result. */
static int paths_are_distinct(const char *first, const char *second, const char *output,
                              job_roles roles, job_result *result)
{
    int first_met = same_path(first, second) || same_path(first, output);
    int second_met = !first_met && same_path(second, output);

    if (first_met)
        fail_naming(result, TEXT_PATHS_ARE_THE_SAME, roles.first, first);
    else if (second_met)
        fail_naming(result, TEXT_PATHS_ARE_THE_SAME, roles.second, second);
    return !first_met && !second_met;
}

/* Asks the confirmation that text holds and, when the output exists (told in
 * output_exists), whether it may be overwritten; that question is formatted
 * into text too. 1 when the run may go on. */
static int confirmed(platform_window window, int32_t *answer, char *text, size_t size,
                     const char *output_path, int *output_exists)
{
    int yes = ask(window, answer, QUESTION_CONFIRMATION, output_path, text);

    *output_exists = yes && path_exists(output_path);
    if (*output_exists) {
        format_text(text, size, text_of(TEXT_ALREADY_EXISTS_OVERWRITE), output_path);
        yes = ask(window, answer, QUESTION_OVERWRITE, output_path, text);
    }
    return yes;
}

/* The end of a run that did not succeed, once it has rolled back: what the
 * platform noted of its failure joins the result. A stopped job ends
 * silently, as a declined one: its window asked for the stop and is
 * closing. */
static void end_unsucceeded(job_result *result)
{
    platform_read_failure(&result->failure);
    if (job_stop_requested())
        result->outcome = JOB_DECLINED;
    if (result->outcome == JOB_DECLINED)
        result->sentence[0] = '\0';
}

/* Sends the run's one finish message: the result (1 or 0) as its flag,
 * and the record. */
static void send_finish(platform_window window, uint32_t succeeded, const job_result *result)
{
    platform_send_message(window, UM_FINISH, succeeded, (intptr_t)result);
}

/* The file a copy that failed is about: the file to be patched where the
 * platform's note names it (it could not be read, or is no file that can
 * be copied), else the copy. Known once the failure is read. */
static void about_the_copy(job_result *result, const char *target, const char *output_path)
{
    if (result->failure.noted && strcmp(result->failure.path, target) == 0)
        about(result, JOB_FILE_TO_BE_PATCHED, target, 0);
    else
        about(result, JOB_FILE_OUTPUT, output_path, 0);
}

/* A result with every field zero or empty: failed, until a step says
 * otherwise. */
static void start_result(job_result *result)
{
    memset(result, 0, sizeof *result);
    result->outcome = JOB_FAILED;
}

/* The file that the sentence of an apply engine's run is about: the one it
 * names, or for a sentence that names none the file the failing step
 * read or wrote. A patch too large for the engine was so when it was
 * stamped; otherwise the copy was, and so the file it was made of. */
static enum job_file apply_engine_file(const engine_result *engine,
                                       const platform_file_stamp *patch_stamp)
{
    switch (engine->sentence) {
    case TEXT_PATCHED_SUCCESSFULLY:
    case TEXT_COULD_NOT_OPEN_FOR_WRITING:
    case TEXT_FILE_WRITING_FAILED:
        return JOB_FILE_OUTPUT;
    case TEXT_COULD_NOT_BE_OPENED:
    case TEXT_ENGINE_NOT_AN_IPS_FILE:
    case TEXT_EOF_NOT_FOUND:
    case TEXT_TRUNCATE_INVALID:
        return JOB_FILE_PATCH;
    case TEXT_FILE_LARGER_THAN_4GB:
        return patch_stamp->size >> 32 != 0 ? JOB_FILE_PATCH : JOB_FILE_TO_BE_PATCHED;
    default: /* no memory, or a size the system would not tell */
        return JOB_FILE_NONE;
    }
}

/* The same for a create engine's run: an input it could not open, which it
 * names, or the patch it writes. */
static enum job_file create_engine_file(const engine_result *engine, const char *unmodified)
{
    if (engine->sentence == TEXT_COULD_NOT_BE_OPENED)
        return strcmp(engine->path, unmodified) == 0 ? JOB_FILE_UNMODIFIED : JOB_FILE_MODIFIED;
    return engine->sentence == TEXT_ROLE_COUNT ? JOB_FILE_NONE : JOB_FILE_OUTPUT;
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

/* The start of a patch that a run writes (a create's, a rebase's): beside
 * the old file of the output's name, whose attributes the new one takes
 * over, and put in its place only when complete. Where nothing can be
 * written for it, *to_write stays null: the engine, given no file, fails
 * where it would create the patch, with its own message, after checking
 * its inputs first as it always does. 0 with the refusal in result when
 * the temporary file's path would be too long. */
static int begin_patch_output(const job_request *job, int replace_any, int output_exists,
                              const char *output_path, platform_replacement *output,
                              const char **to_write, job_result *result)
{
    if (platform_begin_replacement(output_path, PLATFORM_KEEP_ATTRIBUTES,
                                   consent_of(job, replace_any, output_exists), output))
        *to_write = output->path;
    if (output->too_long)
        fail_naming(result, TEXT_FULL_PATH_TOO_LONG, JOB_FILE_OUTPUT, output_path);
    return !output->too_long;
}

/* The end of a patch that a run wrote whole: it takes the output's name.
 * 0 with the failure in result when it cannot. */
static int commit_patch_output(platform_replacement *output, const char *output_path,
                               job_result *result)
{
    int committed = platform_commit_replacement(output);

    if (!committed)
        fail_about(result, TEXT_COULD_NOT_CREATE_NEW_FILE, JOB_FILE_OUTPUT, output_path);
    return committed;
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
    job_result result;
    engine_result engine = ENGINE_RESULT_EMPTY;
    platform_replacement output = PLATFORM_REPLACEMENT_EMPTY;
    const char *to_write = NULL;
    int32_t answer = 1;
    int output_exists = 0;
    uint32_t succeeded = 0;

    output_path[0] = '\0';
    text[0] = '\0';
    start_result(&result);
    platform_send_message(job->window, UM_START, 0, 0);

    if (!inputs_exist(unmodified, modified, CREATE_ROLES, &result))
        goto done;
    if (!choose_output_path(given_output, modified, "ips", output_path)) {
        if (given_output != NULL)
            fail_naming(&result, TEXT_FULL_PATH_TOO_LONG, JOB_FILE_OUTPUT, given_output);
        else
            fail_naming(&result, TEXT_FULL_PATH_TOO_LONG, JOB_FILE_MODIFIED, modified);
        goto done;
    }
    if (!paths_are_distinct(unmodified, modified, output_path, CREATE_ROLES, &result))
        goto done;

    format_text(text, sizeof text, text_of(TEXT_CONFIRM_CREATE), unmodified, modified, output_path);
    if (!confirmed(job->window, &answer, text, sizeof text, output_path, &output_exists)) {
        result.outcome = JOB_DECLINED;
        goto done;
    }

    if (!begin_patch_output(job, replace_any, output_exists, output_path, &output, &to_write,
                            &result))
        goto done;
    succeeded = create_ips_patch_with_result(unmodified, modified, to_write, output_path, &engine,
                                             job->window, UM_PROGRESS);
    take_engine_result(&result, succeeded, &engine, create_engine_file(&engine, unmodified), job,
                       output_path);
    if (succeeded)
        succeeded = commit_patch_output(&output, output_path, &result);
done:
    if (!succeeded) {
        platform_roll_back_replacement(&output);
        end_unsucceeded(&result);
    }
    send_finish(job->window, succeeded, &result);
    return succeeded;
}

uint32_t run_apply_operation(void *argument)
{
    return run_apply_operation_to((const job_request *)argument, NULL, 0);
}

uint32_t run_apply_operation_to(const job_request *job, const char *given_output,
                                int replace_any)
{
    return run_apply_operation_with(job, given_output, replace_any, NULL);
}

/* The job of one patch of a chain: the run's job with that patch as its
 * first path, so that every check and every result names the patch it is
 * about, as for a job of one patch. */
static void job_of_patch(const job_request *job, const char *patch, job_request *step)
{
    *step = *job;
    format_text(step->first_path, sizeof step->first_path, "%s", patch);
}

/* The checks of the patches after the first, which inputs_exist does not
 * see: each must exist. 0 with the refusal in result. */
static int later_patches_exist(const char *const *patches, int count, job_result *result)
{
    int exist = 1;

    for (int i = 1; i < count && exist; i++) {
        exist = path_exists(patches[i]);
        if (!exist)
            fail_naming(result, TEXT_DOES_NOT_EXIST, JOB_FILE_PATCH, patches[i]);
    }
    return exist;
}

/* Each patch must be an IPS file; its stamp is taken as it is first
 * looked at. 0 with the refusal in result. */
static int patches_are_ips(const char *const *patches, int count, platform_file_stamp *stamps,
                           job_result *result)
{
    int ips = 1;

    for (int i = 0; i < count && ips; i++)
        ips = patch_is_ips(patches[i], &stamps[i], result);
    return ips;
}

/* No patch may be the file to be patched or the output. 0 with the refusal
 * in result. */
static int all_paths_are_distinct(const char *const *patches, int count, const char *target,
                                  const char *output_path, job_result *result)
{
    int distinct = 1;

    for (int i = 0; i < count && distinct; i++)
        distinct = paths_are_distinct(patches[i], target, output_path, APPLY_ROLES, result);
    return distinct;
}

/* Every patch as its stamp says it was before it was first read; where
 * one is not, the result says which. */
static int patches_unchanged(const char *const *patches, int count,
                             const platform_file_stamp *stamps, job_result *result)
{
    int unchanged = 1;

    for (int i = 0; i < count && unchanged; i++) {
        unchanged = patch_unchanged(patches[i], &stamps[i]);
        if (!unchanged)
            tell_input_changed(NULL, JOB_FILE_PATCH, patches[i], result);
    }
    return unchanged;
}

/* Applies each patch in turn to the copy, in place, each covering its
 * share of the progress; the first that fails ends the chain, and its
 * result is the job's. 1 when every patch was applied. */
static int apply_patches(const job_request *job, const char *const *patches, int count,
                         const platform_file_stamp *stamps, const platform_replacement *output,
                         const char *output_path, apply_request *request, job_result *result)
{
    int applied = 1;

    for (int i = 0; i < count && applied; i++) {
        apply_settings settings = APPLY_SETTINGS_PLAIN;
        engine_result engine = ENGINE_RESULT_EMPTY;
        job_request step;

        job_of_patch(job, patches[i], &step);
        settings.shift = request != NULL ? request->header_shift : 0;
        settings.progress_from = (uint32_t)(i * 100 / count);
        settings.progress_to = (uint32_t)((i + 1) * 100 / count);
        applied = apply_ips_patch_set(output->path, output_path, patches[i], &settings, &engine,
                                      job->window, UM_PROGRESS);
        if (request != NULL)
            request->left_out += settings.left_out;
        take_engine_result(result, applied, &engine, apply_engine_file(&engine, &stamps[i]),
                           &step, output_path);
    }
    return applied;
}

uint32_t run_apply_operation_with(const job_request *job, const char *given_output,
                                  int replace_any, apply_request *request)
{
    const char *patches[MAX_APPLY_PATCHES];
    int count = 1;
    const char *target = job->second_path;
    char extension[EXTENSION_BUFFER_SIZE];
    char output_path[PATH_BUFFER_SIZE];
    char text[RESULT_TEXT_SIZE];
    job_result result;
    platform_replacement output = PLATFORM_REPLACEMENT_EMPTY;
    platform_file_stamp stamps[MAX_APPLY_PATCHES];
    copy_follower follower = {job->window, 0, 0};
    int32_t answer = 1;
    int output_exists = 0;
    int copy_failed = 0; /* the copy, or putting it in place, failed */
    uint32_t succeeded = 0;

    patches[0] = job->first_path;
    if (request != NULL && request->patch_count > 0) {
        count = request->patch_count < MAX_APPLY_PATCHES ? request->patch_count
                                                         : MAX_APPLY_PATCHES;
        memcpy(patches, request->patches, (size_t)count * sizeof patches[0]);
    }
    if (request != NULL)
        request->left_out = 0;
    memset(stamps, 0, sizeof stamps);
    extension[0] = '\0';
    output_path[0] = '\0';
    text[0] = '\0';
    start_result(&result);
    platform_send_message(job->window, UM_START, 0, 0);

    if (!inputs_exist(patches[0], target, APPLY_ROLES, &result))
        goto done;
    if (!later_patches_exist(patches, count, &result))
        goto done;
    if (!patches_are_ips(patches, count, stamps, &result))
        goto done;
    /* The extension of a path that fits a path buffer always fits here; were
     * it ever cut, the copy would simply have no extension. The name comes
     * from the last patch: the one whose result the output is. */
    extract_extension(target, extension, EXTENSION_BUFFER_SIZE);
    if (!choose_output_path(given_output, patches[count - 1], extension, output_path)) {
        if (given_output != NULL)
            fail_naming(&result, TEXT_FULL_PATH_TOO_LONG, JOB_FILE_OUTPUT, given_output);
        else
            fail_naming(&result, TEXT_FULL_PATH_TOO_LONG, JOB_FILE_PATCH, patches[count - 1]);
        goto done;
    }
    if (!all_paths_are_distinct(patches, count, target, output_path, &result))
        goto done;

    format_text(text, sizeof text, text_of(TEXT_CONFIRM_APPLY), target, output_path,
                patches[count - 1]);
    if (!confirmed(job->window, &answer, text, sizeof text, output_path, &output_exists)) {
        result.outcome = JOB_DECLINED;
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
        if (output.too_long) {
            fail_naming(&result, TEXT_FULL_PATH_TOO_LONG, JOB_FILE_OUTPUT, output_path);
        } else if (output.input_changed) {
            tell_input_changed(text_of(TEXT_FILE_COULD_NOT_BE_COPIED), JOB_FILE_TO_BE_PATCHED,
                               target, &result);
        } else {
            fail_about(&result, TEXT_FILE_COULD_NOT_BE_COPIED, JOB_FILE_OUTPUT, output_path);
            copy_failed = 1;
        }
        goto done;
    }
    /* The copy inherits the attributes of the file to be patched; the engine
     * must be able to write it whatever they were. */
    platform_set_normal_attributes(output.path);

    /* Each patch has been read to its end: had one changed meanwhile, the
     * copy would hold parts of two. */
    succeeded = apply_patches(job, patches, count, stamps, &output, output_path, request, &result);
    if (succeeded && !patches_unchanged(patches, count, stamps, &result)) {
        succeeded = 0;
    } else if (succeeded) {
        succeeded = platform_commit_replacement(&output);
        if (!succeeded) {
            fail_about(&result, TEXT_FILE_COULD_NOT_BE_COPIED, JOB_FILE_OUTPUT, output_path);
            copy_failed = 1;
        }
    }
done:
    if (!succeeded) {
        platform_roll_back_replacement(&output);
        end_unsucceeded(&result);
    }
    if (copy_failed)
        about_the_copy(&result, target, output_path);
    send_finish(job->window, succeeded, &result);
    return succeeded;
}

/* The file that the sentence of a rebase engine's run is about: the patch
 * it reads, or the one it writes. */
static enum job_file rebase_engine_file(const engine_result *engine)
{
    switch (engine->sentence) {
    case TEXT_COULD_NOT_BE_OPENED:
    case TEXT_ENGINE_NOT_AN_IPS_FILE:
    case TEXT_EOF_NOT_FOUND:
    case TEXT_FILE_LARGER_THAN_4GB:
    case TEXT_COULD_NOT_GET_FILE_SIZE:
        return JOB_FILE_PATCH;
    case TEXT_ROLE_COUNT:
    case TEXT_MEMORY_ALLOCATION_FAILED:
        return JOB_FILE_NONE;
    default:
        return JOB_FILE_OUTPUT;
    }
}

uint32_t run_rebase_operation(const job_request *job, const char *given_output, int replace_any,
                              rebase_request *request)
{
    const char *patch = job->first_path;
    char output_path[PATH_BUFFER_SIZE];
    char text[RESULT_TEXT_SIZE];
    job_result result;
    engine_result engine = ENGINE_RESULT_EMPTY;
    platform_replacement output = PLATFORM_REPLACEMENT_EMPTY;
    platform_file_stamp stamp = {0, 0, 0, 0};
    const char *to_write = NULL;
    int32_t answer = 1;
    int output_exists = 0;
    uint32_t succeeded = 0;

    output_path[0] = '\0';
    /* No window shows this job: the confirmation has no text of its own,
     * and the front end answers it without showing it. */
    text[0] = '\0';
    start_result(&result);
    request->settings = new_rebase_settings(request->settings.shift);
    platform_send_message(job->window, UM_START, 0, 0);

    if (!path_exists(patch)) {
        fail_naming(&result, TEXT_DOES_NOT_EXIST, JOB_FILE_PATCH, patch);
        goto done;
    }
    if (!patch_is_ips(patch, &stamp, &result))
        goto done;
    if (!choose_output_path(given_output, patch, request->extension, output_path)) {
        if (given_output != NULL)
            fail_naming(&result, TEXT_FULL_PATH_TOO_LONG, JOB_FILE_OUTPUT, given_output);
        else
            fail_naming(&result, TEXT_FULL_PATH_TOO_LONG, JOB_FILE_PATCH, patch);
        goto done;
    }
    if (same_path(patch, output_path)) {
        fail_naming(&result, TEXT_PATHS_ARE_THE_SAME, JOB_FILE_PATCH, patch);
        goto done;
    }
    if (!confirmed(job->window, &answer, text, sizeof text, output_path, &output_exists)) {
        result.outcome = JOB_DECLINED;
        goto done;
    }

    if (!begin_patch_output(job, replace_any, output_exists, output_path, &output, &to_write,
                            &result))
        goto done;
    succeeded = rebase_ips_patch(patch, to_write, output_path, &request->settings, &engine,
                                 job->window, UM_PROGRESS);
    take_engine_result(&result, succeeded, &engine, rebase_engine_file(&engine), job,
                       output_path);
    /* Read to its end: had it changed meanwhile, the new patch would hold
     * parts of two. */
    if (succeeded && !patch_unchanged(patch, &stamp)) {
        tell_input_changed(NULL, JOB_FILE_PATCH, patch, &result);
        succeeded = 0;
    } else if (succeeded) {
        succeeded = commit_patch_output(&output, output_path, &result);
    }
done:
    if (!succeeded) {
        platform_roll_back_replacement(&output);
        end_unsucceeded(&result);
    }
    send_finish(job->window, succeeded, &result);
    return succeeded;
}
