/* The one outcome of an engine run: which of the edition's texts it ended
 * with and the file that text names, kept as a record for the operation
 * that called the engine, and formatted into a result text buffer for a
 * caller that wants only the sentence. */
#ifndef TAVRIX_RESULT_MESSAGE_H
#define TAVRIX_RESULT_MESSAGE_H

#include <stdint.h>

#include "base/path_buffer.h"
#include "texts/texts.h"

struct engine_result {
    enum text_role sentence;     /* TEXT_ROLE_COUNT: the run ended with no message */
    int stopped;                 /* a stop request (job_stop.h) ended the run */
    int names_path;              /* the sentence is formatted with path */
    char path[PATH_BUFFER_SIZE]; /* the file it names */
    int beyond_reach;            /* create: failed because the files differ where
                                  * no record can address them */
    uint32_t first_beyond;       /* then the first offset at or beyond 16 MiB
                                  * where they do (ips_create.h) */
};

/* No message yet: formatting it leaves a result text buffer as it was. */
#define ENGINE_RESULT_EMPTY {TEXT_ROLE_COUNT, 0, 0, "", 0, 0}

/* The run ends with the edition's text for role: with path for a text that
 * names a file, alone when path is null. */
void note_engine_result(engine_result *result, enum text_role role, const char *path);

/* A run ended by a stop request has no message of its own: its front end
 * asked for the stop and is closing. */
void note_stopped_result(engine_result *result);

/* When result_text is not null, formats the result's sentence into it
 * (RESULT_TEXT_SIZE bytes, base/result_text.h); a stopped run empties it,
 * and one with no message leaves it as it was. */
void format_engine_result(char *result_text, const engine_result *result);

/* The same for role and path directly, without a record. */
void format_result(char *result_text, enum text_role role, const char *path);

#endif
