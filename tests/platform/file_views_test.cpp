// Read-only views of the Windows platform on a real file: every view holds
// the file's bytes at its offset; a view of 2 MiB or more lies where its
// address and its file offset agree modulo 2 MiB (the system can then map
// large cached pieces whole); and mapping and unmapping many large views
// leaves the address space as it was, with no room kept back by the search
// for a place.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/test_files.h"

namespace {

const uint32_t LARGE_PIECE = 2u * 1024u * 1024u;
const uint32_t FILE_SIZE = 8u * 1024u * 1024u + 123u;

class file_views_test : public ::testing::Test {
protected:
    std::string folder;
    bytes content;
    platform_file file = PLATFORM_NO_FILE;
    platform_mapping mapping = nullptr;

    void SetUp() override
    {
        uint32_t seed = 7;
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
        content.resize(FILE_SIZE);
        for (uint8_t &b : content)
            b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);
        ASSERT_TRUE(write_whole_file(path_in(folder, "data.bin"), content));
        ASSERT_TRUE(platform_open_shared_read(path_in(folder, "data.bin").c_str(), &file));
        ASSERT_TRUE(platform_map_file(file, &mapping));
    }

    void TearDown() override
    {
        platform_close_mapping(mapping);
        platform_close(file);
        remove_temp_folder(folder);
    }
};

TEST_F(file_views_test, views_hold_the_bytes_at_their_offset_and_large_ones_are_placed)
{
    struct row {
        uint32_t offset;
        uint32_t length;
    } rows[] = {
        {0, 4096},
        {0, FILE_SIZE},
        {65536, LARGE_PIECE - 65536},
        {65536, LARGE_PIECE},
        {3 * 65536, 5 * LARGE_PIECE / 2},
        {3 * 1024 * 1024, FILE_SIZE - 3 * 1024 * 1024},
        {FILE_SIZE - 123, 123},
    };
    for (const row &r : rows) {
        const uint8_t *view = nullptr;
        ASSERT_TRUE(platform_map_view(mapping, r.offset, r.length, &view))
            << r.offset << " " << r.length;
        EXPECT_EQ(memcmp(view, content.data() + r.offset, r.length), 0)
            << r.offset << " " << r.length;
        if (r.length >= LARGE_PIECE) {
            EXPECT_EQ(((uintptr_t)view - r.offset) % LARGE_PIECE, 0u)
                << r.offset << " " << r.length;
        }
        platform_unmap_view(view, r.length);
    }
}

// 400 views of 8 MiB are 3.2 GiB: more than a 32-bit process has, should
// any of them, or of the ranges reserved to place them, be kept.
TEST_F(file_views_test, many_large_views_in_turn_leave_the_address_space_as_it_was)
{
    for (int i = 0; i < 400; i++) {
        const uint8_t *view = nullptr;
        ASSERT_TRUE(platform_map_view(mapping, 0, FILE_SIZE - 123, &view)) << i;
        ASSERT_EQ(view[FILE_SIZE - 124], content[FILE_SIZE - 124]) << i;
        platform_unmap_view(view, FILE_SIZE - 123);
    }
}

TEST_F(file_views_test, a_view_outside_the_rules_is_refused)
{
    const uint8_t *view = (const uint8_t *)1;
    EXPECT_FALSE(platform_map_view(mapping, 4096, 4096, &view));
    EXPECT_EQ(view, nullptr);
    view = (const uint8_t *)1;
    EXPECT_FALSE(platform_map_view(mapping, 0, 0, &view));
    EXPECT_EQ(view, nullptr);
    view = (const uint8_t *)1;
    EXPECT_FALSE(platform_map_view(nullptr, 0, 4096, &view));
    EXPECT_EQ(view, nullptr);
}

} // namespace
