/* The main window: creation, commands, browsing, dropped files, the menu
 * and the four progress-channel messages that the worker sends. */
#include "ui/main_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <stdint.h>
#include <string.h>

#include "engine/job_stop.h"
#include "engine/progress.h"
#include "operations/job_request.h"
#include "operations/job_result.h"
#include "operations/patch_operations.h"
#include "operations/path_helpers.h"
#include "platform/failure_reason.h"
#include "settings/settings_store.h"
#include "base/program_state.h"
#include "base/result_text.h"
#include "texts/texts.h"
#include "ui/about_box.h"
#include "ui/check_job.h"
#include "ui/check_report.h"
#include "ui/resources/resource.h"

/* The most a path box, a drop or the open-file dialog hands over: a path of
 * 260 UTF-16 units, each of up to three bytes in UTF-8 (a character outside
 * the basic plane is two units and four bytes), and the zero. A drop or a
 * chosen file is shown whole, and a path box takes as many characters as
 * this holds bytes, so that a typed or pasted path longer than a path
 * buffer stays whole too; the window reads them at this size and refuses
 * what does not fit a path buffer rather than cut it. */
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
    enum text_role browse1_name;
    enum text_role browse2_name;
};

/* Indexed by mode; the selector's items are added in this order. */
static const mode_texts MODE_TABLE[2] = {
    {TEXT_MODE_APPLY_ITEM, TEXT_APPLY_LABEL1, TEXT_APPLY_LABEL2, TEXT_APPLY_BUTTON, IPS_FILTER,
     TEXT_APPLY_BROWSE1_NAME, TEXT_APPLY_BROWSE2_NAME},
    {TEXT_MODE_CREATE_ITEM, TEXT_CREATE_LABEL1, TEXT_CREATE_LABEL2, TEXT_CREATE_BUTTON, ALL_FILTER,
     TEXT_CREATE_BROWSE1_NAME, TEXT_CREATE_BROWSE2_NAME},
};

/* Locked together while a worker runs. */
static const int CONTROL_SET[10] = {
    IDC_OPERATION, IDOK, IDC_PATH1, IDC_PATH2, IDC_BROWSE1,
    IDC_BROWSE2, IDC_OPERATION_LABEL, IDC_LABEL1, IDC_LABEL2, IDC_PARAMETERS,
};

/* Closing during a job. A close waits while a box of the job is open or
 * the close question is; once the user agreed to stop the job, the status
 * says "Stopping..." whatever progress the job still sends, and the job's
 * finish closes the window. A finish that arrives while the close question
 * is open is kept here until the answer decides what it does. */
typedef struct close_state {
    int job_box_open;                    /* a box of the job (a question, the result) is open */
    int question_open;                   /* the close question is open */
    int agreed;                          /* the user agreed to stop the job and close */
    int finish_waiting;                  /* a finish arrived while the question was open */
    WPARAM waiting_success;              /* that finish's success flag */
    job_result waiting_result;           /* its result: the worker's lasts only while it sends */
} close_state;

/* The window's own state; the process-wide values (mode, always on top,
 * browse folders) live with the program's state. */
typedef struct window_state {
    job_request *job;      /* the job request given at creation */
    HANDLE busy_marker;    /* the running worker's thread handle, NULL while idle */
    HWND focus_at_action;  /* had the keyboard at the job's action; gets it back after */
    HWND browse_tips;      /* the tooltip control naming the browse buttons, or NULL */
    int refusal_shown;     /* the refusal of an over-long path is shown: it holds the window */
    close_state close;     /* how far a close during a job has got */
    int checking;          /* the running worker is a check of the files, not a job */
    check_job check;       /* the check's paths and findings; the worker's while it runs */
} window_state;

/* The program shows one main window. */
static window_state state;

static void request_close(HWND window);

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

/* The tooltip entry of a browse button, as the tooltip control takes it:
 * the button itself is the tool, and the control watches its pointer
 * messages on its own. */
static void describe_browse_tip(HWND window, int button_id, const char *text, TOOLINFOA *tool)
{
    memset(tool, 0, sizeof *tool);
    tool->cbSize = TTTOOLINFOA_V1_SIZE;
    tool->uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool->hwnd = window;
    tool->uId = (UINT_PTR)GetDlgItem(window, button_id);
    tool->lpszText = (LPSTR)text;
}

