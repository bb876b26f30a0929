/* POSIX stand-in for the character stepping of platform.h: characters are
 * single bytes. A file of its own, as on Windows. */
#include "platform/platform.h"

const char *platform_char_prev(const char *start, const char *position)
{
    return position > start ? position - 1 : start;
}

const char *platform_char_next(const char *position)
{
    return *position != '\0' ? position + 1 : position;
}
