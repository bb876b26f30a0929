/* The portable part of the test file helpers: byte strings. */
#include "tests/support/test_files.h"

#include <stdio.h>

// Makes byte strings from hexadecimal, text, repetition or a seed, and prints them for comparison.
// What to_hex prints, from_hex reads back to the same bytes.
bytes from_hex(const char *hex)
{
    bytes out;
    int high = -1;

    for (const char *p = hex; *p != '\0'; p++) {
        int digit = -1;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        // Skipping keeps a waiting high digit, so "5 0" gives the one byte 50; a digit left
        // without a partner at the end is dropped.
        if (digit < 0)
            continue;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back((uint8_t)(high * 16 + digit));
            high = -1;
        }
    }
    return out;
}

bytes from_text(const char *text)
{
    bytes out;
    for (const char *p = text; *p != '\0'; p++)
        out.push_back((uint8_t)*p);
    return out;
}

std::string to_hex(const bytes &content)
{
    std::string out;
    // Room for a space, two digits and the terminating zero.
    char digits[4];
    for (size_t i = 0; i < content.size(); i++) {
        snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", content[i]);
        out += digits;
    }
    return out;
}

bytes joined(const bytes &a, const bytes &b)
{
    bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

bytes repeated(uint8_t value, size_t count)
{
    return bytes(count, value);
}

bytes pattern(size_t size, uint32_t seed)
{
    bytes content(size);
    uint32_t x = seed;
    for (size_t i = 0; i < size; i++) {
        // Unsigned arithmetic wraps at 32 bits. The top byte is taken because the low bits of such
        // a generator repeat quickly: seed 1 gives 0x41C67EA6, so the first byte is 41.
        x = x * 1103515245u + 12345u;
        content[i] = (uint8_t)(x >> 24);
    }
    return content;
}
