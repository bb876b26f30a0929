/* Names as the native program prints them (see printed_names.h). Both
 * forms walk the name as UTF-8, the encoding Linux names are kept in: a
 * valid sequence of a printable character passes whole, anything else is
 * taken byte by byte. */
#include "native/printed_names.h"

#include <stdint.h>
#include <string.h>

/* The length of the valid UTF-8 sequence at text (1 to 4) and its code
 * point, or 0 where the bytes there are none: a stray continuation byte,
 * a sequence cut short, an overlong form, a surrogate, beyond U+10FFFF. */
static int utf8_sequence(const unsigned char *text, uint32_t *code)
{
    static const uint32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
    int length = 0;

    if (text[0] < 0x80)
        length = 1;
    else if (text[0] >= 0xC2 && text[0] <= 0xDF)
        length = 2;
    else if (text[0] >= 0xE0 && text[0] <= 0xEF)
        length = 3;
    else if (text[0] >= 0xF0 && text[0] <= 0xF4)
        length = 4;
    if (length == 0)
        return 0;
    *code = length == 1 ? text[0] : text[0] & (0x7Fu >> length);
    for (int i = 1; i < length; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        *code = (*code << 6) | (text[i] & 0x3Fu);
    }
    if (*code < LEAST[length] || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF))
        return 0;
    return length;
}

/* A character that a terminal takes as a control: C0, DEL, C1. */
static int is_control(uint32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

int escape_name(char *out, size_t size, const char *name)
{
    static const char HEX[] = "0123456789abcdef";
    const unsigned char *at = (const unsigned char *)name;
    size_t used = 0;
    int escaped = 0;

    while (*at != '\0') {
        char piece[16];
        size_t piece_length = 0;
        uint32_t code = 0;
        int length = utf8_sequence(at, &code);
        if (length > 0 && !is_control(code) && code != '\\') {
            memcpy(piece, at, (size_t)length);
            piece_length = (size_t)length;
        } else {
            /* One byte, escaped; a C1 control's two bytes go one by one. */
            const char *named = *at == '\\' ? "\\\\" : *at == '\n' ? "\\n"
                                : *at == '\r' ? "\\r" : *at == '\t' ? "\\t" : NULL;
            if (named != NULL) {
                memcpy(piece, named, 2);
                piece_length = 2;
            } else {
                piece[0] = '\\';
                piece[1] = 'x';
                piece[2] = HEX[*at >> 4];
                piece[3] = HEX[*at & 0xF];
                piece_length = 4;
            }
            length = 1;
            escaped = 1;
        }
        if (used + piece_length >= size)
            break;
        memcpy(out + used, piece, piece_length);
        used += piece_length;
        at += length;
    }
    if (size > 0)
        out[used] = '\0';
    return escaped;
}

void print_json_string(FILE *out, const char *text)
{
    const unsigned char *at = (const unsigned char *)text;

    fputc('"', out);
    while (*at != '\0') {
        uint32_t code = 0;
        int length = utf8_sequence(at, &code);
        if (length == 0) {
            fprintf(out, "\\udc%02x", *at);
            length = 1;
        } else if (code == '"' || code == '\\') {
            fprintf(out, "\\%c", (char)code);
        } else if (code == '\n') {
            fputs("\\n", out);
        } else if (code == '\t') {
            fputs("\\t", out);
        } else if (code == '\r') {
            fputs("\\r", out);
        } else if (is_control(code)) {
            fprintf(out, "\\u%04x", (unsigned)code);
        } else {
            fwrite(at, 1, (size_t)length, out);
        }
        at += length;
    }
    fputc('"', out);
}
