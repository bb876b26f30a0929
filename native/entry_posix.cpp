/* The patch tool's entry on Linux: reads the command line (both its forms,
 * native_options.h), then runs one job with the terminal as its front end
 * and prints the job's result on one line: to standard output on success
 * (unless quiet), to standard error on failure. Whatever went to standard
 * output is checked once at the end, so that a result line or a help text
 * that never arrived (a full disk, a closed pipe) fails the run. */
#include <errno.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/ips_format.h"
#include "engine/patch_survey.h"

#include "operations/batch_run.h"
#include "native/expected_checksums.h"
#include "native/info_job.h"
#include "native/native_options.h"
#include "native/printed_names.h"
#include "native/terminal_front_end.h"

/* TAVRIX_VERSION comes from the build: the project's version. */

/* The exit status of a run whose output could not be written. */
#define WRITE_ERROR_STATUS 1

/* An output name that the program derived itself is not replaced unless
 * told to (-f), as compressors treat the names they derive; one the user
 * gave is replaced as cp replaces its target, unless -n. The switch form
 * keeps the Windows program's behaviour, which replaces. */
static enum overwrite_policy policy_of(const native_request *request)
{
    enum overwrite_policy policy = OVERWRITE_NOT_DERIVED;

    if (!request->conventional)
        policy = OVERWRITE_ALLOWED;
    else if (request->no_clobber)
        policy = OVERWRITE_NEVER;
    else if (request->force || request->output_path[0] != '\0')
        policy = OVERWRITE_ALLOWED;
    return policy;
}

/* --header=skip needs a file that holds more than its header; 0 with the
 * refusal in line otherwise. A file that cannot be looked at is left to
 * the job, which says why. */
static int holds_more_than_a_header(const native_request *request, char *line, size_t size)
{
    char name[ESCAPED_NAME_SIZE];
    struct stat info;
    int holds = 1;

    if (stat(request->job.second_path, &info) == 0 && info.st_size <= request->header_shift) {
        escape_name(name, sizeof name, request->job.second_path);
        snprintf(line, size,
                 "tavrix: %s: %lld bytes, too short for --header=skip (it needs more than "
                 "the %d-byte header); nothing written",
                 name, (long long)info.st_size, request->header_shift);
        holds = 0;
    }
    return holds;
}

/* --header=assume: no patch may cut the file to a size inside the header
 * that it supposes, which would leave less than nothing. 0 with the
 * refusal in line for the first that does. A patch that cannot be read is
 * left to the job, which says why. */
static int cuts_beyond_the_header(const native_request *request, char *line, size_t size)
{
    const uint32_t header = (uint32_t)-request->header_shift;
    char name[ESCAPED_NAME_SIZE];
    int beyond = 1;

    for (int i = 0; i < request->apply_patch_count && beyond; i++) {
        patch_survey survey;
        if (survey_patch(request->apply_patches[i], NULL, NULL, &survey) &&
            survey.has_truncation && survey.truncation < header) {
            escape_name(name, sizeof name, request->apply_patches[i]);
            snprintf(line, size,
                     "tavrix: %s: cuts the file to %u bytes, inside the %u-byte header that "
                     "--header=assume supposes; nothing written",
                     name, (unsigned)survey.truncation, (unsigned)header);
            beyond = 0;
        }
    }
    return beyond;
}

/* The front end's check before apply writes anything: --expect, on the
 * file as given, then what --header needs of the file and the patches. */
static int check_before_writing(void *context, char *line, size_t size)
{
    const native_request *request = (const native_request *)context;

    return check_expected_checksums(request, line, size) &&
           (request->header_shift <= 0 || holds_more_than_a_header(request, line, size)) &&
           (request->header_shift >= 0 || cuts_beyond_the_header(request, line, size));
}

/* What the apply asks beyond the job of one patch: the patches of a chain
 * and the header shift. */
static apply_request apply_request_of(const native_request *request)
{
    apply_request apply;

    memset(&apply, 0, sizeof apply);
    apply.patch_count = request->apply_patch_count;
    for (int i = 0; i < request->apply_patch_count; i++)
        apply.patches[i] = request->apply_patches[i];
    apply.header_shift = request->header_shift;
    return apply;
}

