/* The POSIX stand-in's window: a handler_window (platform/handler_window.h),
 * under the names the stand-in's own tests use. */
#ifndef TAVRIX_POSIX_WINDOW_H
#define TAVRIX_POSIX_WINDOW_H

#include "platform/handler_window.h"

typedef window_handler posix_window_handler;
typedef handler_window posix_window;

#endif
