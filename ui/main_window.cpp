/* The main window: creation, commands, browsing, dropped files, the menu
 * and the four progress-channel messages that the worker sends. */
#include "ui/main_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <stdint.h>
#include <string.h>

#include "engine/progress.h"
#include "operations/job_request.h"
#include "operations/patch_operations.h"
#include "operations/path_helpers.h"
#include "settings/settings_store.h"
#include "base/program_state.h"
#include "base/result_text.h"
#include "texts/texts.h"
#include "ui/about_box.h"
#include "ui/resources/resource.h"

/* The most a path box, a drop or the open-file dialog hands over: a path of
 * 260 UTF-16 units, each of up to three bytes in UTF-8 (a character outside
 * the basic plane is two units and four bytes), and the zero. A path box
 * limits typing to 260 characters, not bytes, and a drop or a chosen file
 * is shown whole, so the window reads them at this size and refuses what
 * does not fit a path buffer rather than cut it. */
#define BOX_TEXT_SIZE (3 * MAX_PATH_CHARS + 1)

/* Each list holds one filter: text, pattern, and the closing empty string
 * (the literal's own terminator). */
static const char IPS_FILTER[] = "IPS(*.ips)\0*.ips\0";
static const char ALL_FILTER[] = "All(*.*)\0*.*\0";

struct mode_texts {
    enum text_role item;
    enum text_role label1;
    enum text_role label2;
    enum text_role button;
    const char *first_filter;
};

/* Indexed by mode; the selector's items are added in this order. */
static const mode_texts MODE_TABLE[2] = {
    {TEXT_MODE_APPLY_ITEM, TEXT_APPLY_LABEL1, TEXT_APPLY_LABEL2, TEXT_APPLY_BUTTON, IPS_FILTER},
    {TEXT_MODE_CREATE_ITEM, TEXT_CREATE_LABEL1, TEXT_CREATE_LABEL2, TEXT_CREATE_BUTTON, ALL_FILTER},
};

/* Locked together while a worker runs. */
static const int CONTROL_SET[10] = {
    IDC_OPERATION, IDOK, IDC_PATH1, IDC_PATH2, IDC_BROWSE1,
    IDC_BROWSE2, IDC_OPERATION_LABEL, IDC_LABEL1, IDC_LABEL2, IDC_PARAMETERS,
};

/* Window state besides the process-wide values: the job request given at
 * creation, and the running worker's thread handle (the busy marker). */
static job_request *window_job = NULL;
static HANDLE busy_marker = NULL;

/* The operations keep the portable calling convention; threads want the
 * platform's. */
static DWORD WINAPI apply_worker(LPVOID job)
{
    return run_apply_operation(job);
}

static DWORD WINAPI create_worker(LPVOID job)
{
    return run_create_operation(job);
}

static int valid_mode(int mode)
{
    return mode == MODE_CREATE ? MODE_CREATE : MODE_APPLY;
}

void set_controls_enabled(HWND window, int enabled)
{
    int i;

    for (i = 0; i < 10; i++)
        EnableWindow(GetDlgItem(window, CONTROL_SET[i]), enabled ? TRUE : FALSE);
}

void return_to_idle(HWND window)
{
    set_controls_enabled(window, 1);
    SendDlgItemMessageA(window, IDC_PROGRESS, PBM_SETPOS, 0, 0);
    SetDlgItemTextA(window, IDC_STATUS, "");
}

void set_mode(HWND window, int mode)
{
    const mode_texts *texts = &MODE_TABLE[valid_mode(mode)];

    SendDlgItemMessageA(window, IDC_OPERATION, CB_SETCURSEL, (WPARAM)valid_mode(mode), 0);
    SetDlgItemTextA(window, IDC_LABEL1, text_of(texts->label1));
    SetDlgItemTextA(window, IDC_LABEL2, text_of(texts->label2));
    SetDlgItemTextA(window, IDOK, text_of(texts->button));
    SetDlgItemTextA(window, IDC_PATH1, "");
    SetDlgItemTextA(window, IDC_PATH2, "");
    SendDlgItemMessageA(window, IDC_PATH1, EM_LIMITTEXT, MAX_PATH_CHARS, 0);
    SendDlgItemMessageA(window, IDC_PATH2, EM_LIMITTEXT, MAX_PATH_CHARS, 0);
}

