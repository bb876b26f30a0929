/* A front end that is a function instead of a window. Where the platform
 * has no windows (the POSIX stand-in), a platform_window is the address of
 * one of these: platform_send_message(window, ...) calls
 * handler(context, ...) on the sender's thread and returns what it returns,
 * which is what a same-thread SendMessageA amounts to. A program with real
 * windows (the Windows build) never makes one. */
#ifndef TAVRIX_HANDLER_WINDOW_H
#define TAVRIX_HANDLER_WINDOW_H

#include <stdint.h>

typedef intptr_t (*window_handler)(void *context, uint32_t message, uintptr_t wparam,
                                   intptr_t lparam);

struct handler_window {
    window_handler handler;
    void *context;
};

#endif
