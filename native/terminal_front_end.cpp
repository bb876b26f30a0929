/* The native front end of the progress channel. The progress line is
 * "NNN% step text", cut to the terminal's width so that a carriage return
 * always gets back to its start; a status text of null keeps the last one,
 * as the window keeps its status text. */
#include "native/terminal_front_end.h"

#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/result_text.h"
#include "engine/progress.h"
#include "native/printed_names.h"
#include "platform/failure_reason.h"
#include "platform/progress_line.h"
#include "texts/texts.h"

/* Carriage return and "erase to the end of the line". */
static const char CLEAR_LINE[] = "\r\033[K";

static size_t terminal_width(FILE *stream)
{
    struct winsize size;

    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col;
    return 80;
}

static void show_progress(terminal_front_end *front, uintptr_t percent, const char *status)
{
    char line[FRONT_END_TEXT_SIZE + 8];
    size_t width = 0;

    if (front->progress_stream == NULL)
        return;
    if (status != NULL)
        snprintf(front->status, sizeof front->status, "%s", status);
    front->percent = (unsigned)percent;
    snprintf(line, sizeof line, "%3u%% %s", front->percent, front->status);
    /* One column short of the width: a full line would wrap on some
     * terminals and leave the carriage return on the next line. */
    width = terminal_width(front->progress_stream) - 1;
    if (strlen(line) > width)
        line[width] = '\0';
    /* A signal that ends the job clears the line too: told before the line
     * is written, so that a signal the moment it appears finds it known. */
    platform_set_progress_line(fileno(front->progress_stream));
    fprintf(front->progress_stream, "%s%s", CLEAR_LINE, line);
    fflush(front->progress_stream);
    front->line_shown = 1;
}

static void clear_progress(terminal_front_end *front)
{
    platform_set_progress_line(-1);
    if (front->progress_stream != NULL && front->line_shown) {
        fputs(CLEAR_LINE, front->progress_stream);
        fflush(front->progress_stream);
    }
    front->line_shown = 0;
}

/* 1 when anything has this name: a file, a folder, a link, also one that
 * points nowhere, which the operation's own check (it follows links) takes
 * for a free name. */
static int name_is_taken(const char *path)
{
    struct stat info;

    return path[0] != '\0' && lstat(path, &info) == 0;
}

/* The confirmation comes first and, when the output exists, the overwrite
 * question. The policy is applied at the first, where a dangling link is
 * seen too, and again at the second. */
static void answer_question(terminal_front_end *front, int32_t *answer,
                            const job_question *question)
{
    snprintf(front->output_path, sizeof front->output_path, "%s", question->output_path);
    if (front->policy != OVERWRITE_ALLOWED &&
        (question->kind == QUESTION_OVERWRITE || name_is_taken(front->output_path))) {
        front->overwrite_refused = 1;
        *answer = 0;
    } else if (question->kind == QUESTION_CONFIRMATION && front->check != NULL &&
               !front->check(front->check_context, front->refusal, sizeof front->refusal)) {
        front->check_refused = 1;
        *answer = 0;
    } else {
        *answer = 1;
    }
}

/* The sentences of an apply's or a create's result that name a file, its
 * path where the text's %s stands: success, and the refusals and failures
 * that say which file. */
static const enum text_role NAMING_SENTENCES[] = {
    TEXT_PATCHED_SUCCESSFULLY,   TEXT_IPS_FILE_CREATED,
    TEXT_COULD_NOT_BE_OPENED,    TEXT_COULD_NOT_OPEN_FOR_WRITING,
    TEXT_ENGINE_NOT_AN_IPS_FILE, TEXT_OPERATION_NOT_AN_IPS_FILE,
    TEXT_DOES_NOT_EXIST,         TEXT_FULL_PATH_TOO_LONG,
    TEXT_PATHS_ARE_THE_SAME,     TEXT_INPUT_CHANGED,
};

/* The result's sentence as the program prints it, into text: the path it
 * names escaped where it stands, the rest as the text table words it. The
 * sentence is taken for the text that, formatted with the result's path as
 * the job formatted it (cut to the same size), gives it byte for byte; a
 * name is never looked for inside the sentence, where the text's own
 * words could hold its bytes too. A sentence that no such text gives (one
 * that names no file) is escaped whole, which leaves the table's words as
 * they are, so that nothing of it can break the line. */