int box_is_empty(HWND window, int control_id)
{
    return GetWindowTextLengthA(GetDlgItem(window, control_id)) == 0 ? 1 : 0;
}

void update_action_button(HWND window)
{
    HWND button = GetDlgItem(window, IDOK);
    int wanted = !box_is_empty(window, IDC_PATH1) && !box_is_empty(window, IDC_PATH2);
    int current = IsWindowEnabled(button) ? 1 : 0;

    if (wanted != current)
        EnableWindow(button, wanted ? TRUE : FALSE);
}

void set_topmost_check(HWND window, UINT command_id, int flag)
{
    MENUITEMINFOA item;

    memset(&item, 0, sizeof item);
    item.cbSize = sizeof item;
    item.fMask = MIIM_STATE;
    item.fState = flag ? MFS_CHECKED : MFS_UNCHECKED;
    SetMenuItemInfoA(GetMenu(window), command_id, FALSE, &item);
}

int browse_for_file(HWND owner, const char *filters, char *result, int result_size,
                    const char *title, char *slot)
{
    OPENFILENAMEA request;
    int chosen = 0;
    int folder_length;

    result[0] = '\0';
    memset(&request, 0, sizeof request);
    /* The 76-byte form: understood by every version of the dialog. */
    request.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    request.hwndOwner = owner;
    request.lpstrFilter = filters;
    request.nFilterIndex = 0;
    request.lpstrFile = result;
    request.nMaxFile = (DWORD)(result_size - 1);
    request.lpstrInitialDir = slot;
    request.lpstrTitle = title;
    request.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (GetOpenFileNameA(&request)) {
        result[result_size - 1] = '\0';
        folder_length = (int)request.nFileOffset - 1;
        /* An offset that does not point past a separator inside the path
         * names no folder: the slot keeps what it had. */
        if (folder_length >= 1 && folder_length < (int)strlen(result) &&
            folder_length < PATH_BUFFER_SIZE - 1) {
            /* A drive's root folder keeps its separator ("C:\"): the bare
             * designator "C:" would mean that drive's current folder. */
            if (result[folder_length - 1] == ':')
                folder_length++;
            memcpy(slot, result, (size_t)folder_length);
            slot[folder_length] = '\0';
        }
        chosen = 1;
    }
    return chosen;
}

int close_if_idle(HWND window, INT_PTR result, HANDLE marker)
{
    int closed = 0;

    if (marker == NULL) {
        PostQuitMessage(0);
        EndDialog(window, result);
        closed = 1;
    }
    return closed;
}

static void show_path(HWND window, int box_id, const char *path)
{
    HWND box = GetDlgItem(window, box_id);

    SetWindowTextA(box, path);
    SendMessageA(box, EM_SETSEL, 0, -1);
    SetFocus(box);
}

static void handle_creation(HWND window, LPARAM parameter)
{
    HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(window, GWLP_HINSTANCE);
    HICON app_icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
    HICON browse_icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_BROWSE));

    window_job = (job_request *)parameter;
    SendMessageA(window, WM_SETICON, ICON_BIG, (LPARAM)app_icon);
    SendMessageA(window, WM_SETICON, ICON_SMALL, (LPARAM)app_icon);
    SendDlgItemMessageA(window, IDC_BROWSE1, BM_SETIMAGE, IMAGE_ICON, (LPARAM)browse_icon);
    SendDlgItemMessageA(window, IDC_BROWSE2, BM_SETIMAGE, IMAGE_ICON, (LPARAM)browse_icon);
    SendDlgItemMessageA(window, IDC_OPERATION, CB_ADDSTRING, 0,
                        (LPARAM)text_of(MODE_TABLE[MODE_APPLY].item));
    SendDlgItemMessageA(window, IDC_OPERATION, CB_ADDSTRING, 0,
                        (LPARAM)text_of(MODE_TABLE[MODE_CREATE].item));
    SendDlgItemMessageA(window, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    set_mode(window, current_mode);
    if (always_on_top)
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowTextA(window, MAIN_WINDOW_CAPTION);
    if (window_job != NULL && window_job->first_path[0] != '\0')
        show_path(window, IDC_PATH1, window_job->first_path);
}

