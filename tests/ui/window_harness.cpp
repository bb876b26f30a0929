/* Running the main window on a thread of the test process, and finding
 * the boxes it owns. */
#include "tests/ui/window_harness.h"

#include <string.h>

#include "settings/settings_store.h"
#include "base/program_state.h"
#include "ui/main_window.h"
#include "ui/resources/resource.h"

// Runs the main window's modal dialog loop on a second thread while the calling test thread
// watches it by polling. open_main_window sets the shared globals and the job request, then starts
// the thread, which hands that request to the window procedure. Dialogs are found by listing the
// thread's windows and comparing their owner. close_main_window ends the run by posting the exit
// command and waiting for the thread.
static DWORD WINAPI dialog_thread(LPVOID parameter)
{
    window_run *run = (window_run *)parameter;

    DialogBoxParamA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(IDD_MAIN), NULL, main_window_proc,
                    (LPARAM)&run->job);
    return 0;
}

// The condition is tested before the clock, so even a timeout of 0 gets one look.
int wait_until(const std::function<bool()> &condition, DWORD timeout_ms)
{
    DWORD start = GetTickCount();

    for (;;) {
        if (condition())
            return 1;
        if (GetTickCount() - start > timeout_ms)
            return 0;
        Sleep(10);
    }
}

struct owned_search {
    HWND owner;
    HWND found;
};

static BOOL CALLBACK match_owned(HWND window, LPARAM parameter)
{
    owned_search *search = (owned_search *)parameter;
    // A longer class name is cut to 15 characters, which still cannot equal "#32770".
    char class_name[16];

    if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == search->owner &&
        GetClassNameA(window, class_name, sizeof class_name) > 0 &&
        strcmp(class_name, "#32770") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// With a null owner this finds the main window itself, since it is opened without a parent.
HWND owned_dialog(const window_run *run, HWND owner)
{
    owned_search search = {owner, NULL};

    EnumThreadWindows(run->thread_id, match_owned, (LPARAM)&search);
    return search.found;
}

HWND wait_for_owned_dialog(const window_run *run, HWND owner, DWORD timeout_ms)
{
    HWND found = NULL;

    wait_until([&] { return (found = owned_dialog(run, owner)) != NULL; }, timeout_ms);
    return found;
}

// The dialog thread keeps a pointer into run, so run must outlive that thread.
int open_main_window(window_run *run, const char *first_path, int topmost)
{
    memset(run, 0, sizeof *run);
    current_mode = MODE_APPLY;
    always_on_top = topmost;
    memset(initial_folders, 0, sizeof initial_folders);
    if (first_path != NULL)
        strncpy(run->job.first_path, first_path, MAX_PATH_CHARS);
    run->thread = CreateThread(NULL, 0, dialog_thread, run, 0, &run->thread_id);
    if (run->thread == NULL)
        return 0;
    wait_until([&] { return (run->window = owned_dialog(run, NULL)) != NULL; }, WAIT_MS);
    return run->window != NULL;
}

// With no window found nothing is posted, but the thread is still waited for and its handle
// closed.
int close_main_window(window_run *run)
{
    int closed = 0;

    if (run->thread != NULL) {
        if (run->window != NULL)
            PostMessageA(run->window, WM_COMMAND, IDM_EXIT, 0);
        closed = WaitForSingleObject(run->thread, WAIT_MS) == WAIT_OBJECT_0;
        CloseHandle(run->thread);
        run->thread = NULL;
    }
    return closed;
}

std::string text_of_control(HWND window, int control_id)
{
    char text[1024];

    // Stays empty when the control cannot be read.
    text[0] = '\0';
    GetDlgItemTextA(window, control_id, text, sizeof text);
    return text;
}

std::string window_caption(HWND window)
{
    char text[256];

    text[0] = '\0';
    GetWindowTextA(window, text, sizeof text);
    return text;
}

bool control_enabled(HWND window, int control_id)
{
    return IsWindowEnabled(GetDlgItem(window, control_id)) != FALSE;
}
