/* Test-side driving of real windows of other processes: starting programs,
 * finding their top-level windows by polling, reading and answering their
 * message boxes. */
#include "tests/window_driver/window_driver.h"

#include <stdlib.h>
#include <string.h>

/* Pause between two looks at the window list; short, since every wait also
 * has its own deadline. */
static const DWORD POLL_INTERVAL_MS = 10;
/* How long message_box_icon waits for the box to paint its icon. */
static const DWORD ICON_PAINT_TIMEOUT_MS = 2000;
/* A channel difference up to this counts as the same colour (smoothing of
 * icon edges may differ by a step or two). */
static const int COLOUR_TOLERANCE = 24;

// The unsigned subtraction gives the right elapsed time even when the tick counter wraps to zero
// between start and now.
static int deadline_passed(DWORD start, DWORD timeout_ms)
{
    return GetTickCount() - start >= timeout_ms;
}

int start_program(const char *program, const char *arguments, const char *working_folder,
                  started_program *started)
{
    int result = 0;
    size_t length = 0;
    char *command_line = NULL;
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;

    // Cleared before anything can fail, so after a failed start wait_for_exit returns 0 and
    // close_program does nothing.
    started->process = NULL;
    started->process_id = 0;
    // The 4 extra bytes are the two quotes, the space before the arguments and the terminating
    // zero.
    length = strlen(program) + (arguments ? strlen(arguments) : 0) + 4;
    command_line = (char *)malloc(length);
    if (!command_line)
        goto done;
    strcpy(command_line, "\"");
    strcat(command_line, program);
    strcat(command_line, "\"");
    if (arguments) {
        strcat(command_line, " ");
        strcat(command_line, arguments);
    }
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(program, command_line, NULL, NULL, FALSE, 0, NULL, working_folder,
                        &startup, &process))
        goto done;
    // Only the process handle is kept; it belongs to started until close_program closes it.
    CloseHandle(process.hThread);
    started->process = process.hProcess;
    started->process_id = process.dwProcessId;
    result = 1;
done:
    free(command_line);
    return result;
}

// A timeout, a failed query and a program that was never started all return 0 and leave exit_code
// untouched. exit_code may be null when only the ending matters.
int wait_for_exit(started_program *started, DWORD timeout_ms, DWORD *exit_code)
{
    DWORD code = 0;

    if (!started->process)
        return 0;
    if (WaitForSingleObject(started->process, timeout_ms) != WAIT_OBJECT_0)
        return 0;
    if (!GetExitCodeProcess(started->process, &code))
        return 0;
    if (exit_code)
        *exit_code = code;
    return 1;
}

void close_program(started_program *started)
{
    if (!started->process)
        return;
    // A zero timeout only asks whether the process is still running.
    if (WaitForSingleObject(started->process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(started->process, 1);
        // TerminateProcess only begins the ending, so this waits up to five seconds for the
        // process to be really gone.
        WaitForSingleObject(started->process, 5000);
    }
    CloseHandle(started->process);
    // Clearing the handle makes a second call return early instead of closing the same handle
    // twice.
    started->process = NULL;
    started->process_id = 0;
}

struct window_search {
    DWORD process_id;
    const char *window_class;
    const char *caption;
    HWND found;
};

// Called by EnumWindows for one top-level window at a time: TRUE moves on to the next, FALSE stops
// at the first window that passes every filter. Class and caption must match as a whole, including
// case; a part of the caption is not enough.
static BOOL CALLBACK match_window(HWND window, LPARAM parameter)
{
    window_search *search = (window_search *)parameter;
    DWORD owner = 0;
    char text[512];

    if (!IsWindowVisible(window))
        return TRUE;
    GetWindowThreadProcessId(window, &owner);
    if (search->process_id && owner != search->process_id)
        return TRUE;
    if (search->window_class) {
        text[0] = 0;
        GetClassNameA(window, text, sizeof text);
        if (lstrcmpA(text, search->window_class) != 0)
            return TRUE;
    }
    if (search->caption) {
        text[0] = 0;
        GetWindowTextA(window, text, sizeof text);
        if (lstrcmpA(text, search->caption) != 0)
            return TRUE;
    }
    search->found = window;
    return FALSE;
}

// Each pass lists the windows afresh, so a window created between two passes is seen. The deadline
// is checked after the look, so a timeout of 0 still looks once.
HWND wait_for_window(DWORD process_id, const char *window_class, const char *caption,
                     DWORD timeout_ms)
{
    window_search search = {process_id, window_class, caption, NULL};
    DWORD start = GetTickCount();

    for (;;) {
        EnumWindows(match_window, (LPARAM)&search);
        if (search.found || deadline_passed(start, timeout_ms))
            break;
        Sleep(POLL_INTERVAL_MS);
    }
    return search.found;
}

int wait_for_window_gone(HWND window, DWORD timeout_ms)
{
    DWORD start = GetTickCount();

    for (;;) {
        if (!IsWindow(window) || !IsWindowVisible(window))
            return 1;
        if (deadline_passed(start, timeout_ms))
            return 0;
        Sleep(POLL_INTERVAL_MS);
    }
}

/* WM_GETTEXT reaches a control of another process (the system copies the
 * text across); the time-out keeps a hung program from hanging the test. */
static int read_window_text(HWND window, char *text, int capacity)
{
    DWORD_PTR copied = 0;

    if (capacity <= 0)
        return 0;
    // Emptied before the first failure return that follows, so a missing or hung control leaves an
    // empty string.
    text[0] = 0;
    if (!window)
        return 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, (WPARAM)capacity, (LPARAM)text,
                             SMTO_ABORTIFHUNG, 5000, &copied))
        return 0;
    // Ends the string inside the buffer whatever the control answered.
    text[capacity - 1] = 0;
    return 1;
}