/* A path box's text longer than 260 bytes (a name in a script of two to
 * four bytes a character reaches that well within the box's 260
 * characters) is not cut, which could name another file or end inside a
 * character: the action refuses it with the operations' own message, shown
 * as their failures are. */
static void refuse_long_path(HWND window, const char *first, const char *second)
{
    char message[RESULT_TEXT_SIZE];

    format_text(message, sizeof message, text_of(TEXT_FULL_PATH_TOO_LONG),
                strlen(first) > MAX_PATH_CHARS ? first : second);
    MessageBoxA(window, message, MAIN_WINDOW_CAPTION, MB_OK | MB_ICONWARNING);
}

static void start_operation(HWND window)
{
    char first[BOX_TEXT_SIZE];
    char second[BOX_TEXT_SIZE];
    int fits = 0;
    int empty = 0;
    DWORD thread_id;

    /* The job request is written only while no worker runs. */
    if (busy_marker == NULL && window_job != NULL) {
        first[0] = '\0';
        second[0] = '\0';
        GetDlgItemTextA(window, IDC_PATH1, first, BOX_TEXT_SIZE);
        GetDlgItemTextA(window, IDC_PATH2, second, BOX_TEXT_SIZE);
        first[BOX_TEXT_SIZE - 1] = '\0';
        second[BOX_TEXT_SIZE - 1] = '\0';
        fits = strlen(first) <= MAX_PATH_CHARS && strlen(second) <= MAX_PATH_CHARS;
        empty = first[0] == '\0' || second[0] == '\0';
        if (fits) {
            memcpy(window_job->first_path, first, strlen(first) + 1);
            memcpy(window_job->second_path, second, strlen(second) + 1);
            window_job->window = (platform_window)window;
        }
        /* The worker's UM_START is handled on this thread after this
         * command returns, so the marker is always set before the
         * controls lock. */
        if (fits && !empty)
            busy_marker = CreateThread(NULL, 0,
                                       current_mode == MODE_CREATE ? create_worker : apply_worker,
                                       window_job, 0, &thread_id);
        else if (!fits && !empty)
            refuse_long_path(window, first, second);
    }
}

static void browse(HWND window, int box)
{
    /* Room for any path the dialog can give: one longer than a path buffer
     * is shown whole and refused when the action starts, instead of the
     * dialog failing silently on it. */
    char chosen[BOX_TEXT_SIZE];
    int mode = valid_mode(current_mode);
    const char *filters = box == 1 ? MODE_TABLE[mode].first_filter : ALL_FILTER;

    if (browse_for_file(window, filters, chosen, BOX_TEXT_SIZE, NULL,
                        initial_folders[box - 1][mode]))
        show_path(window, box == 1 ? IDC_PATH1 : IDC_PATH2, chosen);
}

static void select_mode(HWND window, int mode)
{
    current_mode = mode;
    set_mode(window, mode);
}

