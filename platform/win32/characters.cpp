/* Character stepping for platform.h on Windows, in a file of its own so
 * that a program needing only the walks (the settings remover) links
 * nothing else of the platform. */
#include "platform/platform.h"

#include <windows.h>

/* The character functions of the user-interface library, rebuilt on the
 * kernel's lead-byte test so that a batch run needs no user-interface
 * library. They step exactly as CharNextA and CharPrevA do in every ANSI
 * code page: a lead byte followed by a non-zero byte is one character of
 * two bytes, any other byte one of its own. Under UTF-8 (code page 65001)
 * no byte is a lead byte, so a multi-byte character is stepped byte by
 * byte, as those functions do; its bytes are all 0x80 or above, so none of
 * them is ever taken for a backslash, full stop, quote or space. */
const char *platform_char_next(const char *position)
{
    if (*position == '\0')
        return position;
    if (IsDBCSLeadByteEx(CP_ACP, (BYTE)position[0]) && position[1] != '\0')
        return position + 2;
    return position + 1;
}

/* Walks forward from start, since only there is a character boundary
 * known: a trail byte may have any value a lead byte has. */
const char *platform_char_prev(const char *start, const char *position)
{
    const char *character = start;

    while (*character != '\0' && character < position) {
        const char *next = platform_char_next(character);
        if (next >= position)
            break;
        character = next;
    }
    return character;
}
