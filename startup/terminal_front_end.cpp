/* The native front end of the progress channel. The progress line is
 * "NNN% step text", cut to the terminal's width so that a carriage return
 * always gets back to its start; a status text of null keeps the last one,
 * as the window keeps its status text. */
#include "startup/terminal_front_end.h"

#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "engine/progress.h"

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
    fprintf(front->progress_stream, "%s%s", CLEAR_LINE, line);
    fflush(front->progress_stream);
    front->line_shown = 1;
}

static void clear_progress(terminal_front_end *front)
{
    if (front->progress_stream != NULL && front->line_shown) {
        fputs(CLEAR_LINE, front->progress_stream);
        fflush(front->progress_stream);
    }
    front->line_shown = 0;
}

/* The operation asks the confirmation first and, when the output exists,
 * the overwrite question second. */
static void answer_question(terminal_front_end *front, int32_t *answer, const char *question)
{
    front->questions++;
    if (front->questions == 2 && front->refuse_overwrite) {
        const char *end = strchr(question, '\n');
        size_t length = end != NULL ? (size_t)(end - question) : strlen(question);
        if (length >= sizeof front->refused_output)
            length = sizeof front->refused_output - 1;
        memcpy(front->refused_output, question, length);
        front->refused_output[length] = '\0';
        front->overwrite_refused = 1;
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
        answer_question(front, (int32_t *)wparam, (const char *)lparam);
        break;
    case UM_FINISH: /* the job's one outcome */
        clear_progress(front);
        if (lparam != 0)
            snprintf(front->finish_text, sizeof front->finish_text, "%s", (const char *)lparam);
        break;
    default: /* UM_START: nothing to show yet */
        break;
    }
    return 1;
}

void terminal_front_end_open(terminal_front_end *front, FILE *progress_stream,
                             int refuse_overwrite)
{
    memset(front, 0, sizeof *front);
    front->progress_stream = progress_stream;
    front->refuse_overwrite = refuse_overwrite;
    front->window.handler = handle_message;
    front->window.context = front;
}

platform_window terminal_front_end_window(terminal_front_end *front)
{
    return &front->window;
}
