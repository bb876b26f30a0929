/* The recorder's "window" natively: a handler_window whose handler records. */
#include "platform/handler_window.h"
#include "tests/support/recording_front_end_state.h"

// Builds the window from a heap-allocated handler_window whose context is the recorder, so that
// the handler can pass what it receives to the shared recording code. Opening allocates the record
// and closing frees it.
static intptr_t handle(void *context, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return recording_front_end_receive((recording_front_end *)context, message, wparam, lparam);
}

int recording_front_end_open_window(recording_front_end *front)
{
    handler_window *window = new handler_window;
    window->handler = handle;
    window->context = front;
    front->window_data = window;
    return 1;
}

void recording_front_end_close_window(recording_front_end *front)
{
    // window_data is a void pointer, so delete needs the type that was allocated.
    delete (handler_window *)front->window_data;
    front->window_data = nullptr;
}

platform_window recording_front_end_window(recording_front_end *front)
{
    return front->window_data;
}
