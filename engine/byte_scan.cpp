/* Comparison for the creation scan. Words are loaded with memcpy (no
 * alignment needed) and read as little-endian, so the lowest marked bit
 * names the first byte; both our targets are little-endian x86. The SSE2
 * functions are compiled for SSE2 whatever the target's baseline (a 32-bit
 * build must also run on processors without it) and are only called where
 * the platform reports it. */
#include "engine/byte_scan.h"

#include <emmintrin.h>
#include <string.h>

#include "platform/platform.h"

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

#define SSE2 __attribute__((target("sse2")))

/* Bit i set where a[i] == b[i], for 16 bytes. */
SSE2 static inline uint32_t equal_mask16(const uint8_t *a, const uint8_t *b)
{
    return (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)a),
                                                      _mm_loadu_si128((const __m128i *)b)));
}

SSE2 uint32_t count_equal_prefix_sse2(const uint8_t *a, const uint8_t *b, uint32_t length)
{
    uint32_t i = 0;
    uint32_t found = length;

    /* 64 bytes per step while all agree; then find the block and byte. */
    while (i + 64 <= length) {
        __m128i e = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(a + i)),
                                         _mm_loadu_si128((const __m128i *)(b + i))),
                          _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(a + i + 16)),
                                         _mm_loadu_si128((const __m128i *)(b + i + 16)))),
            _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(a + i + 32)),
                                         _mm_loadu_si128((const __m128i *)(b + i + 32))),
                          _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(a + i + 48)),
                                         _mm_loadu_si128((const __m128i *)(b + i + 48)))));
        if (_mm_movemask_epi8(e) != 0xFFFF)
            break;
        i += 64;
    }
    while (found == length && i + 16 <= length) {
        uint32_t differ = equal_mask16(a + i, b + i) ^ 0xFFFFu;
        if (differ != 0)
            found = i + (uint32_t)__builtin_ctz(differ);
        else
            i += 16;
    }
    if (found == length && i < length)
        found = i + count_equal_prefix(a + i, b + i, length - i);
    return found;
}

SSE2 uint32_t count_differing_prefix_sse2(const uint8_t *a, const uint8_t *b, uint32_t length)
{
    uint32_t i = 0;
    uint32_t found = length;

    while (found == length && i + 16 <= length) {
        uint32_t equal = equal_mask16(a + i, b + i);
        if (equal != 0)
            found = i + (uint32_t)__builtin_ctz(equal);
        else
            i += 16;
    }
    if (found == length && i < length)
        found = i + count_differing_prefix(a + i, b + i, length - i);
    return found;
}

byte_scan byte_scan_for_this_processor(void)
{
    byte_scan words = {count_equal_prefix, count_differing_prefix};
    byte_scan sse2 = {count_equal_prefix_sse2, count_differing_prefix_sse2};

    return platform_has_sse2() ? sse2 : words;
}
