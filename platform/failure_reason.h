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

/* Starts afresh: no failure noted. */
void platform_forget_failure(void);

/* The first failure noted since platform_forget_failure(); see above. */
int platform_failure_reason(char *reason, size_t reason_size, char *path, size_t path_size);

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
