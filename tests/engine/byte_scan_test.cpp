/* Both ways of scanning (a word at a time, and SSE2) against a byte loop:
 * every start alignment, every length around the word and block sizes, the
 * first mark in every byte of a word or block, and the zero-byte test's
 * false marks above a true one. */
#include <gtest/gtest.h>

#include <vector>

#include "engine/byte_scan.h"
#include "platform/platform.h"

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

struct named_scan {
    const char *name;
    byte_scan scan;
};
const named_scan SCANS[] = {
    {"words", {count_equal_prefix, count_differing_prefix}},
    {"sse2", {count_equal_prefix_sse2, count_differing_prefix_sse2}},
};

/* Every x86-64 processor has SSE2, and the tests run on one; the query
 * must say so (under Wine, the kernel's own query). */
TEST(byte_scan, the_processor_query_finds_sse2)
{
    EXPECT_TRUE(platform_has_sse2());
    EXPECT_EQ(byte_scan_for_this_processor().equal_prefix, count_equal_prefix_sse2);
    EXPECT_EQ(byte_scan_for_this_processor().differing_prefix, count_differing_prefix_sse2);
}

TEST(byte_scan, agrees_with_a_byte_loop)
{
    for (const named_scan &s : SCANS) {
        uint32_t seed = 77;
        auto next = [&seed]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        std::vector<uint8_t> a(200), b(200);

        for (int trial = 0; trial < 20000; trial++) {
            uint32_t start = next() % 9;
            uint32_t length = next() % 190;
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
                    b[i] = (uint8_t)(a[i] ^ (next() % 2 ? 0x01 : 0x00) ^
                                     (next() % 5 ? 0 : 0x100 - 1));
            }
            ASSERT_EQ(s.scan.equal_prefix(&a[start], &b[start], length),
                      naive_equal_prefix(&a[start], &b[start], length))
                << s.name << ", trial " << trial << ", start " << start << ", length " << length;
            ASSERT_EQ(s.scan.differing_prefix(&a[start], &b[start], length),
                      naive_differing_prefix(&a[start], &b[start], length))
                << s.name << ", trial " << trial << ", start " << start << ", length " << length;
        }
    }
}

TEST(byte_scan, finds_a_single_mark_at_every_position)
{
    for (const named_scan &s : SCANS) {
        std::vector<uint8_t> a(150, 0x5A), b(150, 0x5A), c(150, 0x00);
        for (uint32_t at = 0; at < 150; at++) {
            b[at] = 0x5B;
            c[at] = 0x5A;
            EXPECT_EQ(s.scan.equal_prefix(a.data(), b.data(), 150), at) << s.name << " " << at;
            EXPECT_EQ(s.scan.equal_prefix(a.data(), b.data(), at), at) << s.name << " " << at;
            EXPECT_EQ(s.scan.differing_prefix(a.data(), c.data(), 150), at) << s.name << " " << at;
            EXPECT_EQ(s.scan.differing_prefix(a.data(), c.data(), at), at) << s.name << " " << at;
            b[at] = 0x5A;
            c[at] = 0x00;
        }
    }
}

} // namespace
