/* The progress channel: four private window messages sent synchronously from
 * the working thread to the front-end window, and the throttled progress
 * send. With no window every send does nothing. */
#ifndef TAVRIX_PROGRESS_H
#define TAVRIX_PROGRESS_H

#include <stdint.h>

#include "platform/platform.h"

#define UM_START 1025u    /* wParam 0, lParam 0 */
#define UM_FINISH 1026u   /* wParam success flag, lParam result text or null */
#define UM_PROGRESS 1027u /* wParam percent, lParam status text or null */
#define UM_QUESTION 1028u /* wParam address of the answer cell, lParam question */

/* Null cell: sends unconditionally. Otherwise sends only when percent is at
 * least 5 above the cell's value, then stores percent in the cell. */
void send_progress(platform_window window, uint32_t message, uint32_t percent,
                   uint32_t *last_percent, const char *text);

/* position * 100 / total, with the product formed in 64 bits. */
uint32_t progress_percent(uint32_t position, uint32_t total);

#endif
