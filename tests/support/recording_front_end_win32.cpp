/* The recorder's window on Windows: a real message-only window, so that the
 * engine's SendMessageA goes through the system as it does in the program. */
#include <windows.h>

#include "engine/progress.h"
#include "tests/support/recording_front_end_state.h"

static const char RECORDER_CLASS[] = "TavrixTestRecorder";

static LRESULT CALLBACK recorder_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam)
{
    recording_front_end *front =
        (recording_front_end *)GetWindowLongPtrA(window, GWLP_USERDATA);

    /* Private messages are recorded (the channel's and any a test sends);
     * the system's own go their usual way. */
    if (front != nullptr && message >= WM_USER && message < 0xC000)
        return recording_front_end_receive(front, message, wparam, lparam);
    return DefWindowProcA(window, message, wparam, lparam);
}

int recording_front_end_open_window(recording_front_end *front)
{
    static int registered = 0;
    HWND window = NULL;

    if (!registered) {
        WNDCLASSA window_class = {};
        window_class.lpfnWndProc = recorder_procedure;
        window_class.hInstance = GetModuleHandleA(NULL);
        window_class.lpszClassName = RECORDER_CLASS;
        registered = RegisterClassA(&window_class) != 0;
    }
    if (registered)
        window = CreateWindowExA(0, RECORDER_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                 GetModuleHandleA(NULL), NULL);
    if (window != NULL)
        SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)front);
    front->window_data = window;
    return window != NULL;
}

void recording_front_end_close_window(recording_front_end *front)
{
    if (front->window_data != nullptr)
        DestroyWindow((HWND)front->window_data);
    front->window_data = nullptr;
}

platform_window recording_front_end_window(recording_front_end *front)
{
    return front->window_data;
}
