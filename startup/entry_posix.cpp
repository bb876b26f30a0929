/* The patch tool's entry on Linux: reads the command line (both its forms,
 * native_options.h), then runs one job with the terminal as its front end
 * and prints the job's result on one line: to standard output on success
 * (unless quiet), to standard error on failure. */
#include <stdio.h>
#include <unistd.h>

#include "startup/batch_run.h"
#include "startup/native_options.h"
#include "base/program_state.h"
#include "startup/terminal_front_end.h"

/* TAVRIX_VERSION comes from the build: the project's version. */

static int run_job(native_request *request)
{
    terminal_front_end front;
    FILE *progress = !request->quiet && isatty(STDERR_FILENO) ? stderr : NULL;
    const char *output = request->output_path[0] != '\0' ? request->output_path : NULL;
    int exit_code = 1;

    terminal_front_end_open(&front, progress, request->no_clobber);
    request->job.window = terminal_front_end_window(&front);
    exit_code = batch_exit_code_to(request->mode, &request->job, output);
    if (front.overwrite_refused)
        fprintf(stderr, "tavrix: %s Not replaced (--no-clobber).\n", front.refused_output);
    else if (exit_code != 0)
        fprintf(stderr, "%s\n", front.finish_text);
    else if (!request->quiet)
        fprintf(stdout, "%s\n", front.finish_text);
    return exit_code;
}

int main(int argc, char **argv)
{
    native_request request;
    int exit_code = 0;

    read_native_arguments(argc, argv, &request);
    current_mode = request.mode;
    application_data_flag = request.application_data_flag;
    switch (request.action) {
    case NATIVE_RUN:
        exit_code = run_job(&request);
        break;
    case NATIVE_HELP:
    case NATIVE_NO_JOB:
        fputs(NATIVE_USAGE, stdout);
        break;
    case NATIVE_VERSION:
        puts("tavrix " TAVRIX_VERSION);
        break;
    case NATIVE_REFUSED:
        if (request.error[0] != '\0')
            fprintf(stderr, "tavrix: %s\n", request.error);
        fputs(NATIVE_USAGE, stderr);
        exit_code = request.exit_code;
        break;
    }
    return exit_code;
}
