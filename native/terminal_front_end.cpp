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

#include "base/modes.h"
#include "engine/ips_create.h"
#include "engine/progress.h"
#include "operations/path_helpers.h"
#include "platform/failure_reason.h"
#include "platform/posix/failure_note.h"
#include "platform/posix/interrupts.h"
#include "texts/texts.h"

/* Longest extension of a path held in a path buffer, with its zero. */
#define EXTENSION_BUFFER_SIZE 260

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
    posix_set_progress_line(fileno(front->progress_stream));
    fprintf(front->progress_stream, "%s%s", CLEAR_LINE, line);
    fflush(front->progress_stream);
    front->line_shown = 1;
}

static void clear_progress(terminal_front_end *front)
{
    posix_set_progress_line(-1);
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

/* The operation asks the confirmation first and, when the output exists,
 * the overwrite question second. The policy is applied at the first, where
 * a dangling link is seen too, and again at the second. */
static void answer_question(terminal_front_end *front, int32_t *answer)
{
    front->questions++;
    if (front->policy != OVERWRITE_ALLOWED &&
        (front->questions == 2 || name_is_taken(front->output_path))) {
        front->overwrite_refused = 1;
        *answer = 0;
    } else if (front->questions == 1 && front->check != NULL &&
               !front->check(front->check_context, front->refusal, sizeof front->refusal)) {
        front->check_refused = 1;
        *answer = 0;
    } else {
        *answer = 1;
    }
}

static intptr_t handle_message(void *context, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    terminal_front_end *front = (terminal_front_end *)context;

    switch (message) {
    case UM_PROGRESS: /* how far the engine has come, and maybe a new step */
        show_progress(front, wparam, (const char *)lparam);
        break;
    case UM_QUESTION: /* a yes/no question before anything changes on disk */
        answer_question(front, (int32_t *)wparam);
        break;
    case UM_FINISH: /* the job's one outcome */
        clear_progress(front);
        if (lparam != 0)
            snprintf(front->finish_text, sizeof front->finish_text, "%s", (const char *)lparam);
        if (wparam == 0) {
            front->has_reason = platform_failure_reason(front->reason, sizeof front->reason,
                                                        front->failing_path,
                                                        sizeof front->failing_path);
            /* Only the create's own sentence comes with the note; an
             * earlier run's note would otherwise be read. */
            front->beyond_reach =
                strcmp(front->finish_text, text_of(TEXT_ERROR_DURING_CREATION)) == 0 &&
                creation_beyond_reach(&front->beyond_offset);
        }
        break;
    default: /* UM_START: nothing to show yet */
        break;
    }
    return 1;
}

/* The output's path, derived as the operation derives it (the modified
 * file's name with "ips"; the patch's name with the extension of the file
 * to be patched), or the given one; "" when it does not fit, which the
 * operation refuses before it asks anything. */
static void find_output_path(terminal_front_end *front, const char *given_output)
{
    char extension[EXTENSION_BUFFER_SIZE];

    front->output_path[0] = '\0';
    if (given_output != NULL) {
        if (strlen(given_output) < sizeof front->output_path)
            memcpy(front->output_path, given_output, strlen(given_output) + 1);
    } else if (front->mode == MODE_CREATE) {
        replace_extension(front->job->second_path, front->output_path, PATH_BUFFER_SIZE, "ips");
    } else {
        extract_extension(front->job->second_path, extension, EXTENSION_BUFFER_SIZE);
        replace_extension(front->job->first_path, front->output_path, PATH_BUFFER_SIZE,
                          extension);
    }
}

void terminal_front_end_open(terminal_front_end *front, FILE *progress_stream,
                             enum overwrite_policy policy, int mode, const job_request *job,
                             const char *given_output)
{
    memset(front, 0, sizeof *front);
    front->progress_stream = progress_stream;
    front->policy = policy;
    front->mode = mode;
    front->job = job;
    find_output_path(front, given_output);
    front->window.handler = handle_message;
    front->window.context = front;
    platform_forget_failure();
}

platform_window terminal_front_end_window(terminal_front_end *front)
{
    return &front->window;
}

/* Which file a sentence that names none is about. */
enum sentence_subject {
    SUBJECT_NONE,
    SUBJECT_OUTPUT,      /* the file the job writes */
    SUBJECT_PATCH,       /* the IPS file read (apply) */
    SUBJECT_COPIED,      /* the file to be patched when reading it failed, else the copy */
    SUBJECT_LARGE_INPUT  /* the input of 4 GiB or more */
};

static const struct {
    enum text_role role;
    enum sentence_subject subject;
} SENTENCE_SUBJECTS[] = {
    {TEXT_COULD_NOT_CREATE_NEW_FILE, SUBJECT_OUTPUT},
    {TEXT_ERROR_DURING_CREATION, SUBJECT_OUTPUT},
    {TEXT_FILE_WRITING_FAILED, SUBJECT_OUTPUT},
    {TEXT_FILE_COULD_NOT_BE_COPIED, SUBJECT_COPIED},
    {TEXT_EOF_NOT_FOUND, SUBJECT_PATCH},
    {TEXT_TRUNCATE_INVALID, SUBJECT_PATCH},
    {TEXT_FILE_LARGER_THAN_4GB, SUBJECT_LARGE_INPUT},
};

static int is_large(const char *path)
{
    struct stat info;

    return stat(path, &info) == 0 && (uint64_t)info.st_size >> 32 != 0;
}

/* A FIFO, device or socket, which the copy refuses without a reason of the
 * system's: the line must name it, not the copy that was never made. */
static int is_special(const char *path)
{
    struct stat info;

    return stat(path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

/* The file the finish text is about when it names none itself, or null. */
static const char *subject_of(const terminal_front_end *front)
{
    const job_request *job = front->job;
    enum sentence_subject subject = SUBJECT_NONE;

    for (size_t i = 0; i < sizeof SENTENCE_SUBJECTS / sizeof SENTENCE_SUBJECTS[0]; i++) {
        if (strcmp(front->finish_text, text_of(SENTENCE_SUBJECTS[i].role)) == 0)
            subject = SENTENCE_SUBJECTS[i].subject;
    }
    switch (subject) {
    case SUBJECT_OUTPUT:
        return front->output_path;
    case SUBJECT_PATCH:
        return job->first_path;
    case SUBJECT_COPIED:
        return (front->has_reason && strcmp(front->failing_path, job->second_path) == 0) ||
                       is_special(job->second_path)
                   ? job->second_path
                   : front->output_path;
    case SUBJECT_LARGE_INPUT:
        return is_large(job->first_path) ? job->first_path
               : is_large(job->second_path) ? job->second_path
                                            : NULL;
    default:
        return NULL;
    }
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
    const char *subject = NULL;
    const char *own_words = NULL;
    char own_path[PATH_BUFFER_SIZE];
    char beyond[FRONT_END_TEXT_SIZE];
    const char *reason = front->has_reason ? front->reason : NULL;
    size_t length = strlen(front->finish_text);

    if (front->check_refused) {
        format_text(line, size, "%s", front->refusal);
    } else if (!front->overwrite_refused &&
               posix_noted_own_words(&own_words, own_path, sizeof own_path)) {
        /* No sentence of the job's fits: an output name taken while the job
         * ran, a name of the system's. */
        format_text(line, size, "tavrix: %s: %s", own_path, own_words);
    } else if (front->overwrite_refused && front->policy == OVERWRITE_NEVER) {
        format_text(line, size, "tavrix: %s already exists. Not replaced (--no-clobber).",
                    front->output_path);
    } else if (front->overwrite_refused) {
        format_text(line, size,
                    "tavrix: %s exists; use -f to replace it or -o to name another file",
                    front->output_path);
    } else {
        subject = subject_of(front);
        if (subject != NULL && subject[0] == '\0')
            subject = NULL;
        if (front->beyond_reach) {
            word_beyond_reach(front->beyond_offset, beyond, sizeof beyond);
            reason = beyond;
        }
        /* The reason takes the place of the sentence's final period. */
        if (reason != NULL && length > 0 && front->finish_text[length - 1] == '.')
            length--;
        format_text(line, size, "tavrix: %s%s%.*s%s%s", subject != NULL ? subject : "",
                    subject != NULL ? ": " : "", (int)length, front->finish_text,
                    reason != NULL ? ": " : "", reason != NULL ? reason : "");
    }
}
