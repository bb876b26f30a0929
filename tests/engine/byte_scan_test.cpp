/* The word-at-a-time scans against a byte loop: every start alignment,
 * every length around the word and block sizes, the first mark in every
 * byte of a word, and the zero-byte test's false marks above a true one. */
#include <gtest/gtest.h>

#include <vector>

#include "engine/byte_scan.h"

namespace {

uint32_t naive_equal_prefix(const uint8_t *a, const uint8_t *b, uint32_t n)
{
    uint32_t i = 0;
    while (i < n && a[i] == b[i])
        i++;
    return i;
}

uint32_t naive_differing_prefix(const uint8_t *a, const uint8_t *b, uint32_t n)
{
    uint32_t i = 0;
    while (i < n && a[i] != b[i])
        i++;
    return i;
}

TEST(byte_scan, agrees_with_a_byte_loop)
{
    uint32_t seed = 77;
    auto next = [&seed]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    std::vector<uint8_t> a(200), b(200);

    for (int trial = 0; trial < 20000; trial++) {
        uint32_t start = next() % 9;
        uint32_t length = next() % 100;
        int mode = trial % 4;
        for (size_t i = 0; i < a.size(); i++) {
            a[i] = (uint8_t)next();
            /* mostly equal, mostly different, or differing by one bit (a
             * byte of a ^ b equal to 1 is where the zero-byte test borrows) */
            if (mode == 0)
                b[i] = next() % 40 == 0 ? (uint8_t)(a[i] ^ 0x80) : a[i];
            else if (mode == 1)
                b[i] = next() % 40 == 0 ? a[i] : (uint8_t)(a[i] ^ (1 + next() % 255));
            else if (mode == 2)
                b[i] = (uint8_t)(a[i] ^ (next() % 3 == 0 ? 0 : 1));
            else
                b[i] = (uint8_t)(a[i] ^ (next() % 2 ? 0x01 : 0x00) ^ (next() % 5 ? 0 : 0x100 - 1));
        }
        ASSERT_EQ(count_equal_prefix(&a[start], &b[start], length),
                  naive_equal_prefix(&a[start], &b[start], length))
            << "trial " << trial << ", start " << start << ", length " << length;
        ASSERT_EQ(count_differing_prefix(&a[start], &b[start], length),
                  naive_differing_prefix(&a[start], &b[start], length))
            << "trial " << trial << ", start " << start << ", length " << length;
    }
}

TEST(byte_scan, finds_a_single_mark_at_every_position)
{
    std::vector<uint8_t> a(80, 0x5A), b(80, 0x5A), c(80, 0x00);
    for (uint32_t at = 0; at < 80; at++) {
        b[at] = 0x5B;
        c[at] = 0x5A;
        EXPECT_EQ(count_equal_prefix(a.data(), b.data(), 80), at) << at;
        EXPECT_EQ(count_equal_prefix(a.data(), b.data(), at), at) << at;
        EXPECT_EQ(count_differing_prefix(a.data(), c.data(), 80), at) << at;
        EXPECT_EQ(count_differing_prefix(a.data(), c.data(), at), at) << at;
        b[at] = 0x5A;
        c[at] = 0x00;
    }
}

} // namespace
