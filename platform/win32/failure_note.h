/* The Windows side of failure_reason.h: each file call that fails notes
 * GetLastError(), as that call set it, and the path it was given. */
#ifndef TAVRIX_WIN32_FAILURE_NOTE_H
#define TAVRIX_WIN32_FAILURE_NOTE_H

/* Keeps the last error and path (null for a call on an open file) unless
 * a failure is already noted. Leaves the last error as it was. */
void win32_note_failure(const char *path);

/* Notes as above, but a later failure takes its place: for a step whose
 * failure the job reports only after it has checked other files (a create
 * that cannot make its new patch still reports an input that cannot be
 * opened first). */
void win32_note_tentative_failure(const char *path);

#endif
