/* The interactive branch of the entry function: settings in, apply mode,
 * the single-instance guard, the main window as a modal dialog, then the
 * guard released and the settings out. */
#include "startup/interactive_start.h"

#include <commctrl.h>

#include "base/path_buffer.h"
#include "settings/settings_store.h"
#include "base/program_state.h"
#include "ui/main_window.h"
#include "ui/resources/resource.h"

#define INSTANCE_MUTEX_NAME "TAVRIX_MUTEX"

/* How long a second start waits for the running window to take its path:
 * a window that hangs (or is gone) must not hold the start up. */
#define HAND_OVER_TIMEOUT_MS 5000

/* Sends the running window the path from this start's command line. The
 * path goes in UTF-16, so a window of the other edition, which runs in the
 * other code page, reads it right. Whether the window takes it is the
 * window's choice (not while a job runs or a box is open); its answer
 * changes nothing here. */
static void hand_path_to(HWND running, const char *path)
{
    wchar_t given[MAX_PATH_CHARS + 1];
    wchar_t full[MAX_PATH_CHARS + 1];
    const wchar_t *sent = given;
    COPYDATASTRUCT data;
    DWORD_PTR result = 0;
    DWORD full_length = 0;
    int units = MultiByteToWideChar(CP_ACP, 0, path, -1, given, MAX_PATH_CHARS + 1);

    if (units > 1) {
        /* The running window has a current folder of its own: a relative
         * path is made whole here, where it was meant. */
        full_length = GetFullPathNameW(given, MAX_PATH_CHARS + 1, full, NULL);
        if (full_length > 0 && full_length <= MAX_PATH_CHARS) {
            sent = full;
            units = (int)full_length + 1;
        }
        data.dwData = HANDED_PATH_DATA_KIND;
        data.cbData = (DWORD)units * sizeof(wchar_t);
        data.lpData = (void *)sent;
        SendMessageTimeoutA(running, WM_COPYDATA, 0, (LPARAM)&data,
                            SMTO_ABORTIFHUNG | SMTO_BLOCK, HAND_OVER_TIMEOUT_MS, &result);
    }
}

/* Restores a minimised window, so that bringing it to the front shows it.
 * A box of the running instance hides with its minimised owner, so the
 * owner is restored too. */
static void restore_if_minimised(HWND running)
{
    HWND owner = GetWindow(running, GW_OWNER);

    if (owner != NULL && IsIconic(owner))
        ShowWindow(owner, SW_RESTORE);
    if (IsIconic(running))
        ShowWindow(running, SW_RESTORE);
}

/* Finds the running instance's window (or a box it shows, which has the
 * same class and caption), hands it the path from this start's command
 * line when there is one, restores it when it is minimised and brings it
 * to the front. Returns the window found, or null. */
static HWND activate_running_instance(const char *path)
{
    HWND running = FindWindowA("#32770", MAIN_WINDOW_CAPTION);

    if (running != NULL && path[0] != '\0')
        hand_path_to(running, path);
    if (running != NULL)
        restore_if_minimised(running);
    SetForegroundWindow(running);
    return running;
}

int run_interactive_start(HINSTANCE instance, job_request *job)
{
    HANDLE mutex = NULL;

    load_settings();
    current_mode = MODE_APPLY;
    InitCommonControls();
    mutex = CreateMutexA(NULL, TRUE, INSTANCE_MUTEX_NAME);
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        /* Another instance runs: it keeps its settings; ending this
         * process closes the handle to its mutex. */
        activate_running_instance(job->first_path);
    } else {
        DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), NULL, main_window_proc, (LPARAM)job);
        /* Released before the settings are written. */
        if (mutex != NULL)
            CloseHandle(mutex);
        save_settings();
    }
    return 0;
}