/* The browse button's window text is its name: a button showing an icon
 * never draws it, but it is what assistive technology reads out. The
 * tooltip shows the same text to a pointer resting on the button. */
static void name_browse_button(HWND window, int button_id, enum text_role name)
{
    TOOLINFOA tool;

    SetDlgItemTextA(window, button_id, text_of(name));
    describe_browse_tip(window, button_id, text_of(name), &tool);
    if (state.browse_tips != NULL)
        SendMessageA(state.browse_tips, TTM_UPDATETIPTEXTA, 0, (LPARAM)&tool);
}

void set_mode(HWND window, int mode)
{
    const mode_texts *texts = &MODE_TABLE[valid_mode(mode)];

    SendDlgItemMessageA(window, IDC_OPERATION, CB_SETCURSEL, (WPARAM)valid_mode(mode), 0);
    SetDlgItemTextA(window, IDC_LABEL1, text_of(texts->label1));
    SetDlgItemTextA(window, IDC_LABEL2, text_of(texts->label2));
    SetDlgItemTextA(window, IDOK, text_of(texts->button));
    name_browse_button(window, IDC_BROWSE1, texts->browse1_name);
    name_browse_button(window, IDC_BROWSE2, texts->browse2_name);
    SetDlgItemTextA(window, IDC_PATH1, "");
    SetDlgItemTextA(window, IDC_PATH2, "");
    SendDlgItemMessageA(window, IDC_PATH1, EM_LIMITTEXT, BOX_TEXT_SIZE - 1, 0);
    SendDlgItemMessageA(window, IDC_PATH2, EM_LIMITTEXT, BOX_TEXT_SIZE - 1, 0);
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

/* A tooltip control holding both browse buttons; their texts are set
 * with the mode. Without it the buttons keep their names and show no
 * tooltip. It has no owner and is destroyed with the window: a tooltip
 * is always topmost, and a topmost window owned by the main window would
 * keep the main window itself out of the topmost order. */
static void create_browse_tips(HWND window, HINSTANCE instance)
{
    TOOLINFOA tool;

    state.browse_tips = CreateWindowExA(0, TOOLTIPS_CLASSA, NULL, WS_POPUP | TTS_ALWAYSTIP,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                        CW_USEDEFAULT, NULL, NULL, instance, NULL);
    if (state.browse_tips != NULL) {
        describe_browse_tip(window, IDC_BROWSE1, "", &tool);
        SendMessageA(state.browse_tips, TTM_ADDTOOLA, 0, (LPARAM)&tool);
        describe_browse_tip(window, IDC_BROWSE2, "", &tool);
        SendMessageA(state.browse_tips, TTM_ADDTOOLA, 0, (LPARAM)&tool);
    }
}

static void handle_creation(HWND window, LPARAM parameter)
{
    HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(window, GWLP_HINSTANCE);
    HICON app_icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
    HICON browse_icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_BROWSE));

    state.job = (job_request *)parameter;
    state.focus_at_action = NULL;
    create_browse_tips(window, instance);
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
    if (state.job != NULL && state.job->first_path[0] != '\0')
        show_path(window, IDC_PATH1, state.job->first_path);
}

/* Gives the keyboard back to a control of the window that had it, once
 * the control can take it again; the dialog's own way, so a push button
 * also becomes the default one as a tab onto it would make it. */
static void restore_focus(HWND window, HWND control)
{
    if (control != NULL && IsChild(window, control) && IsWindowEnabled(control))
        SendMessageA(window, WM_NEXTDLGCTL, (WPARAM)control, TRUE);
}

/* A path box's text longer than 260 bytes (typed or pasted longer, or a
 * name in a script of two to four bytes a character within 260
 * characters) is not cut, which could name another file or end inside a
 * character: the action refuses it with the operations' own message, shown
 * as their failures are. */
