/* The backward walk over a path that the path helpers and the settings
 * location share: it steps by whole characters of the ANSI code page with
 * platform_char_prev, so the trail byte 0x5C of a double-byte character is
 * never taken for a backslash (in UTF-8 every byte of a character of
 * several bytes is 0x80 or above, so no such byte is ever taken for one). */
#ifndef TAVRIX_CHAR_WALK_H
#define TAVRIX_CHAR_WALK_H

#include "platform/platform.h"

/* The last character before end, at start or after it, that is first or
 * second (single-byte characters); null when the walk reaches start
 * without meeting either. Only the first byte of each character reached is
 * looked at. */
static inline const char *last_character_of(const char *start, const char *end, char first,
                                            char second)
{
    const char *position = end;
    const char *found = 0;

    while (position > start) {
        const char *previous = platform_char_prev(start, position);
        if (previous >= position)
            break;
        if (*previous == first || *previous == second) {
            found = previous;
            break;
        }
        position = previous;
    }
    return found;
}

#endif
