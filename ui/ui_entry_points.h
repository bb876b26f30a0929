/* Every entry point of the user-interface libraries that the patch tool
 * calls, bound on its first call instead of when the program loads, so a
 * batch run (/a, /c) starts with the kernel alone and never loads user32,
 * gdi32, comctl32, comdlg32 or shell32 (nor what they pull in under them).
 * ui/ui_entry_points.cpp turns each line into the import pointer that the
 * headers' declarations call through, so the window's code calls these
 * functions by their own names, unchanged.
 *
 * One line per function: library, name, and how the name is decorated in
 * the import library ("@" and the bytes of its arguments for WINAPI
 * functions, nothing for C ones like wsprintfA). A function missing here
 * is imported the ordinary way, at load time: the program's build fails
 * then, naming it (cmake/check_load_time_imports.cmake). */
UI_ENTRY_POINT(USER32, CharLowerA, "@4")
UI_ENTRY_POINT(USER32, CharPrevA, "@8")
UI_ENTRY_POINT(USER32, ChildWindowFromPoint, "@12")
UI_ENTRY_POINT(USER32, CreateWindowExA, "@48")
UI_ENTRY_POINT(USER32, DestroyWindow, "@4")
UI_ENTRY_POINT(USER32, DialogBoxParamA, "@20")
UI_ENTRY_POINT(USER32, EnableMenuItem, "@12")
UI_ENTRY_POINT(USER32, EnableWindow, "@8")
UI_ENTRY_POINT(USER32, EndDialog, "@8")
UI_ENTRY_POINT(USER32, FindWindowA, "@8")
UI_ENTRY_POINT(USER32, GetDesktopWindow, "@0")
UI_ENTRY_POINT(USER32, GetDlgItem, "@8")
UI_ENTRY_POINT(USER32, GetDlgItemTextA, "@16")
UI_ENTRY_POINT(USER32, GetFocus, "@0")
UI_ENTRY_POINT(USER32, GetMenu, "@4")
UI_ENTRY_POINT(USER32, GetWindow, "@8")
UI_ENTRY_POINT(USER32, GetWindowLongA, "@8")
UI_ENTRY_POINT(USER32, GetWindowRect, "@8")
UI_ENTRY_POINT(USER32, GetWindowTextLengthA, "@4")
UI_ENTRY_POINT(USER32, IsChild, "@8")
UI_ENTRY_POINT(USER32, IsIconic, "@4")
UI_ENTRY_POINT(USER32, IsWindowEnabled, "@4")
UI_ENTRY_POINT(USER32, LoadIconA, "@8")
UI_ENTRY_POINT(USER32, MessageBoxA, "@16")
UI_ENTRY_POINT(USER32, OffsetRect, "@12")
UI_ENTRY_POINT(USER32, PostQuitMessage, "@4")
UI_ENTRY_POINT(USER32, SendDlgItemMessageA, "@20")
UI_ENTRY_POINT(USER32, SendMessageA, "@16")
UI_ENTRY_POINT(USER32, SendMessageTimeoutA, "@28")
UI_ENTRY_POINT(USER32, SetDlgItemTextA, "@12")
UI_ENTRY_POINT(USER32, SetFocus, "@4")
UI_ENTRY_POINT(USER32, SetForegroundWindow, "@4")
UI_ENTRY_POINT(USER32, SetMenuItemInfoA, "@16")
UI_ENTRY_POINT(USER32, SetWindowLongA, "@12")
UI_ENTRY_POINT(USER32, SetWindowPos, "@28")
UI_ENTRY_POINT(USER32, SetWindowTextA, "@8")
UI_ENTRY_POINT(USER32, ShowWindow, "@8")
UI_ENTRY_POINT(USER32, wsprintfA, "")
UI_ENTRY_POINT(COMCTL32, InitCommonControls, "@0")
UI_ENTRY_POINT(COMDLG32, GetOpenFileNameA, "@4")
UI_ENTRY_POINT(SHELL32, DragFinish, "@4")
UI_ENTRY_POINT(SHELL32, DragQueryFileA, "@16")
UI_ENTRY_POINT(SHELL32, DragQueryPoint, "@8")
