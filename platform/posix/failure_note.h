/* The POSIX stand-in's side of failure_reason.h: each file call that fails
 * notes errno, as that call set it, and the path it was given. */
#ifndef TAVRIX_FAILURE_NOTE_H
#define TAVRIX_FAILURE_NOTE_H

#include <stddef.h>

/* Keeps errno and path (null for a call on an open file) unless a failure
 * is already noted. Leaves errno as it was. Returns nothing, so that a
 * note stands as a statement of its own before the failure it explains. */
void posix_note_failure(const char *path);

/* Notes as above, but a later failure takes its place: for a step whose
 * failure the job may report only after it has checked other files (a
 * create that cannot make its new patch still reports an input that
 * cannot be opened first, with that input's reason). */
void posix_note_tentative_failure(const char *path);

/* Sets errno to value, then notes as above: for a refusal that the system
 * call itself did not make (a folder where a file must be). */
void posix_note_refusal(int value, const char *path);

/* Notes a failure that no sentence of the job fits and no errno words, as
 * above: the front end's line names path and says words alone (an output
 * name that another program took while the job ran; a name of the
 * system's); platform_read_failure gives them as its own words. words is
 * a constant string. */
void posix_note_own_words(const char *words, const char *path);

/* Notes a refusal that no system call made and no errno words (a FIFO or
 * device where a file is copied), as above: the note names path, so that
 * the front end tells which file was refused, with no reason of the
 * system's. */
void posix_note_refusal_without_words(const char *path);

#endif
