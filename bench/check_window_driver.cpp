/* Drives the window's File > Check files... in a running tavrix.exe for
 * bench/check_window.sh: waits for the window (started with the patch on
 * its command line, so in the patch box), puts the file into the second
 * box, sends the command and times it up to the check's box, then closes
 * the box and the window. Prints "check_s=S" and the box's text.
 * Usage: check_window_driver.exe FILE */
#include <windows.h>

#include <stdio.h>
#include <string.h>

/* The window's identifiers (ui/resources/resource.h). */
#define PATH2_BOX 1004
#define CHECK_COMMAND 40008
#define EXIT_COMMAND 40001

struct owned_search {
    HWND owner;
    HWND found;
};

static BOOL CALLBACK match_owned(HWND window, LPARAM parameter)
{
    owned_search *search = (owned_search *)parameter;
    char name[16];

    if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == search->owner &&
        GetClassNameA(window, name, sizeof name) > 0 && strcmp(name, "#32770") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

static double seconds_since(const LARGE_INTEGER *start)
{
    LARGE_INTEGER now, frequency;

    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)(now.QuadPart - start->QuadPart) / (double)frequency.QuadPart;
}

int main(int argc, char **argv)
{
    static char text[8192];
    HWND window = NULL;
    owned_search search = {NULL, NULL};
    LARGE_INTEGER start;
    double took = 0;
    int i;

    if (argc != 2) {
        fprintf(stderr, "usage: check_window_driver FILE\n");
        return 2;
    }
    QueryPerformanceCounter(&start);
    while ((window = FindWindowA("#32770", "Tavrix")) == NULL || !IsWindowVisible(window)) {
        if (seconds_since(&start) > 60) {
            fprintf(stderr, "check_window_driver: no Tavrix window\n");
            return 1;
        }
        Sleep(10);
    }
    SendMessageA(GetDlgItem(window, PATH2_BOX), WM_SETTEXT, 0, (LPARAM)argv[1]);
    search.owner = window;
    QueryPerformanceCounter(&start);
    PostMessageA(window, WM_COMMAND, CHECK_COMMAND, 0);
    /* The box's thread is the window's: every top-level window is looked at. */
    while (search.found == NULL) {
        EnumWindows(match_owned, (LPARAM)&search);
        if (search.found == NULL)
            Sleep(1);
        if (seconds_since(&start) > 600) {
            fprintf(stderr, "check_window_driver: no box\n");
            return 1;
        }
    }
    took = seconds_since(&start);
    text[0] = '\0';
    for (i = 0; i < 100 && text[0] == '\0'; i++) {
        GetDlgItemTextA(search.found, 0xFFFF, text, sizeof text);
        Sleep(10);
    }
    printf("check_s=%.3f\n%s\n", took, text);
    PostMessageA(search.found, WM_COMMAND, IDOK, 0);
    while (IsWindow(search.found) && IsWindowVisible(search.found))
        Sleep(10);
    PostMessageA(window, WM_COMMAND, EXIT_COMMAND, 0);
    return 0;
}