/* The terminal as the job's front end: its progress line unless quiet or
 * not a terminal, the overwrite policy of the command line, and the job's
 * window set to it. */
static void open_front_end(native_request *request, terminal_front_end *front)
{
    FILE *progress = !request->quiet && isatty(STDERR_FILENO) ? stderr : NULL;

    terminal_front_end_open(front, progress, policy_of(request));
    request->job.window = terminal_front_end_window(front);
}

/* The line on standard error that counts what a header form left out:
 * `writes` says who wrote it, `header` which header it fell in. */
static void tell_left_out(uint32_t bytes, const char *writes, const char *header, int size)
{
    if (bytes > 0)
        fprintf(stderr, "tavrix: %u %s that the %s inside the %s%d-byte header %s left out\n",
                (unsigned)bytes, bytes == 1 ? "byte" : "bytes", writes, header, size,
                bytes == 1 ? "was" : "were");
}

static int run_job(native_request *request)
{
    terminal_front_end front;
    const char *output = request->output_path[0] != '\0' ? request->output_path : NULL;
    char line[FRONT_END_TEXT_SIZE + 2 * PATH_BUFFER_SIZE];
    apply_request apply = apply_request_of(request);
    int exit_code = 1;

    open_front_end(request, &front);
    if (request->expected_count > 0 || request->header_shift != 0) {
        front.check = check_before_writing;
        front.check_context = request;
    }
    /* A name the policy lets the job replace may be replaced whatever has
     * it by the end; under the others a name found free stays the job's
     * only while nothing else takes it. */
    exit_code = batch_exit_code_with(request->mode, &request->job, output,
                                     policy_of(request) == OVERWRITE_ALLOWED,
                                     request->mode == MODE_APPLY ? &apply : NULL);
    if (exit_code != 0) {
        terminal_front_end_failure_line(&front, line, sizeof line);
        fprintf(stderr, "%s\n", line);
    } else if (!request->quiet) {
        /* What --header=assume could not write: the result line stays the
         * job's one line on standard output. */
        tell_left_out(apply.left_out,
                      request->apply_patch_count > 1 ? "patches write" : "patch writes",
                      "missing ", -request->header_shift);
        fprintf(stdout, "%s\n", front.finish_text);
    }
    return exit_code;
}

/* The line of a rebase that the patch's records or truncation size
 * refused, without its newline. */
static void word_rebase_problem(const native_request *request, const rebase_settings *settings,
                                char *line, size_t size)
{
    const uint32_t value = settings->problem_value;
    const uint32_t moved = value + (uint32_t)request->header_shift;
    char name[ESCAPED_NAME_SIZE];

    escape_name(name, sizeof name, request->job.first_path);
    switch (settings->problem) {
    case REBASE_RECORD_BEYOND_REACH:
        snprintf(line, size,
                 "tavrix: %s: the record at offset 0x%X would start at 0x%X, beyond the "
                 "16 MiB that IPS can address; nothing written",
                 name, (unsigned)value, (unsigned)moved);
        break;
    case REBASE_TRUNCATION_INSIDE_HEADER:
        snprintf(line, size,
                 "tavrix: %s: cuts the file to %u bytes, inside the %d-byte header that "
                 "--header=strip removes; nothing written",
                 name, (unsigned)value, -request->header_shift);
        break;
    default:
        snprintf(line, size,
                 "tavrix: %s: cuts the file to %u bytes, which would be %u, beyond the "
                 "16 MiB that IPS can address; nothing written",
                 name, (unsigned)value, (unsigned)moved);
        break;
    }
}

/* The rebase job: the patch written anew for a file with or without a
 * copier header, as create writes a patch. */
