/* The real main window in the test process, its dialog loop on a thread
 * of its own, so the test drives it with messages and answers its boxes;
 * every wait polls until a deadline. */
#ifndef TAVRIX_TESTS_WINDOW_HARNESS_H
#define TAVRIX_TESTS_WINDOW_HARNESS_H

#include <windows.h>

#include <functional>
#include <string>

#include "operations/job_request.h"

#define WAIT_MS 10000

struct window_run {
    job_request job;
    HANDLE thread;
    DWORD thread_id;
    HWND window;
};

/* Resets the process-wide values as the interactive start leaves them
 * (mode 0; always-on-top as given), puts first_path into the job request
 * and opens the window. Returns 0 when it did not appear in time. */
int open_main_window(window_run *run, const char *first_path, int topmost);
/* Closes the idle window with the exit command and waits for its thread;
 * returns 0 when it did not close. */
int close_main_window(window_run *run);

/* Polls condition until it holds or timeout_ms passed; 1 when it held. */
int wait_until(const std::function<bool()> &condition, DWORD timeout_ms);

/* A visible dialog of the window's thread owned by owner (a message box or
 * the about box), or null when none appeared in time. */
HWND wait_for_owned_dialog(const window_run *run, HWND owner, DWORD timeout_ms);
/* The owned dialog now, without waiting; null when there is none. */
HWND owned_dialog(const window_run *run, HWND owner);

std::string text_of_control(HWND window, int control_id);
std::string window_caption(HWND window);
/* Enabled state of a control of the window. */
bool control_enabled(HWND window, int control_id);

#endif
