/* The patch tool's main window: a modal dialog (template IDD_MAIN) that
 * takes the mode and two paths, runs one operation at a time on a worker
 * thread and follows it through the progress channel. Windows only. */
#ifndef TAVRIX_MAIN_WINDOW_H
#define TAVRIX_MAIN_WINDOW_H

#include <windows.h>

#define MAIN_WINDOW_CAPTION "Tavrix"

/* A second interactive start hands the path on its command line to the
 * running window as WM_COPYDATA of this kind (the dwData of its
 * COPYDATASTRUCT). The data is the path in UTF-16 with its terminating
 * zero, so that an edition of either code page reads the other's path. The
 * window takes it as a file dropped on it outside the path boxes, unless a
 * job runs or a modal box or dialog is open. */
#define HANDED_PATH_DATA_KIND 0x54565850u

/* Dialog procedure of IDD_MAIN. The creation parameter is the address of
 * the job request, which must outlive the window: every operation the
 * window starts reads it. The mode (current_mode), the always-on-top
 * option and the initial-folder slots are the process-wide values of
 * base/program_state.h and settings/settings_store.h; the window reads
 * and changes them on its own thread only. */
INT_PTR CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

/* Enables or disables the ten controls that are locked while a worker runs
 * (not the progress bar, the status text or the menu). */
void set_controls_enabled(HWND window, int enabled);
/* Controls enabled, progress bar at 0, status text empty. */
void return_to_idle(HWND window);
/* Selects the mode's item, sets its labels, action text and the browse
 * buttons' names, empties both path boxes and limits them to 780
 * characters (what the window reads of a box; a path longer than 260
 * bytes is refused when the action starts, never cut). */
void set_mode(HWND window, int mode);
/* The action button is enabled exactly when both path boxes hold text; it
 * is touched only when its state must change. */
void update_action_button(HWND window);
/* 1 when the control's text is empty. */
int box_is_empty(HWND window, int control_id);
/* Check-marks the menu item (flag not 0) or clears its mark. */
void set_topmost_check(HWND window, UINT command_id, int flag);
/* Runs the open-file dialog with one filter (filters: text, zero, pattern,
 * zero, zero). Returns 1 with the chosen path in result (result_size bytes,
 * always terminated) and the file's folder in slot (a path buffer), which
 * is also where the dialog starts; 0 when cancelled or failed, with slot
 * unchanged. A file in a drive's root folder leaves "C:\" in the slot. */
int browse_for_file(HWND owner, const char *filters, char *result, int result_size,
                    const char *title, char *slot);
/* With no worker running (busy_marker null): ends the dialog with result
 * and returns 1; else returns 0 and does nothing. */
int close_if_idle(HWND window, INT_PTR result, HANDLE busy_marker);

#endif
