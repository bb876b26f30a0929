/* The about box: the program's icon, name and version, a notice line and an
 * OK button; it centres itself over its reference window. Windows only. */
#ifndef TAVRIX_ABOUT_BOX_H
#define TAVRIX_ABOUT_BOX_H

#include <windows.h>

#include "ui/version.h"

/* The label reads "Tavrix 0.71"; the minor number has at least two digits. */
#define VERSION_LABEL_FORMAT "Tavrix %d.%.2d"

/* Dialog procedure of template IDD_ABOUT. The creation parameter is the
 * window to centre over (null: the desktop). The OK command (the button,
 * Enter, the space bar on the button) and the cancel command (Escape,
 * Alt+F4, the close command) both close the box. */
INT_PTR CALLBACK about_box_proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam);

/* Moves window, keeping its size and z-order, so that its centre lies over
 * the centre of reference (null: the desktop window). The result is not
 * kept inside the screen. */
void centre_over_owner(HWND window, HWND reference);

#endif