static void refuse_long_path(HWND window, const char *first, const char *second)
{
    char message[RESULT_TEXT_SIZE];
    HWND focus = GetFocus();

    format_text(message, sizeof message, text_of(TEXT_FULL_PATH_TOO_LONG),
                strlen(first) > MAX_PATH_CHARS ? first : second);
    state.refusal_shown = 1;
    MessageBoxA(window, message, MAIN_WINDOW_CAPTION, MB_OK | MB_ICONWARNING);
    state.refusal_shown = 0;
    restore_focus(window, focus);
}

/* A path copied as the shell's "Copy as path" gives it arrives in double
 * quotes. No file name holds a double quote, so one pair around the whole
 * text is taken off, also in the box, which then shows what the job uses.
 * The quote is a byte of its own in every code page the program runs in
 * (never the second byte of a double-byte character), so the last byte
 * tells. */
static void remove_enclosing_quotes(HWND window, int box_id, char *text)
{
    size_t length = strlen(text);

    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        memmove(text, text + 1, length - 2);
        text[length - 2] = '\0';
        SetDlgItemTextA(window, box_id, text);
    }
}

/* Reads both path boxes (BOX_TEXT_SIZE bytes each) without a pair of
 * enclosing quotes and, when both fit a path buffer, puts them into the
 * job request with this window. Returns 1 when they fit. Only while no
 * worker runs: the job request is the worker's then. */
static int take_boxes(HWND window, char *first, char *second)
{
    int fits = 0;

    first[0] = '\0';
    second[0] = '\0';
    GetDlgItemTextA(window, IDC_PATH1, first, BOX_TEXT_SIZE);
    GetDlgItemTextA(window, IDC_PATH2, second, BOX_TEXT_SIZE);
    first[BOX_TEXT_SIZE - 1] = '\0';
    second[BOX_TEXT_SIZE - 1] = '\0';
    remove_enclosing_quotes(window, IDC_PATH1, first);
    remove_enclosing_quotes(window, IDC_PATH2, second);
    fits = strlen(first) <= MAX_PATH_CHARS && strlen(second) <= MAX_PATH_CHARS;
    if (fits) {
        memcpy(state.job->first_path, first, strlen(first) + 1);
        memcpy(state.job->second_path, second, strlen(second) + 1);
        state.job->window = (platform_window)window;
    }
    return fits;
}

/* The boxes hold what the mode's check reads: the patch, with or without
 * the file to be patched, or both files of a create. */
static int boxes_checkable(HWND window)
{
    return !box_is_empty(window, IDC_PATH1) &&
           (current_mode != MODE_CREATE || !box_is_empty(window, IDC_PATH2));
}

/* File > Check files... is offered while the window is idle and its boxes
 * hold what the mode's check reads. */
static void update_check_command(HWND window)
{
    int wanted = state.busy_marker == NULL && boxes_checkable(window);

    EnableMenuItem(GetMenu(window), IDM_CHECK, MF_BYCOMMAND | (wanted ? MF_ENABLED : MF_GRAYED));
}

static void start_operation(HWND window)
{
    char first[BOX_TEXT_SIZE];
    char second[BOX_TEXT_SIZE];
    int fits = 0;
    int empty = 0;
    DWORD thread_id;

    /* The job request is written only while no worker runs. */
    if (state.busy_marker == NULL && state.job != NULL) {
        fits = take_boxes(window, first, second);
        empty = first[0] == '\0' || second[0] == '\0';
        /* The worker's UM_START is handled on this thread after this
         * command returns, so the marker is always set before the
         * controls lock. */
        if (fits && !empty) {
            state.focus_at_action = GetFocus();
            /* A new job: no stop requested, no failure of an earlier one
             * to report. */
            clear_job_stop();
            platform_forget_failure();
            state.busy_marker =
                CreateThread(NULL, 0, current_mode == MODE_CREATE ? create_worker : apply_worker,
                             state.job, 0, &thread_id);
            update_check_command(window);
        } else if (!fits && !empty) {
            refuse_long_path(window, first, second);
        }
    }
}

/* File > Check files...: the boxes' files read on a worker as a job is,
 * with its start, progress, close question and stop, but nothing
 * written; its box is the check's own. A path too long is refused as the
 * action refuses it. */
