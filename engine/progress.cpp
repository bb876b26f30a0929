/* The throttled progress send and the percentage it carries. */
#include "engine/progress.h"

// Sends progress in steps of at least 5 percent; the percent last sent, kept by the caller, also
// tells next_progress_position where the next step falls due.
void send_progress(platform_window window, uint32_t message, uint32_t percent,
                   uint32_t *last_percent, const char *text)
{
    if (window != NULL && (last_percent == NULL || percent >= *last_percent + 5u)) {
        platform_send_message(window, message, percent, (intptr_t)text);
        if (last_percent != NULL)
            *last_percent = percent;
    }
}

uint32_t progress_percent(uint32_t position, uint32_t total)
{
    return (uint32_t)((uint64_t)position * 100u / total);
}

uint64_t next_progress_position(platform_window window, uint32_t last_percent, uint32_t total)
{
    uint64_t position = (uint64_t)total + 1;

    // Adding 99 rounds the division up: after 10 percent of 333, (15 * 333 + 99) / 100 is 50, and
    // position 49 is still 14 percent.
    if (window != NULL && last_percent + 5u <= 100u)
        position = ((uint64_t)(last_percent + 5u) * total + 99u) / 100u;
    return position;
}
