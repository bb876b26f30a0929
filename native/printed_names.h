/* Names as the native program prints them, so that a line stays one line
 * whatever a name holds and no byte of a name reaches a terminal as a
 * control: the convention of sha1sum for its lines, extended to every
 * control character. A name that needs none of it prints as it is. */
#ifndef TAVRIX_PRINTED_NAMES_H
#define TAVRIX_PRINTED_NAMES_H

#include <stddef.h>
#include <stdio.h>

#include "base/path_buffer.h"

/* Room for any escaped path: each byte becomes at most four (\xHH). */
#define ESCAPED_NAME_SIZE (4 * PATH_BUFFER_SIZE)

/* Writes name into out (size bytes, cut short to fit) with a backslash as
 * \\, a newline as \n, a carriage return as \r, a tab as \t, every other
 * control byte (below 0x20, 0x7F) and every byte that is no part of valid
 * UTF-8 or encodes a C1 control (U+0080 to U+009F) as \xHH, two lower-case
 * hex digits; every other character as it is. 1 when anything was
 * escaped: the line that holds the name then begins with a backslash, as
 * sha1sum marks such a line. */
int escape_name(char *out, size_t size, const char *name);

/* Writes text to out as a JSON string, quotes included: '"', '\\' and the
 * controls escaped as JSON escapes them (\n, \t, \u001b, ...), a C1
 * control as \u0080 to \u009f, and a byte that is no part of valid UTF-8
 * as the lone surrogate \udc80 to \udcff, as Python's surrogateescape
 * reads a file name's bytes, so that os.fsencode gives the bytes back. */
void print_json_string(FILE *out, const char *text);

#endif