static int run_rebase(native_request *request)
{
    terminal_front_end front;
    const char *output = request->output_path[0] != '\0' ? request->output_path : NULL;
    char line[FRONT_END_TEXT_SIZE + 2 * PATH_BUFFER_SIZE];
    char name[ESCAPED_NAME_SIZE];
    rebase_request rebase;
    int succeeded = 0;

    rebase.extension = request->header == HEADER_STRIP ? "unheadered.ips" : "headered.ips";
    rebase.settings = new_rebase_settings(request->header_shift);
    open_front_end(request, &front);
    succeeded = run_rebase_operation(&request->job, output,
                                     policy_of(request) == OVERWRITE_ALLOWED, &rebase);
    if (!succeeded) {
        if (rebase.settings.problem != REBASE_FINE)
            word_rebase_problem(request, &rebase.settings, line, sizeof line);
        else
            terminal_front_end_failure_line(&front, line, sizeof line);
        fprintf(stderr, "%s\n", line);
    }
    /* A hazard for whoever applies the new patch with another tool, so it
     * is told with -q too. */
    if (succeeded && rebase.settings.at_end_marker > 0) {
        escape_name(name, sizeof name, front.result.path);
        fprintf(stderr,
                "tavrix: warning: %s has a record at offset 0x%X, whose offset field reads "
                "\"EOF\"; readers that take it for the end marker stop there\n",
                name, (unsigned)EOF_AS_OFFSET);
    }
    if (succeeded && !request->quiet) {
        tell_left_out(rebase.settings.left_out, "patch writes", "", -request->header_shift);
        fprintf(stdout, "%s\n", front.finish_text);
    }
    return succeeded ? 0 : 1;
}

/* The system's reason for a write to standard output that failed before
 * the close, where it is known (0: not known). The usage text is longer
 * than the stream's buffer, so its write fails on a full disk before the
 * close could tell why. */
static int early_write_reason = 0;

static void print_usage(void)
{
    if (fputs(NATIVE_USAGE, stdout) == EOF)
        early_write_reason = errno;
}

/* Closes standard output and tells whether all that was written to it
 * arrived. A standard output that was closed before the program started
 * is no failure when nothing was written to it. */
static int close_standard_output(void)
{
    int failed_before = ferror(stdout);
    int pending = __fpending(stdout) != 0;
    int close_failed = fclose(stdout) != 0;
    int reason = errno;

    if (failed_before || (close_failed && (pending || reason != EBADF))) {
        if (close_failed && !failed_before)
            fprintf(stderr, "tavrix: write error: %s\n", strerror(reason));
        else if (early_write_reason != 0)
            fprintf(stderr, "tavrix: write error: %s\n", strerror(early_write_reason));
        else
            fputs("tavrix: write error\n", stderr);
        return 0;
    }
    return 1;
}

/* The info job: PATCH, and the FILEs given. */
static int run_info(const native_request *request)
{
    info_request info;

    info.patch_path = request->job.first_path;
    info.files = request->info_files;
    info.file_count = request->info_file_count;
    info.list_records = request->records;
    info.json = request->json;
    info.expected = request->expected;
    info.expected_count = request->expected_count;
    return run_info_job(&info, stdout, stderr);
}

/* A refused command line: its reason, and the pointer to --help after a
 * wrong one. */
static int refuse_line(const native_request *request)
{
    fprintf(stderr, "tavrix: %s\n", request->error);
    if (request->suggest_help)
        fputs(NATIVE_TRY_HELP, stderr);
    return request->exit_code;
}

/* What the command line asks for, carried out; its exit status. */
static int carry_out(native_request *request)
{
    int exit_code = 0;

    switch (request->action) {
    case NATIVE_RUN:
        exit_code = run_job(request);
        break;
    case NATIVE_INFO:
        exit_code = run_info(request);
        break;
    case NATIVE_REBASE:
        exit_code = run_rebase(request);
        break;
    case NATIVE_HELP:
    case NATIVE_NO_JOB:
        print_usage();
        break;
    case NATIVE_VERSION:
        puts("tavrix " TAVRIX_VERSION);
        break;
    case NATIVE_REFUSED:
        exit_code = refuse_line(request);
        break;
    }
    return exit_code;
}

int main(int argc, char **argv)
{
    native_request request;
    int exit_code = 0;

    read_native_arguments(argc, argv, &request);
    exit_code = carry_out(&request);
    if (!close_standard_output() && exit_code == 0)
        exit_code = WRITE_ERROR_STATUS;
    return exit_code;
}