static void start_check(HWND window)
{
    char first[BOX_TEXT_SIZE];
    char second[BOX_TEXT_SIZE];
    int fits = 0;
    int checkable = 0;
    check_findings *findings = &state.check.findings;
    DWORD thread_id;

    if (state.busy_marker == NULL && state.job != NULL) {
        fits = take_boxes(window, first, second);
        checkable = first[0] != '\0' && (current_mode != MODE_CREATE || second[0] != '\0');
        if (fits && checkable) {
            state.focus_at_action = GetFocus();
            clear_job_stop();
            platform_forget_failure();
            memset(&state.check, 0, sizeof state.check);
            state.check.window = window;
            findings->mode = valid_mode(current_mode);
            memcpy(findings->first_path, first, strlen(first) + 1);
            memcpy(findings->second_path, second, strlen(second) + 1);
            state.checking = 1;
            state.busy_marker = CreateThread(NULL, 0, run_check_job, &state.check, 0, &thread_id);
            state.checking = state.busy_marker != NULL;
            update_check_command(window);
        } else if (!fits && checkable) {
            refuse_long_path(window, first, second);
        }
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
         * rest, whatever changes a box then. */
        if (code == EN_UPDATE && state.busy_marker == NULL)
            update_action_button(window);
        if (code == EN_UPDATE)
            update_check_command(window);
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
    case IDM_CHECK:
        start_check(window);
        break;
    case IDM_EXIT:
        request_close(window);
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

/* Puts a dropped or handed-over path into its box. Dropped on a path box,
 * it goes there; anywhere else (a handed-over path has no place), in apply
 * mode an .ips file goes to the patch box and any other file to the box of
 * the file to be patched, and in create mode it goes nowhere. */
static void route_path(HWND window, HWND under, const char *path)
{
    char extension[MAX_PATH_CHARS];
    int target = 0;

    if (under != NULL && under == GetDlgItem(window, IDC_PATH1)) {
        target = IDC_PATH1;
    } else if (under != NULL && under == GetDlgItem(window, IDC_PATH2)) {
        target = IDC_PATH2;
    } else if (current_mode != MODE_CREATE) {
        extract_extension(path, extension, (int)sizeof extension);
        CharLowerA(extension);
        target = strncmp(extension, "ips", 3) == 0 ? IDC_PATH1 : IDC_PATH2;
    }
    if (target != 0)
        show_path(window, target, path);
}

static void handle_drop(HWND window, HDROP drop)
{
    /* A path longer than a path buffer is shown whole, to be refused when
     * the action starts. */
    char path[BOX_TEXT_SIZE];
    POINT point;
    HWND under;
    UINT count;
    UINT i;

    /* While a job runs, from its action until its result box is closed,
     * the boxes keep the paths its question and its result name, and the
     * open box keeps the keyboard: the drop is released unread. */
    if (state.busy_marker == NULL && !state.refusal_shown && DragQueryPoint(drop, &point)) {
        count = DragQueryFileA(drop, 0xFFFFFFFFu, NULL, 0);
        under = ChildWindowFromPoint(window, point);
        for (i = 0; i < count; i++) {
            path[0] = '\0';
            DragQueryFileA(drop, i, path, BOX_TEXT_SIZE);
            path[BOX_TEXT_SIZE - 1] = '\0';
            route_path(window, under, path);
        }
        SetForegroundWindow(window);
    }
    DragFinish(drop);
}

/* A second start's path (HANDED_PATH_DATA_KIND) goes where a file dropped
 * off the boxes would, chosen from the mode and the extension, and the
 * window comes to the front. It arrives in UTF-16 and is shown in the code
 * page the boxes use, converted as the shell converts a dropped name. A
 * running job or an open modal box or dialog (the window is disabled then)
 * keeps the boxes as they are: the sender only brings the window forward.
 * Returns 1 when the path was taken. */
static int take_handed_path(HWND window, const COPYDATASTRUCT *data)
{
    const wchar_t *handed = data != NULL ? (const wchar_t *)data->lpData : NULL;
    size_t units = data != NULL ? data->cbData / sizeof(wchar_t) : 0;
    char path[BOX_TEXT_SIZE];
    int taken = 0;

    /* One path, zero-terminated, that a path box could hold. */
    if (handed != NULL && data->dwData == HANDED_PATH_DATA_KIND && state.busy_marker == NULL &&
        IsWindowEnabled(window) && data->cbData % sizeof(wchar_t) == 0 && units >= 2 &&
        units <= BOX_TEXT_SIZE && handed[units - 1] == L'\0' && wcslen(handed) == units - 1) {
        path[0] = '\0';
        WideCharToMultiByte(CP_ACP, 0, handed, -1, path, BOX_TEXT_SIZE, NULL, NULL);
        path[BOX_TEXT_SIZE - 1] = '\0';
        /* The refusal's box disables the window, so the test above holds
         * the path back already; this keeps the drop handler's rule. */
        if (!state.refusal_shown) {
            route_path(window, NULL, path);
            SetForegroundWindow(window);
        }
        taken = 1;
    }
    return taken;
}

/* Only Yes is consent: No, the box's close button, Escape, Alt+F4 (which
 * the platform may answer with Cancel even without a Cancel button) and a
 * box that could not be shown at all (0) are all No. */
static void handle_question(HWND window, int32_t *answer, const job_question *question)
{
    *answer = 0;
    /* The user has agreed to stop the job: it is asked nothing more. */
    if (state.close.agreed)
        return;
    state.close.job_box_open = 1;
    if (MessageBoxA(window, question->text, MAIN_WINDOW_CAPTION,
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) == IDYES)
        *answer = 1;
    state.close.job_box_open = 0;
}

/* The result box. A failure that a system call caused gets the system's
 * own description of it as a second line below the job's sentence, unless
 * the input's own content is the cause; a create that failed because the
 * files differ where no record can address them gets the first offset
 * where they do. */
static void show_result(HWND window, WPARAM success, const job_result *result)
{
    char shown[RESULT_TEXT_SIZE + PLATFORM_REASON_SIZE];
    char beyond[PLATFORM_REASON_SIZE];
    const char *reason = NULL;

    if (success == 0 && result->beyond_reach) {
        format_text(beyond, sizeof beyond, text_of(TEXT_BEYOND_IPS_REACH),
                    (unsigned)result->first_beyond);
        reason = beyond;
    } else if (success == 0 && !result->input_at_fault && result->failure.reason[0] != '\0') {
        reason = result->failure.reason;
    }
    format_with_reason(shown, sizeof shown, result->sentence, reason, REASON_ON_NEXT_LINE);
    state.close.job_box_open = 1;
    MessageBoxA(window, shown, MAIN_WINDOW_CAPTION,
                MB_OK | (success != 0 ? MB_ICONINFORMATION : MB_ICONWARNING));
    state.close.job_box_open = 0;
}

/* The check's box: what it found, or why it could not read an input. */
static void show_check(HWND window, WPARAM success)
{
    char shown[CHECK_REPORT_SIZE];

    if (success != 0)
        format_check_report(shown, sizeof shown, &state.check.findings);
    else
        format_check_failure(shown, sizeof shown, &state.check.findings.failure);
    state.close.job_box_open = 1;
    MessageBoxA(window, shown, MAIN_WINDOW_CAPTION,
                MB_OK | (success != 0 ? MB_ICONINFORMATION : MB_ICONWARNING));
    state.close.job_box_open = 0;
}

/* The job is over: its box unless it was declined, then idle again, or
 * closed when the user agreed to close. A job that the stop ended has no
 * box; one that ended before the stop could take effect (while the close
 * question was open, or in its last step) shows its result before the
 * window closes, so that the user learns that its output took the old
 * one's place. */
static void finish_job(HWND window, WPARAM success, const job_result *result)
{
    int shown = result->outcome != JOB_DECLINED;

    /* The worker waits in its send until the box is dismissed, and the
     * window stays busy until then. The job is no longer stopping. */
    if (shown && state.close.agreed)
        SetDlgItemTextA(window, IDC_STATUS, "");
    if (shown && state.checking)
        show_check(window, success);
    else if (shown)
        show_result(window, success, result);
    if (state.busy_marker != NULL)
        CloseHandle(state.busy_marker);
    state.busy_marker = NULL;
    state.checking = 0;
    return_to_idle(window);
    update_check_command(window);
    /* Locking the controls took the keyboard from the one that had it. */
    restore_focus(window, state.focus_at_action);
    state.focus_at_action = NULL;
    if (state.close.agreed) {
        state.close.agreed = 0;
        close_if_idle(window, 1, state.busy_marker);
    }
}

static void handle_finish(HWND window, WPARAM success, const job_result *result)
{
    /* The close question is open: its answer decides whether the result
     * is shown. The worker's result lasts only while it sends, so it is
     * kept here; the worker is let go, and the window stays busy
     * meanwhile. */
    if (state.close.question_open) {
        state.close.finish_waiting = 1;
        state.close.waiting_success = success;
        state.close.waiting_result = *result;
        return;
    }
    finish_job(window, success, result);
}

/* The close button, Alt+F4 or File > Exit. Idle, the window closes. While
 * a job runs, the user is asked, No by default: Yes stops the job at its
 * next read or write (it is rolled back as on any failure), the status
 * says so, and the window closes when its finish arrives, after the
 * result box of a job that ended before the stop could take effect;
 * anything else lets the job go on. While a box of the job is open, or the
 * question already is, nothing happens. */
static void request_close(HWND window)
{
    int stop = 0;

    if (state.busy_marker == NULL) {
        close_if_idle(window, 1, state.busy_marker);
        return;
    }
    if (state.close.job_box_open || state.close.question_open || state.close.agreed)
        return;
    state.close.question_open = 1;
    stop = MessageBoxA(window, text_of(TEXT_CLOSE_DURING_JOB), MAIN_WINDOW_CAPTION,
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    state.close.question_open = 0;
    if (stop) {
        state.close.agreed = 1;
        request_job_stop();
    }
    /* Until the job has ended, the window says that the stop was taken. */
    if (stop && !state.close.finish_waiting)
        SetDlgItemTextA(window, IDC_STATUS, text_of(TEXT_STOPPING));
    /* A job that ended meanwhile finishes now: its result shown, then, on
     * Yes, the window closed. */
    if (state.close.finish_waiting) {
        state.close.finish_waiting = 0;
        finish_job(window, state.close.waiting_success, &state.close.waiting_result);
    }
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
        /* The frame's commands: close when idle, ask during a job; never size or maximise. */
        command = (UINT)(wparam & 0xFFF0u);
        if (command == SC_CLOSE) {
            /* Default processing then turns the close into IDCANCEL,
             * which does nothing. */
            request_close(window);
            handled = FALSE;
        } else if (command != SC_SIZE && command != SC_MAXIMIZE) {
            handled = FALSE;
        }
        break;
    case WM_DESTROY:
        /* The window goes: its tooltip control with it. */
        if (state.browse_tips != NULL)
            DestroyWindow(state.browse_tips);
        state.browse_tips = NULL;
        handled = FALSE;
        break;
    case WM_INITMENU:
        /* The menu bar is entered: its check mark shows the always-on-top option. */
        set_topmost_check(window, IDM_TOPMOST, always_on_top);
        update_check_command(window);
        break;
    case UM_START:
        /* The worker began its job: the controls lock until it finishes. */
        set_controls_enabled(window, 0);
        update_check_command(window);
        break;
    case UM_PROGRESS:
        /* The worker's progress: the bar's percentage and, when given, the status text. */
        SendDlgItemMessageA(window, IDC_PROGRESS, PBM_SETPOS, wparam, 0);
        /* A job being stopped keeps saying so. */
        if (lparam != 0 && !state.close.agreed)
            SetDlgItemTextA(window, IDC_STATUS, (const char *)lparam);
        break;
    case UM_QUESTION:
        /* The worker asks and waits: a yes/no box, a No written into its answer cell. */
        handle_question(window, (int32_t *)wparam, (const job_question *)lparam);
        break;
    case UM_FINISH:
        /* The worker's outcome: its result box, if any, then idle again. */
        handle_finish(window, wparam, (const job_result *)lparam);
        break;
    default:
        handled = FALSE;
        break;
    }
    return handled;
}