static int is_static_control(HWND window)
{
    char class_name[32];

    class_name[0] = 0;
    GetClassNameA(window, class_name, sizeof class_name);
    return lstrcmpiA(class_name, "Static") == 0;
}

// SS_ICON is one value of the type field, not a flag of its own, so the other style bits are
// masked off before comparing.
static int is_icon_static(HWND window)
{
    return is_static_control(window)
           && (GetWindowLongA(window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
}

// Result slot shared by match_text_static and match_icon_static; found stays null when no child
// window matches.
struct text_search {
    HWND found;
};

static BOOL CALLBACK match_text_static(HWND window, LPARAM parameter)
{
    text_search *search = (text_search *)parameter;

    if (is_static_control(window) && !is_icon_static(window)
        && GetWindowTextLengthA(window) > 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

int message_box_text(HWND box, char *text, int capacity)
{
    HWND control = GetDlgItem(box, 0xFFFF);
    text_search search = {NULL};

    if (capacity > 0)
        text[0] = 0;
    // The fallback also runs when the identifier belongs to a control of another class, whose text
    // would not be the message.
    if (!control || !is_static_control(control)) {
        EnumChildWindows(box, match_text_static, (LPARAM)&search);
        control = search.found;
    }
    return read_window_text(control, text, capacity);
}

int control_text(HWND dialog, int control_id, char *text, int capacity)
{
    if (capacity > 0)
        text[0] = 0;
    return read_window_text(GetDlgItem(dialog, control_id), text, capacity);
}

// Only identifiers from IDOK (1) to IDNO (7) are collected, which also keeps the shift within the
// width of the mask. A box with Yes (6) and No (7) gives 0x40 | 0x80 = 0xC0. It returns TRUE
// throughout so that the remaining buttons are visited too.
static BOOL CALLBACK collect_button(HWND window, LPARAM parameter)
{
    unsigned *buttons = (unsigned *)parameter;
    char class_name[32];
    int id = GetDlgCtrlID(window);

    class_name[0] = 0;
    GetClassNameA(window, class_name, sizeof class_name);
    if (lstrcmpiA(class_name, "Button") == 0 && IsWindowVisible(window) && id >= IDOK
        && id <= IDNO)
        *buttons |= 1u << id;
    return TRUE;
}

unsigned message_box_buttons(HWND box)
{
    unsigned buttons = 0;

    EnumChildWindows(box, collect_button, (LPARAM)&buttons);
    return buttons;
}

static BOOL CALLBACK match_icon_static(HWND window, LPARAM parameter)
{
    text_search *search = (text_search *)parameter;

    if (is_icon_static(window) && IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

/* A top-down 32-bit picture of width x height in memory. */
struct picture {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    unsigned *pixels;
};

// On failure the picture may already hold a device context, so the caller must call free_picture
// whatever the result.
static int make_picture(picture *image, int width, int height)
{
    BITMAPINFO info;
    void *bits = NULL;

    image->dc = CreateCompatibleDC(NULL);
    image->bitmap = NULL;
    image->previous = NULL;
    image->pixels = NULL;
    if (!image->dc)
        return 0;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top one, so pixel (x, y) lies at index y * width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    image->bitmap = CreateDIBSection(image->dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (!image->bitmap)
        return 0;
    // The bitmap that was selected before is remembered because free_picture has to put it back.
    image->previous = SelectObject(image->dc, image->bitmap);
    image->pixels = (unsigned *)bits;
    return 1;
}

// The order matters: a bitmap cannot be deleted properly while it is selected into a device
// context, so the previous one is selected back first. Fields that were never filled are skipped,
// so it also cleans up after a make_picture that failed halfway.
static void free_picture(picture *image)
{
    if (image->dc && image->previous)
        SelectObject(image->dc, image->previous);
    if (image->bitmap)
        DeleteObject(image->bitmap);
    if (image->dc)
        DeleteDC(image->dc);
    image->dc = NULL;
    image->bitmap = NULL;
    image->previous = NULL;
    image->pixels = NULL;
}

// Compares the three low bytes one by one and ignores the top byte, which holds no colour here.
// 0x102030 and 0x102048 differ by 24 in the lowest byte and still match; 0x102049 would not.
static int same_colour(unsigned a, unsigned b)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int difference = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        if (difference > COLOUR_TOLERANCE || difference < -COLOUR_TOLERANCE)
            return 0;
    }
    return 1;
}

/* Number of pixels of the captured icon that differ from the system icon
 * drawn over the given background; -1 when it cannot be drawn. */
static int count_differences(const picture *captured, int width, int height, HICON icon,
                             COLORREF background)
{
    // Stays -1 on each early exit, so a failure to draw is not mistaken for a perfect match of 0
    // differences.
    int differences = -1;
    picture reference = {NULL, NULL, NULL, NULL};
    HBRUSH brush = NULL;
    RECT area = {0, 0, width, height};

    if (!icon || !make_picture(&reference, width, height))
        goto done;
    brush = CreateSolidBrush(background);
    if (!brush)
        goto done;
    // The background goes in first because the icon's transparent parts leave it showing, just as
    // they do in the box.
    FillRect(reference.dc, &area, brush);
    if (!DrawIconEx(reference.dc, 0, 0, icon, width, height, 0, NULL, DI_NORMAL))
        goto done;
    // GDI may batch its drawing; the flush makes sure it has reached the bitmap before the pixels
    // are read directly.
    GdiFlush();
    differences = 0;
    for (int i = 0; i < width * height; i++)
        if (!same_colour(captured->pixels[i], reference.pixels[i]))
            differences++;
done:
    if (brush)
        DeleteObject(brush);
    free_picture(&reference);
    return differences;
}

/* One look at the icon control on the screen; the best-matching system
 * icon when it matches clearly, else 0. */
static UINT tell_icon_once(HWND box, HWND control)
{
    static const struct {
        LPCSTR resource;
        UINT style;
    } candidates[] = {
        {IDI_ASTERISK, MB_ICONINFORMATION},
        {IDI_EXCLAMATION, MB_ICONWARNING},
        {IDI_QUESTION, MB_ICONQUESTION},
        {IDI_HAND, MB_ICONERROR},
    };
    UINT told = 0;
    HDC screen = NULL;
    picture captured = {NULL, NULL, NULL, NULL};
    RECT place;
    POINT beside;
    COLORREF background;
    // In the two counts -1 means "none yet", since 0 is a real result.
    int width, height, best = -1, best_count = -1, second_count = -1;

    if (!GetWindowRect(control, &place))
        goto done;
    width = place.right - place.left;
    height = place.bottom - place.top;
    // An empty control has no pixels to compare.
    if (width <= 0 || height <= 0)
        goto done;
    screen = GetDC(NULL);
    if (!screen || !make_picture(&captured, width, height))
        goto done;
    // Copies what the screen shows at the control's place, so the box must already be painted
    // there.
    if (!BitBlt(captured.dc, 0, 0, width, height, screen, place.left, place.top, SRCCOPY))
        goto done;
    GdiFlush();
    /* The box's own background, just left of the icon control. */
    beside.x = place.left - 1;
    beside.y = place.top + height / 2;
    // Client coordinates are needed only for the next test: a negative x means the point lies left
    // of the client area, where the pixel would not be the box's background. The point is then
    // turned back into screen coordinates for GetPixel.
    ScreenToClient(box, &beside);
    if (beside.x < 0)
        goto done;
    ClientToScreen(box, &beside);
    background = GetPixel(screen, beside.x, beside.y);
    if (background == CLR_INVALID)
        goto done;
    // Keeps the lowest and second lowest difference counts. For a 32 x 32 icon (1024 pixels) and
    // counts 300, 10, 250, 400, the best ends as 10 and the second as 250. That is accepted, since
    // 10 * 20 = 200 is at most 1024 and 10 * 4 = 40 is below 250. At this size a best count above
    // 51 is refused.
    for (size_t i = 0; i < sizeof candidates / sizeof candidates[0]; i++) {
        int count = count_differences(&captured, width, height,
                                      LoadIconA(NULL, candidates[i].resource), background);
        // An icon that could not be drawn takes no part in the ranking.
        if (count < 0)
            continue;
        if (best_count < 0 || count < best_count) {
            second_count = best_count;
            best_count = count;
            best = (int)i;
        } else if (second_count < 0 || count < second_count) {
            second_count = count;
        }
    }
    /* Clearly the one: nearly every pixel agrees, and no other icon comes
     * close (an unpainted control matches none of them). */
    if (best >= 0 && best_count * 20 <= width * height
        && (second_count < 0 || best_count * 4 < second_count))
        told = candidates[best].style;
done:
    free_picture(&captured);
    if (screen)
        ReleaseDC(NULL, screen);
    return told;
}

UINT message_box_icon(HWND box)
{
    text_search search = {NULL};
    DWORD start = GetTickCount();
    UINT told = 0;

    // The control is looked up once, so a box without a visible icon control returns 0 at once;
    // only the painting is waited for.
    EnumChildWindows(box, match_icon_static, (LPARAM)&search);
    if (!search.found)
        return 0;
    for (;;) {
        told = tell_icon_once(box, search.found);
        // A result of 0 means "not told yet", so it is tried again until the deadline; the first
        // clear match ends the loop.
        if (told || deadline_passed(start, ICON_PAINT_TIMEOUT_MS))
            break;
        Sleep(POLL_INTERVAL_MS);
    }
    return told;
}

int press_button(HWND dialog, int button_id)
{
    HWND button = GetDlgItem(dialog, button_id);

    if (!button || !IsWindowVisible(button) || !IsWindowEnabled(button))
        return 0;
    // Sent to the dialog rather than the button, in the form a button's own click notification
    // takes: identifier and BN_CLICKED in one parameter, the button's handle in the other. The
    // result says only that the message was queued, not that it was handled.
    return PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button_id, BN_CLICKED), (LPARAM)button)
           != 0;
}

int close_window(HWND window)
{
    if (!IsWindow(window))
        return 0;
    // Posted, so the window may still exist when this returns; wait_for_window_gone can follow to
    // see it disappear.
    return PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
}

int windows_path_of(const char *path, char *windows_path, int capacity)
{
    size_t length = strlen(path);
    // Room for the drive letter and colon, needed only when the path starts with a slash.
    size_t prefix = path[0] == '/' ? 2 : 0;

    // The 1 is for the terminating zero: "/a/b" needs 4 + 2 + 1 = 7 bytes. Nothing is written when
    // the path does not fit.
    if (capacity <= 0 || length + prefix + 1 > (size_t)capacity)
        return 0;
    if (prefix)
        memcpy(windows_path, "Z:", 2);
    // Running up to and including length copies the terminating zero as well. Slashes are turned
    // only in paths that got the drive prefix, so "a/b" stays as it is.
    for (size_t i = 0; i <= length; i++)
        windows_path[prefix + i] = prefix && path[i] == '/' ? '\\' : path[i];
    return 1;
}
