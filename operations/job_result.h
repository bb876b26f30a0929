/* What a job tells its front end through the progress channel (progress.h):
 * each question with its kind and the output it is about, and at the end
 * the job's result, a plain record that the front end only formats. The
 * sentence in it is the text the window shows; the other fields say what
 * the sentence cannot: which file it is about, the system's reason, where
 * a create's files differ beyond a patch's reach. */
#ifndef TAVRIX_JOB_RESULT_H
#define TAVRIX_JOB_RESULT_H

#include <stddef.h>
#include <stdint.h>

#include "base/path_buffer.h"
#include "base/result_text.h"
#include "platform/failure_reason.h"

/* ---- Questions (UM_QUESTION's lParam) ----------------------------------- */

enum job_question_kind {
    QUESTION_CONFIRMATION, /* first: may the job go on, with these paths? */
    QUESTION_OVERWRITE     /* then, when the output exists: may it be replaced? */
};

struct job_question {
    enum job_question_kind kind;
    const char *output_path; /* the file the job will write */
    const char *text;        /* the question as the window asks it */
};

/* ---- The result (UM_FINISH's lParam) ------------------------------------ */

enum job_outcome {
    JOB_DONE,     /* the output is in place; sentence says so */
    JOB_DECLINED, /* a question was answered no, or the user stopped the job:
                   * no sentence, nothing to show */
    JOB_FAILED    /* a check or a step failed; sentence says which */
};

/* The files of a job, by what they are to it. */
enum job_file {
    JOB_FILE_NONE,          /* the result is about no one file */
    JOB_FILE_PATCH,         /* apply: the IPS file */
    JOB_FILE_TO_BE_PATCHED, /* apply: the file the copy is made of */
    JOB_FILE_UNMODIFIED,    /* create: the unmodified file */
    JOB_FILE_MODIFIED,      /* create: the modified file */
    JOB_FILE_OUTPUT         /* the file the job writes: the copy or the patch */
};

struct job_result {
    enum job_outcome outcome;
    char sentence[RESULT_TEXT_SIZE]; /* "" when declined */
    enum job_file file;              /* the file the result is about */
    char path[PATH_BUFFER_SIZE];     /* its path; "" with JOB_FILE_NONE */
    int sentence_names_file;         /* the sentence names that path itself */
    int input_at_fault;              /* the input's content is the cause (no IPS
                                      * file, no end marker, a cut beyond its
                                      * end): a system call's failure on the way
                                      * there is beside the point */
    platform_failure failure;        /* what the platform noted, when the job
                                      * did not succeed; all zero otherwise */
    int beyond_reach;                /* create: the files differ where no
                                      * record can address them */
    uint32_t first_beyond;           /* then the first offset at or beyond
                                      * 16 MiB where they do */
};

/* How a reason joins the sentence it explains. */
enum reason_placing {
    REASON_ON_NEXT_LINE,       /* "sentence.\nreason": a message box */
    REASON_IN_PLACE_OF_PERIOD  /* "sentence: reason": a line of the native
                                * program, as its tools word a failure */
};

/* Formats sentence into text (size bytes), and reason as placing says when
 * reason is not null; with REASON_IN_PLACE_OF_PERIOD the sentence's final
 * period, when it has one, gives way to ": ". Returns the length written. */
int format_with_reason(char *text, size_t size, const char *sentence, const char *reason,
                       enum reason_placing placing);

#endif
