/* The native program's front end: it takes the progress channel's messages
 * as the window does on Windows. Progress goes to a line on standard error
 * that is rewritten in place (only when that is a terminal and progress was
 * asked for) and cleared when the job finishes; the result text is kept for
 * the entry to print; the confirmation is answered yes, and the overwrite
 * question yes, or no when an existing output must not be replaced. */
#ifndef TAVRIX_TERMINAL_FRONT_END_H
#define TAVRIX_TERMINAL_FRONT_END_H

#include <stdio.h>

#include "platform/handler_window.h"
#include "platform/platform.h"

/* Every text of a run fits here: a question names three paths. */
#define FRONT_END_TEXT_SIZE 1024

struct terminal_front_end {
    FILE *progress_stream;  /* where the progress line goes, or null for none */
    int refuse_overwrite;   /* answer no to the overwrite question */
    int questions;          /* questions asked so far */
    int overwrite_refused;  /* the overwrite question was answered no */
    int line_shown;         /* a progress line stands on the terminal */
    unsigned percent;       /* last percent shown */
    char status[FRONT_END_TEXT_SIZE];
    char finish_text[FRONT_END_TEXT_SIZE];   /* empty when none was sent */
    char refused_output[FRONT_END_TEXT_SIZE]; /* first line of the refused question */
    handler_window window;
};

/* progress_stream: the stream for the progress line, or null for none. */
void terminal_front_end_open(terminal_front_end *front, FILE *progress_stream,
                             int refuse_overwrite);

/* The platform_window through which the operation reaches this front end. */
platform_window terminal_front_end_window(terminal_front_end *front);

#endif
