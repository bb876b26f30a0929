/* Test-side driving of real windows under Wine: start a program, find the
 * message box or dialog it shows, read its text, press its buttons, wait
 * for the program to end. Every wait polls until a deadline, so a test
 * never depends on a fixed sleep. Windows only. */
#ifndef TAVRIX_WINDOW_DRIVER_H
#define TAVRIX_WINDOW_DRIVER_H

#include <windows.h>

/* A started program; release with close_program (which does not end it). */
struct started_program {
    HANDLE process;
    DWORD process_id;
};

/* Starts "program arguments" (arguments may be null) in working_folder (or
 * the current one). Returns 0 when it cannot be started. */
int start_program(const char *program, const char *arguments, const char *working_folder,
                  started_program *started);

/* Waits up to timeout_ms for the program to end; 1 and its exit code then. */
int wait_for_exit(started_program *started, DWORD timeout_ms, DWORD *exit_code);

/* Ends it if still running, and closes the handle. */
void close_program(started_program *started);

/* Waits up to timeout_ms for a visible top-level window of the process
 * (process_id 0: of any process) with this class ("#32770" for dialogs and
 * message boxes) and caption. Null when none appeared in time. */
HWND wait_for_window(DWORD process_id, const char *window_class, const char *caption,
                     DWORD timeout_ms);

/* The message text of a message box (its static text control). */
int message_box_text(HWND box, char *text, int capacity);

/* Which of IDOK, IDYES, IDNO, IDCANCEL the box offers: bit (1 << id). */
unsigned message_box_buttons(HWND box);

/* The icon the box shows: MB_ICONINFORMATION, MB_ICONWARNING,
 * MB_ICONQUESTION, MB_ICONERROR, or 0 when it cannot be told. */
UINT message_box_icon(HWND box);

/* Presses a button of a dialog or message box (IDYES, IDNO, IDOK, ...). */
int press_button(HWND dialog, int button_id);

/* Closes a window as the user would with its close button. */
int close_window(HWND window);

#endif
