/* The path buffer that every user path is held in, in every layer: the
 * longest path the platform is given, 260 characters, and the terminating
 * zero. */
#ifndef TAVRIX_PATH_BUFFER_H
#define TAVRIX_PATH_BUFFER_H

#include "platform/platform.h"

#define PATH_BUFFER_SIZE PLATFORM_PATH_SIZE
#define MAX_PATH_CHARS (PATH_BUFFER_SIZE - 1)

#endif
