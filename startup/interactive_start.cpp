/* The interactive branch of the entry function: settings in, apply mode,
 * the single-instance guard, the main window as a modal dialog, then the
 * guard released and the settings out. */
#include "startup/interactive_start.h"

#include <commctrl.h>

#include "settings/settings_store.h"
#include "base/program_state.h"
#include "ui/main_window.h"
#include "ui/resources/resource.h"

#define INSTANCE_MUTEX_NAME "TAVRIX_MUTEX"

/* Brings the running instance's window (or a box it shows, which has the
 * same class and caption) to the front; passes it nothing. Returns the
 * window found, or null. */
static HWND activate_running_instance(void)
{
    HWND running = FindWindowA("#32770", MAIN_WINDOW_CAPTION);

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
        activate_running_instance();
    } else {
        DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_MAIN), NULL, main_window_proc, (LPARAM)job);
        /* Released before the settings are written. */
        if (mutex != NULL)
            CloseHandle(mutex);
        save_settings();
    }
    return 0;
}