static void toggle_topmost(HWND window)
{
    always_on_top = always_on_top == 0 ? 1 : 0;
    SetWindowPos(window, always_on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
}

/* Returns 1 when the command is one of the window's. */
static int handle_command(HWND window, int id, int code, HWND control)
{
    HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(window, GWLP_HINSTANCE);
    LRESULT selection;
    int handled = 1;

    switch (id) {
    case IDOK:
        start_operation(window);
        break;
    case IDC_PATH1:
    case IDC_PATH2:
        /* While a worker runs the action button stays locked with the
         * rest: a drop may change a box then, and must not unlock it. */
        if (code == EN_UPDATE && busy_marker == NULL)
            update_action_button(window);
        break;
    case IDC_BROWSE1:
        if (code == BN_CLICKED)
            SendMessageA(window, WM_COMMAND, IDM_BROWSE1, (LPARAM)control);
        break;
    case IDC_BROWSE2:
        if (code == BN_CLICKED)
            SendMessageA(window, WM_COMMAND, IDM_BROWSE2, (LPARAM)control);
        break;
    case IDC_OPERATION:
        if (code == CBN_SELCHANGE) {
            selection = SendDlgItemMessageA(window, IDC_OPERATION, CB_GETCURSEL, 0, 0);
            if (selection != CB_ERR)
                select_mode(window, (int)selection);
        }
        break;
    case IDM_EXIT:
        close_if_idle(window, 1, busy_marker);
        break;
    case IDM_TOPMOST:
        toggle_topmost(window);
        break;
    case IDM_ABOUT:
        DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_ABOUT), window, about_box_proc,
                        (LPARAM)window);
        break;
    case IDM_MODE_APPLY:
        select_mode(window, MODE_APPLY);
        break;
    case IDM_MODE_CREATE:
        select_mode(window, MODE_CREATE);
        break;
    case IDM_BROWSE1:
        browse(window, 1);
        break;
    case IDM_BROWSE2:
        browse(window, 2);
        break;
    default:
        handled = 0;
        break;
    }
    return handled;
}

static void handle_drop(HWND window, HDROP drop)
{
    /* A path longer than a path buffer is shown whole, to be refused when
     * the action starts. */
    char path[BOX_TEXT_SIZE];
    char extension[MAX_PATH_CHARS];
    POINT point;
    HWND child;
    int target;
    UINT count;
    UINT i;

    if (DragQueryPoint(drop, &point)) {
        count = DragQueryFileA(drop, 0xFFFFFFFFu, NULL, 0);
        for (i = 0; i < count; i++) {
            path[0] = '\0';
            DragQueryFileA(drop, i, path, BOX_TEXT_SIZE);
            path[BOX_TEXT_SIZE - 1] = '\0';
            child = ChildWindowFromPoint(window, point);
            target = 0;
            if (child != NULL && child == GetDlgItem(window, IDC_PATH1))
                target = IDC_PATH1;
            else if (child != NULL && child == GetDlgItem(window, IDC_PATH2))
                target = IDC_PATH2;
            else if (current_mode == MODE_CREATE)
                continue;
            else {
                extract_extension(path, extension, (int)sizeof extension);
                CharLowerA(extension);
                target = strncmp(extension, "ips", 3) == 0 ? IDC_PATH1 : IDC_PATH2;
            }
            show_path(window, target, path);
        }
        SetForegroundWindow(window);
    }
    DragFinish(drop);
}

/* A second start's path (HANDED_PATH_DATA_KIND) takes the way of a drop:
 * it is wrapped in the form the shell gives a dropped file, at the client
 * area's origin (no control lies there), so the drop rules choose the box
 * from the mode and the extension, and the window comes to the front. A
 * running job or an open modal box or dialog (the window is disabled then)
 * keeps the boxes as they are: the sender only brings the window forward.
 * Returns 1 when the path was taken. */
static int take_handed_path(HWND window, const COPYDATASTRUCT *data)
{
    const wchar_t *path = data != NULL ? (const wchar_t *)data->lpData : NULL;
    size_t units = data != NULL ? data->cbData / sizeof(wchar_t) : 0;
    HGLOBAL drop = NULL;
    DROPFILES *files = NULL;
    int taken = 0;

    /* One path, zero-terminated, that a path box could hold. */
    if (path != NULL && data->dwData == HANDED_PATH_DATA_KIND && busy_marker == NULL &&
        IsWindowEnabled(window) && data->cbData % sizeof(wchar_t) == 0 && units >= 2 &&
        units <= BOX_TEXT_SIZE && path[units - 1] == L'\0' && wcslen(path) == units - 1) {
        /* The list of names ends with an empty one. */
        drop = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                           sizeof(DROPFILES) + (units + 1) * sizeof(wchar_t));
        files = drop != NULL ? (DROPFILES *)GlobalLock(drop) : NULL;
        if (files != NULL) {
            files->pFiles = sizeof(DROPFILES);
            files->pt.x = 0;
            files->pt.y = 0;
            files->fNC = FALSE;
            files->fWide = TRUE;
            memcpy(files + 1, path, units * sizeof(wchar_t));
            GlobalUnlock(drop);
            /* Releasing the drop frees the memory. */
            handle_drop(window, (HDROP)drop);
            drop = NULL;
            taken = 1;
        }
    }
    if (drop != NULL)
        GlobalFree(drop);
    return taken;
}

