/* Word-at-a-time comparison for the creation scan. Words are loaded with
 * memcpy (no alignment needed) and read as little-endian, so the lowest
 * marked bit names the first byte; both our targets are little-endian. */
#include "engine/byte_scan.h"

#include <string.h>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "byte_scan assumes a little-endian target"
#endif

static uint64_t load_word(const uint8_t *p)
{
    uint64_t word;
    memcpy(&word, p, sizeof word);
    return word;
}

/* Index of the lowest non-zero byte of a non-zero word. */
static uint32_t first_marked_byte(uint64_t word)
{
    return (uint32_t)__builtin_ctzll(word) / 8u;
}

uint32_t count_equal_prefix(const uint8_t *a, const uint8_t *b, uint32_t length)
{
    uint32_t i = 0;
    uint32_t found = length;

    /* Four words per step while all agree; then find the word and byte. */
    while (i + 32 <= length) {
        uint64_t d = (load_word(a + i) ^ load_word(b + i)) |
                     (load_word(a + i + 8) ^ load_word(b + i + 8)) |
                     (load_word(a + i + 16) ^ load_word(b + i + 16)) |
                     (load_word(a + i + 24) ^ load_word(b + i + 24));
        if (d != 0)
            break;
        i += 32;
    }
    while (found == length && i + 8 <= length) {
        uint64_t d = load_word(a + i) ^ load_word(b + i);
        if (d != 0)
            found = i + first_marked_byte(d);
        else
            i += 8;
    }
    while (found == length && i < length) {
        if (a[i] != b[i])
            found = i;
        else
            i++;
    }
    return found;
}

uint32_t count_differing_prefix(const uint8_t *a, const uint8_t *b, uint32_t length)
{
    const uint64_t ones = 0x0101010101010101ull;
    const uint64_t highs = 0x8080808080808080ull;
    uint32_t i = 0;
    uint32_t found = length;

    /* A byte agrees where a ^ b has a zero byte. The classic zero-byte test
     * can mark bytes above a true zero falsely, but never below one, so its
     * lowest mark is exact. */
    while (found == length && i + 8 <= length) {
        uint64_t x = load_word(a + i) ^ load_word(b + i);
        uint64_t zeros = (x - ones) & ~x & highs;
        if (zeros != 0)
            found = i + first_marked_byte(zeros);
        else
            i += 8;
    }
    while (found == length && i < length) {
        if (a[i] == b[i])
            found = i;
        else
            i++;
    }
    return found;
}
