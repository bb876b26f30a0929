/* The one message of an engine run, formatted into the caller's result
 * text buffer. */
#ifndef TAVRIX_RESULT_MESSAGE_H
#define TAVRIX_RESULT_MESSAGE_H

#include "texts/texts.h"

/* When result_text is not null, formats the edition's text for role into
 * it (RESULT_TEXT_SIZE bytes, base/result_text.h): with path for a text
 * that names a file, alone when path is null. */
void format_result(char *result_text, enum text_role role, const char *path);

/* A run ended by a stop request (job_stop.h) has no message of its own:
 * its front end asked for the stop and is closing. Empties result_text
 * when it is not null. */
void format_stopped_result(char *result_text);

#endif
