/* Bounded formatting shared by both editions. MinGW's own C99 printf is
 * asked for: the C runtime's returns -1 when the text does not fit. */
#define __USE_MINGW_ANSI_STDIO 1
#include "texts/texts.h"

#include <stdarg.h>
#include <stdio.h>

int format_text(char *buffer, size_t capacity, const char *format, ...)
{
    int written = 0;
    va_list args;

    if (buffer == NULL || capacity == 0)
        return 0;
    va_start(args, format);
    written = vsnprintf(buffer, capacity, format, args);
    va_end(args);
    if (written < 0) {
        buffer[0] = '\0';
        written = 0;
    } else if ((size_t)written >= capacity) {
        written = (int)(capacity - 1);
    }
    return written;
}
