/* Why a file call of the platform failed, for a front end that can show
 * the system's own words beside the job's sentence. The first failing call
 * since platform_forget_failure() is the one kept: what a failed job does
 * afterwards to clean up (closing, deleting its output) never hides the
 * cause. Only calls whose failure ends a job are noted; a question such as
 * "does this name exist?" is an answer, not a failure.
 *
 * Contract: 1 when a failure was noted and the system gave a reason,
 * with the reason (as strerror words it natively, as FormatMessageA does
 * on Windows, without a closing line break) in reason and the path the call
 * was given in path ("" for a call on a file already open); 0 otherwise,
 * with both buffers empty. One note serves the process: forget it before
 * each job, and read it once the job has ended. */
#ifndef TAVRIX_FAILURE_REASON_H
#define TAVRIX_FAILURE_REASON_H

#include <stddef.h>

#include "platform/platform.h"

/* Room for the system's description of any failure. */
#define PLATFORM_REASON_SIZE 512

/* The failure noted, whole, for a job that hands its front end a record of
 * its outcome. */
struct platform_failure {
    int noted;     /* a failure was noted since platform_forget_failure() */
    int own_words; /* natively: reason is this program's own words for a
                    * failure that no sentence of the job fits (a name that
                    * another program took while the job ran, an input that
                    * changed), to be told in place of the sentence */
    char reason[PLATFORM_REASON_SIZE]; /* the system's words, as for
                    * platform_failure_reason; "" where it has none (a file
                    * refused for its kind, an input that changed) */
    char path[PLATFORM_PATH_SIZE]; /* the path the failing call was given;
                    * "" for none or a call on a file already open */
};

/* Starts afresh: no failure noted. */
void platform_forget_failure(void);

/* The first failure noted since platform_forget_failure(); see above. */
int platform_failure_reason(char *reason, size_t reason_size, char *path, size_t path_size);

/* The same note as a record: every field zero or empty when none was
 * noted. A note without words still names its path, so that a refusal the
 * system made no error of (a FIFO where a file is copied) tells which file
 * it was about. */
void platform_read_failure(platform_failure *failure);

/* Notes that the job failed because the input path changed while it was
 * read: a cause of the input's, not of the system's, so the note holds no
 * system reason (platform_failure_reason answers 0 for it on Windows).
 * Natively it is noted in own words (posix/failure_note.h), so that the
 * native line reads "tavrix: PATH: an input file changed while it was
 * read; nothing replaced". It takes the place of any note before it (a
 * look at the input that found it gone, say: the change is the cause) and
 * keeps later ones out. */
void platform_note_input_changed(const char *path);

#endif
