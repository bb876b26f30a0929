/* Synchronous sends to the front-end window. */
#include "platform/platform.h"

#include <windows.h>

intptr_t platform_send_message(platform_window window, uint32_t message, uintptr_t wparam,
                               intptr_t lparam)
{
    /* SendMessageA to a null window would broadcast nowhere useful; the
     * batch run's silence is defined here. */
    if (window == NULL)
        return 0;
    return (intptr_t)SendMessageA((HWND)window, message, (WPARAM)wparam, (LPARAM)lparam);
}
