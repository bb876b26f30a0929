/* Synchronous sends to the front-end window. */
#include "platform/platform.h"

#include <windows.h>

intptr_t platform_send_message(platform_window window, uint32_t message, uintptr_t wparam,
                               intptr_t lparam)
{
    intptr_t result = 0;

    /* A batch run has no window: SendMessageA would only fail, so the
     * silence of a batch run does not depend on how it fails. */
    if (window != NULL)
        result = (intptr_t)SendMessageA((HWND)window, message, (WPARAM)wparam, (LPARAM)lparam);
    return result;
}
