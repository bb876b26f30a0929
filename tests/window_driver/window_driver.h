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
 * the current one). Returns 0 when it cannot be started. The program path is
 * quoted on the command line, so it may hold spaces. */
int start_program(const char *program, const char *arguments, const char *working_folder,
                  started_program *started);

/* Waits up to timeout_ms for the program to end; 1 and its exit code then. */
int wait_for_exit(started_program *started, DWORD timeout_ms, DWORD *exit_code);

/* Ends it if still running, and closes the handle. */
void close_program(started_program *started);

/* Waits up to timeout_ms for a visible top-level window of the process
 * (process_id 0: of any process) with this class ("#32770" for dialogs and
 * message boxes) and caption; a null class or caption matches any. Null
 * when none appeared in time. Captions are compared in the test's ANSI code
 * page, so a Japanese caption needs the test to run in code page 932. */
HWND wait_for_window(DWORD process_id, const char *window_class, const char *caption,
                     DWORD timeout_ms);

/* Waits up to timeout_ms until the window is destroyed or hidden; 1 then. */
int wait_for_window_gone(HWND window, DWORD timeout_ms);

/* The message text of a message box: the text of its static control with
 * the identifier 0xFFFF (both Windows and Wine give the text that one), or
 * else of its first non-icon static control that holds text. Returns 1 and
 * the text, cut to capacity - 1 bytes; 0 and an empty text when the box has
 * no such control. */
int message_box_text(HWND box, char *text, int capacity);

/* The text of a dialog's control with this identifier (WM_GETTEXT, so it
 * also reads edit boxes of another process). Returns 1 and the text, cut to
 * capacity - 1 bytes, or 0 and an empty text when there is no such control. */
int control_text(HWND dialog, int control_id, char *text, int capacity);

/* Which of IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO the box
 * offers as visible buttons: bit (1 << id) for each. */
unsigned message_box_buttons(HWND box);

/* The icon the box shows: MB_ICONINFORMATION, MB_ICONWARNING,
 * MB_ICONQUESTION, MB_ICONERROR, or 0 when it cannot be told (no icon, or
 * none of the four). Icon handles are private to their process under Wine,
 * so the icon is told by its pixels: the box's icon control is read from the
 * screen and compared with each system icon drawn on the box's background.
 * Polls for up to two seconds until the box has painted its icon; the box
 * must not be covered by another window. */
UINT message_box_icon(HWND box);

/* Presses a button of a dialog or message box (IDYES, IDNO, IDOK, ...) as a
 * click would: posts its command, so the call returns at once, also when
 * the press starts work. Returns 0 when the dialog has no such button or the
 * button is disabled or hidden. */
int press_button(HWND dialog, int button_id);

/* A path a Windows program can open, for a path given to the test on its
 * command line: CTest hands over Unix paths unchanged, and Wine shows the
 * Unix root as drive Z:, so "/a/b" becomes "Z:\a\b"; any other path is
 * copied as it is. Returns 0 when it does not fit in capacity bytes. */
int windows_path_of(const char *path, char *windows_path, int capacity);

/* Closes a window as the user would with its close button (SC_CLOSE).
 * What a message box then returns is the platform's choice: Wine 8 returns
 * IDCANCEL for every kind of box, also for MB_OK and MB_YESNO. Returns 0
 * when the window does not exist. */
int close_window(HWND window);

#endif
