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
#include <unistd.h>

#include "operations/batch_run.h"
#include "native/expected_checksums.h"
#include "native/info_job.h"
#include "native/native_options.h"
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

/* The front end's check before apply writes anything: --expect. */
static int check_before_writing(void *context, char *line, size_t size)
{
    return check_expected_checksums((const native_request *)context, line, size);
}

static int run_job(native_request *request)
{
    terminal_front_end front;
    FILE *progress = !request->quiet && isatty(STDERR_FILENO) ? stderr : NULL;
    const char *output = request->output_path[0] != '\0' ? request->output_path : NULL;
    char line[FRONT_END_TEXT_SIZE + 2 * PATH_BUFFER_SIZE];
    int exit_code = 1;

    terminal_front_end_open(&front, progress, policy_of(request));
    if (request->expected_count > 0) {
        front.check = check_before_writing;
        front.check_context = request;
    }
    request->job.window = terminal_front_end_window(&front);
    /* A name the policy lets the job replace may be replaced whatever has
     * it by the end; under the others a name found free stays the job's
     * only while nothing else takes it. */
    exit_code = batch_exit_code_to(request->mode, &request->job, output,
                                   policy_of(request) == OVERWRITE_ALLOWED);
    if (exit_code != 0) {
        terminal_front_end_failure_line(&front, line, sizeof line);
        fprintf(stderr, "%s\n", line);
    } else if (!request->quiet) {
        fprintf(stdout, "%s\n", front.finish_text);
    }
    return exit_code;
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
    case NATIVE_HELP:
    case NATIVE_NO_JOB:
        fputs(NATIVE_USAGE, stdout);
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
