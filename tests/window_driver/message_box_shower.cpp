/* Shows one message box for the window driver's test and ends with the
 * button that answered it: message_box_shower STYLE CAPTION TEXT, STYLE in
 * hexadecimal (MB_* flags). */
#include <windows.h>
#include <stdlib.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (__argc < 4)
        return 100;
    UINT style = (UINT)strtoul(__argv[1], NULL, 16);
    return MessageBoxA(NULL, __argv[3], __argv[2], style);
}
