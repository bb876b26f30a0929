/* A request that the running job stop, made from another thread (the
 * window's, when the user closes it during a job). The engines' loops and
 * the copy's progress check it before every read and write of the job's
 * files, and never more than 1 MiB apart; a job that meets it fails as
 * on any other failure, so its output is rolled back and nothing is lost.
 *
 * Contract: the request stays until cleared, so clear it before a job
 * starts; a job that finds it set ends at its next check, with an empty
 * result text from the engine. Reading it costs one load. */
#ifndef TAVRIX_JOB_STOP_H
#define TAVRIX_JOB_STOP_H

/* How far an engine's loop goes between two looks at the request: far
 * below a second's work on any disk, and far above the cost of a look. */
#define JOB_STOP_CHECK_BYTES 0x100000u

void request_job_stop(void);
void clear_job_stop(void);

/* 1 when a stop was requested since the last clear. */
int job_stop_requested(void);

#endif
