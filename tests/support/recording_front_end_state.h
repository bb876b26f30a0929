/* The recorder's record, shared by its portable part and the per-platform
 * window that feeds it. */
#ifndef TAVRIX_RECORDING_FRONT_END_STATE_H
#define TAVRIX_RECORDING_FRONT_END_STATE_H

#include <deque>

#include "tests/support/recording_front_end.h"

struct recording_front_end {
    std::vector<recorded_message> messages;
    std::deque<int> answers;
    std::function<void()> progress_hook; /* empty once run */
    unsigned hook_percent;
    void *window_data; /* the handler_window record or the window handle */
};

/* Per platform: makes front->window_data; 0 on failure. */
int recording_front_end_open_window(recording_front_end *front);
void recording_front_end_close_window(recording_front_end *front);

#endif
