/* What a platform_window points at in the POSIX stand-in: there are no
 * windows, so a "window" is a handler called synchronously on the sender's
 * thread, which is what a same-thread SendMessageA amounts to. */
#ifndef TAVRIX_POSIX_WINDOW_H
#define TAVRIX_POSIX_WINDOW_H

#include <stdint.h>

typedef intptr_t (*posix_window_handler)(void *context, uint32_t message, uintptr_t wparam,
                                         intptr_t lparam);

/* platform_send_message(window, ...) calls handler(context, ...) when window
 * is the address of one of these, and returns what the handler returns. */
struct posix_window {
    posix_window_handler handler;
    void *context;
};

#endif
