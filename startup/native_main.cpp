/* The native command-line program: the same two jobs and the same parser
 * as the Windows program. Each argument is one token: "/a", "/c" and "/i"
 * are switches, anything else is a path handed to the parser quoted. The
 * run's result text is printed on one line. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/progress.h"
#include "operations/job_request.h"
#include "platform/posix/posix_window.h"
#include "startup/batch_run.h"
#include "startup/command_line.h"
#include "base/program_state.h"

static const char USAGE[] =
    "usage: tavrix /c UNMODIFIED MODIFIED   create MODIFIED's IPS file next to it\n"
    "       tavrix /a PATCH TARGET          copy TARGET next to PATCH and patch the copy\n"
    "Each argument is one switch or one path; /i is accepted and changes nothing.\n"
    "Exit code 0 when the job succeeded, 1 when it failed or the command line is wrong.\n";

/* What the run's front end keeps: the finish text. Questions are left at
 * their preset yes, as in a run without a window. */
struct finish_record {
    char text[1024];
    int finished;
};

static intptr_t record_finish(void *context, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    finish_record *record = (finish_record *)context;

    (void)wparam;
    if (message == UM_FINISH) {
        record->finished = 1;
        if (lparam != 0)
            snprintf(record->text, sizeof record->text, "%s", (const char *)lparam);
    }
    return 1;
}

static int is_switch(const char *argument)
{
    return strcmp(argument, "/a") == 0 || strcmp(argument, "/c") == 0 ||
           strcmp(argument, "/i") == 0;
}

/* The argument text of the parser: switches as they are, every other
 * argument quoted. Null when an argument holds a double quote, which a
 * quoted path cannot carry, or when memory runs out. */
static char *build_argument_text(int count, char **arguments)
{
    size_t size = 1;
    char *text = NULL;
    char *end = NULL;
    int ok = 1;

    for (int i = 1; i < count; i++) {
        if (strchr(arguments[i], '"') != NULL)
            ok = 0;
        size += strlen(arguments[i]) + 3;
    }
    if (ok)
        text = (char *)malloc(size);
    if (text != NULL) {
        end = text;
        for (int i = 1; i < count; i++) {
            size_t length = strlen(arguments[i]);
            if (i > 1)
                *end++ = ' ';
            if (is_switch(arguments[i])) {
                memcpy(end, arguments[i], length);
                end += length;
            } else {
                *end++ = '"';
                memcpy(end, arguments[i], length);
                end += length;
                *end++ = '"';
            }
        }
        *end = '\0';
    }
    return text;
}

int main(int argc, char **argv)
{
    char *arguments = NULL;
    job_request job;
    finish_record record;
    posix_window front_end = {record_finish, &record};
    int exit_code = 1;

    memset(&job, 0, sizeof job);
    memset(&record, 0, sizeof record);
    arguments = build_argument_text(argc, argv);
    if (arguments == NULL ||
        parse_command_line(arguments, &current_mode, &application_data_flag, &job) != 0) {
        fputs(USAGE, stderr);
        exit_code = 1;
    } else if (current_mode == MODE_NONE) {
        fputs(USAGE, stdout);
        exit_code = 0;
    } else {
        job.window = &front_end;
        exit_code = batch_exit_code(current_mode, &job);
        fprintf(exit_code == 0 ? stdout : stderr, "%s\n", record.text);
    }
    free(arguments);
    return exit_code;
}
