/* The progress channel: four private window messages sent synchronously from
 * the working thread to the front-end window, and the throttled progress
 * send. With no window every send does nothing. */
#ifndef TAVRIX_PROGRESS_H
#define TAVRIX_PROGRESS_H

#include <stdint.h>

#include "platform/platform.h"

/* UM_FINISH and UM_QUESTION come from the operations, which hand the front
 * end records of their own (operations/job_result.h): the job's result,
 * with its sentence, and each question, with its kind and its text. The
 * records belong to the sender and last only while the send does. */
#define UM_START 1025u    /* wParam 0, lParam 0 */
#define UM_FINISH 1026u   /* wParam success flag, lParam the job_result */
#define UM_PROGRESS 1027u /* wParam percent, lParam status text or null */
#define UM_QUESTION 1028u /* wParam address of the answer cell, lParam the job_question */

/* Null cell: sends unconditionally. Otherwise sends only when percent is at
 * least 5 above the cell's value, then stores percent in the cell. */
void send_progress(platform_window window, uint32_t message, uint32_t percent,
                   uint32_t *last_percent, const char *text);

/* position * 100 / total, with the product formed in 64 bits. */
uint32_t progress_percent(uint32_t position, uint32_t total);

/* The smallest position whose percent of total is a throttled step after
 * last_percent (position * 100 >= (last_percent + 5) * total); total + 1
 * when no further step can be sent or there is no window to send to. Lets
 * a loop over millions of positions divide only where a message is due. */
uint64_t next_progress_position(platform_window window, uint32_t last_percent, uint32_t total);

#endif
