/* The native program's front end: it takes the progress channel's messages
 * as the window does on Windows. Progress goes to a line on standard error
 * that is rewritten in place (only when that is a terminal and progress was
 * asked for) and cleared when the job finishes; the job's result is kept
 * for the entry to print; the confirmation is answered yes, and the
 * overwrite question as the overwrite policy says. It also words the
 * failure line from the result: the job's sentence with the file it is
 * about and the system's reason. Every name in its lines is escaped as
 * the program prints names (printed_names.h). */
#ifndef TAVRIX_TERMINAL_FRONT_END_H
#define TAVRIX_TERMINAL_FRONT_END_H

#include <stdint.h>
#include <stdio.h>

#include "base/path_buffer.h"
#include "native/printed_names.h"
#include "operations/job_request.h"
#include "operations/job_result.h"
#include "platform/handler_window.h"
#include "platform/platform.h"

/* Every text of a run fits here: a question names three paths. */
#define FRONT_END_TEXT_SIZE 1024

/* What becomes of an existing file of the output's name. A name counts as
 * existing when anything has it, a dangling symbolic link included. */
enum overwrite_policy {
    OVERWRITE_ALLOWED,  /* replaced: the switch form, -o without -n, -f */
    OVERWRITE_NOT_DERIVED, /* a name derived from the paths, without -f: refused */
    OVERWRITE_NEVER     /* -n: refused */
};

/* A check made when the job asks its confirmation, before it changes
 * anything on disk: 1 lets it go on; 0 refuses it, with the whole failure
 * line in line. */
typedef int (*front_end_check)(void *context, char *line, size_t size);

struct terminal_front_end {
    FILE *progress_stream;  /* where the progress line goes, or null for none */
    enum overwrite_policy policy;
    char output_path[PATH_BUFFER_SIZE]; /* the output the job asked about; "" before */
    int overwrite_refused;  /* an existing output was refused by the policy */
    int line_shown;         /* a progress line stands on the terminal */
    unsigned percent;       /* last percent shown */
    char status[FRONT_END_TEXT_SIZE];
    /* The result's sentence as the program prints it, the name in it
     * escaped (printed_names.h); empty when none. */
    char finish_text[FRONT_END_TEXT_SIZE + ESCAPED_NAME_SIZE];
    job_result result;      /* the job's result, once it finished */
    handler_window window;
    front_end_check check;  /* null for none; set after terminal_front_end_open */
    void *check_context;
    int check_refused;      /* the check refused the job: its line is refusal */
    char refusal[FRONT_END_TEXT_SIZE];
};

/* progress_stream: the stream for the progress line, or null for none.
 * The job's questions name its output and its result says the rest, so
 * the front end needs nothing of the job itself. Forgets any failure the
 * platform noted before, so that only the job's own count. */
void terminal_front_end_open(terminal_front_end *front, FILE *progress_stream,
                             enum overwrite_policy policy);

/* The platform_window through which the operation reaches this front end. */
platform_window terminal_front_end_window(terminal_front_end *front);

/* The line that tells why the job failed, without its newline:
 * "tavrix: " and the job's sentence; in front of a sentence that names no
 * file, the file it is about; in place of its final period, ": " and the
 * system's reason when a system call failed, or where the files differ
 * when a create failed because no record can address it. For an output
 * refused by the policy, the refusal and what to do instead. */
void terminal_front_end_failure_line(const terminal_front_end *front, char *line, size_t size);

#endif
