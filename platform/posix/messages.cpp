/* POSIX stand-in for SendMessageA: the window is a handler_window record
 * whose handler runs at once on the sender's thread. It does not promise
 * any cross-thread delivery: sender and handler share one thread. */
#include "platform/platform.h"
#include "platform/handler_window.h"

intptr_t platform_send_message(platform_window window, uint32_t message, uintptr_t wparam,
                               intptr_t lparam)
{
    handler_window *target = (handler_window *)window;

    if (target == NULL || target->handler == NULL)
        return 0;
    return target->handler(target->context, message, wparam, lparam);
}