static void handle_question(HWND window, int32_t *answer, const char *question)
{
    *answer = 1;
    if (MessageBoxA(window, question, MAIN_WINDOW_CAPTION,
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) == IDNO)
        *answer = 0;
}

static void handle_finish(HWND window, WPARAM success, const char *text)
{
    /* The worker waits in its send until the box is dismissed, and the
     * window stays busy until then. */
    if (text != NULL)
        MessageBoxA(window, text, MAIN_WINDOW_CAPTION,
                    MB_OK | (success != 0 ? MB_ICONINFORMATION : MB_ICONWARNING));
    if (busy_marker != NULL)
        CloseHandle(busy_marker);
    busy_marker = NULL;
    return_to_idle(window);
}

INT_PTR CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    INT_PTR handled = TRUE;
    UINT command;

    switch (message) {
    case WM_INITDIALOG:
        /* The window is made: icons, selector, mode, caption, command-line path. */
        handle_creation(window, lparam);
        break;
    case WM_COMMAND:
        /* A button, box, selector or menu item acted, or a command sent to itself. */
        handled = handle_command(window, LOWORD(wparam), HIWORD(wparam), (HWND)lparam);
        break;
    case WM_DROPFILES:
        /* Files were dropped from the shell: they fill the path boxes. */
        handle_drop(window, (HDROP)wparam);
        break;
    case WM_COPYDATA:
        /* A second start handed over the path on its command line; the
         * answer tells it whether the window took it. */
        handled = take_handed_path(window, (const COPYDATASTRUCT *)lparam) ? TRUE : FALSE;
        if (handled)
            SetWindowLongPtrA(window, DWLP_MSGRESULT, TRUE);
        break;
    case WM_SYSCOMMAND:
        /* The frame's commands: close only when idle, never size or maximise. */
        command = (UINT)(wparam & 0xFFF0u);
        if (command == SC_CLOSE) {
            /* Default processing then turns the close into IDCANCEL,
             * which does nothing. */
            close_if_idle(window, 1, busy_marker);
            handled = FALSE;
        } else if (command != SC_SIZE && command != SC_MAXIMIZE) {
            handled = FALSE;
        }
        break;
    case WM_INITMENU:
        /* The menu bar is entered: its check mark shows the always-on-top option. */
        set_topmost_check(window, IDM_TOPMOST, always_on_top);
        break;
    case UM_START:
        /* The worker began its job: the controls lock until it finishes. */
        set_controls_enabled(window, 0);
        break;
    case UM_PROGRESS:
        /* The worker's progress: the bar's percentage and, when given, the status text. */
        SendDlgItemMessageA(window, IDC_PROGRESS, PBM_SETPOS, wparam, 0);
        if (lparam != 0)
            SetDlgItemTextA(window, IDC_STATUS, (const char *)lparam);
        break;
    case UM_QUESTION:
        /* The worker asks and waits: a yes/no box, a No written into its answer cell. */
        handle_question(window, (int32_t *)wparam, (const char *)lparam);
        break;
    case UM_FINISH:
        /* The worker's outcome: its result box, if any, then idle again. */
        handle_finish(window, wparam, (const char *)lparam);
        break;
    default:
        handled = FALSE;
        break;
    }
    return handled;
}