static void print_sentence(char *text, size_t size, const job_result *result)
{
    char name[ESCAPED_NAME_SIZE];
    char formed[RESULT_TEXT_SIZE];

    if (result->sentence_names_file && result->path[0] != '\0') {
        escape_name(name, sizeof name, result->path);
        for (size_t i = 0; i < sizeof NAMING_SENTENCES / sizeof NAMING_SENTENCES[0]; i++) {
            format_text(formed, sizeof formed, text_of(NAMING_SENTENCES[i]), result->path);
            if (strcmp(formed, result->sentence) == 0) {
                format_text(text, size, text_of(NAMING_SENTENCES[i]), name);
                return;
            }
        }
    }
    escape_name(text, size, result->sentence);
}

static intptr_t handle_message(void *context, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    terminal_front_end *front = (terminal_front_end *)context;

    switch (message) {
    case UM_PROGRESS: /* how far the engine has come, and maybe a new step */
        show_progress(front, wparam, (const char *)lparam);
        break;
    case UM_QUESTION: /* a yes/no question before anything changes on disk */
        answer_question(front, (int32_t *)wparam, (const job_question *)lparam);
        break;
    case UM_FINISH: /* the job's one outcome */
        clear_progress(front);
        front->result = *(const job_result *)lparam;
        if (front->result.outcome != JOB_DECLINED)
            print_sentence(front->finish_text, sizeof front->finish_text, &front->result);
        break;
    default: /* UM_START: nothing to show yet */
        break;
    }
    return 1;
}

void terminal_front_end_open(terminal_front_end *front, FILE *progress_stream,
                             enum overwrite_policy policy)
{
    memset(front, 0, sizeof *front);
    front->progress_stream = progress_stream;
    front->policy = policy;
    front->window.handler = handle_message;
    front->window.context = front;
    platform_forget_failure();
}

platform_window terminal_front_end_window(terminal_front_end *front)
{
    return &front->window;
}

/* Where the files of a create differ beyond what a patch can address, as
 * the reason after the sentence: the edition's sentence for it, begun in
 * lower case and without its final period, as strerror words a reason. */
static void word_beyond_reach(uint32_t offset, char *reason, size_t size)
{
    size_t length = 0;

    format_text(reason, size, text_of(TEXT_BEYOND_IPS_REACH), (unsigned)offset);
    length = strlen(reason);
    if (length > 0 && reason[length - 1] == '.')
        reason[length - 1] = '\0';
    if (reason[0] >= 'A' && reason[0] <= 'Z')
        reason[0] = (char)(reason[0] - 'A' + 'a');
}

void terminal_front_end_failure_line(const terminal_front_end *front, char *line, size_t size)
{
    const job_result *result = &front->result;
    const char *subject = NULL;
    const char *reason = result->failure.reason[0] != '\0' ? result->failure.reason : NULL;
    char beyond[FRONT_END_TEXT_SIZE];
    char sentence[sizeof front->finish_text + PLATFORM_REASON_SIZE];
    char name[ESCAPED_NAME_SIZE];

    /* Every name in these lines is escaped as info escapes its failure
     * lines: without the leading backslash of a line on standard output. */
    if (front->check_refused) {
        format_text(line, size, "%s", front->refusal);
    } else if (!front->overwrite_refused && result->failure.own_words) {
        /* No sentence of the job's fits: an output name taken while the job
         * ran, a name of the system's. */
        escape_name(name, sizeof name, result->failure.path);
        format_text(line, size, "tavrix: %s: %s", name, result->failure.reason);
    } else if (front->overwrite_refused && front->policy == OVERWRITE_NEVER) {
        escape_name(name, sizeof name, front->output_path);
        format_text(line, size, "tavrix: %s already exists. Not replaced (--no-clobber).", name);
    } else if (front->overwrite_refused) {
        escape_name(name, sizeof name, front->output_path);
        format_text(line, size,
                    "tavrix: %s exists; use -f to replace it or -o to name another file", name);
    } else {
        /* In front of a sentence that names no file, the file it is about. */
        if (result->file != JOB_FILE_NONE && !result->sentence_names_file &&
            result->path[0] != '\0') {
            escape_name(name, sizeof name, result->path);
            subject = name;
        }
        if (result->beyond_reach) {
            word_beyond_reach(result->first_beyond, beyond, sizeof beyond);
            reason = beyond;
        }
        format_with_reason(sentence, sizeof sentence, front->finish_text, reason,
                           REASON_IN_PLACE_OF_PERIOD);
        format_text(line, size, "tavrix: %s%s%s", subject != NULL ? subject : "",
                    subject != NULL ? ": " : "", sentence);
    }
}
