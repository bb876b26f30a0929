/* The about box and the centring it uses. */
#include "ui/about_box.h"

#include "ui/resources/resource.h"

void centre_over_owner(HWND window, HWND reference)
{
    RECT reference_rect;
    RECT own_rect;
    int x;
    int y;

    if (reference == NULL)
        reference = GetDesktopWindow();
    GetWindowRect(reference, &reference_rect);
    GetWindowRect(window, &own_rect);
    OffsetRect(&own_rect, -own_rect.left, -own_rect.top);
    /* Signed divisions: a reference partly off the screen has a negative
     * left or top, and the box follows it there. */
    x = reference_rect.left + (reference_rect.right - reference_rect.left) / 2 - own_rect.right / 2;
    y = reference_rect.top + (reference_rect.bottom - reference_rect.top) / 2 - own_rect.bottom / 2;
    SetWindowPos(window, NULL, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR CALLBACK about_box_proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam)
{
    char label[32];
    INT_PTR handled = FALSE;

    if (message == WM_INITDIALOG) {
        centre_over_owner(box, (HWND)lparam);
        wsprintfA(label, VERSION_LABEL_FORMAT, VERSION_MAJOR, VERSION_MINOR);
        SetDlgItemTextA(box, IDC_VERSION, label);
        handled = TRUE;
    } else if (message == WM_COMMAND && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) {
        /* Cancel is what Escape, Alt+F4 and the close command give: the
         * box only informs, so every way out closes it as OK does. */
        EndDialog(box, 1);
        handled = TRUE;
    }
    return handled;
}
