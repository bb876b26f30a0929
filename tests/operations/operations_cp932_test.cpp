// Double-byte paths under code page 932 (run with a Japanese locale): the
// trail byte 0x5C of characters such as 表 (95 5C) and ソ (83 5C) is never
// taken for a backslash, so names ending in them keep their extension.
#include "tests/operations/operations_fixture.h"

#include <windows.h>

#include "operations/path_helpers.h"

namespace {

TEST(DoubleBytePaths, the_extension_functions_step_over_trail_bytes)
{
    ASSERT_EQ(932u, GetACP()) << "run this test with LC_ALL=ja_JP.UTF-8";
    const struct {
        const char *path;
        const char *replaced; // extension "ips"
        const char *extension;
    } rows[] = {
        {"C:\\m\\a.\x95\x5c", "C:\\m\\a.ips", "\x95\x5c"},
        {"C:\\m\\x.b\x83\x5c", "C:\\m\\x.ips", "b\x83\x5c"},
        {"C:\\m\\\x83\x5c", "C:\\m\\\x83\x5c.ips", ""},
        {"C:\\\x95\x5c\\game.smc", "C:\\\x95\x5c\\game.ips", "smc"},
        {"C:\\a.b\\\x83\x5c", "C:\\a.b\\\x83\x5c.ips", ""},
        {"\x95\x5c.\x83\x5c", "\x95\x5c.ips", "\x83\x5c"},
    };
    for (const auto &row : rows) {
        char output[PATH_BUFFER_SIZE];
        EXPECT_EQ(1, replace_extension(row.path, output, PATH_BUFFER_SIZE, "ips")) << row.replaced;
        EXPECT_STREQ(row.replaced, output);
        EXPECT_EQ(1, extract_extension(row.path, output, 260)) << row.replaced;
        EXPECT_STREQ(row.extension, output) << row.replaced;
    }
}

// Whole runs with such names: the copy takes the double-byte extension of
// the file to be patched, and the patch file replaces one.
TEST_F(operations_test, double_byte_names_keep_their_extension_in_whole_runs)
{
    ASSERT_EQ(932u, GetACP()) << "run this test with LC_ALL=ja_JP.UTF-8";
    make_world();
    put("r/game.\x95\x5c", from_text(ORIGINAL));
    put("m/a.\x83\x5c", from_text(MODIFIED));
    put("m/\x95\x5c", from_text(MODIFIED));

    EXPECT_EQ(1u, run(MODE_APPLY, at("p/fix.ips"), at("r/game.\x95\x5c"), 0));
    EXPECT_EQ(to_hex(from_text(MODIFIED)), to_hex(content_of("p/fix.\x95\x5c")));
    EXPECT_EQ(1u, run(MODE_CREATE, at("m/orig.smc"), at("m/a.\x83\x5c"), 0));
    EXPECT_EQ(to_hex(from_hex(PATCH_HEX)), to_hex(content_of("m/a.ips")));
    EXPECT_EQ(1u, run(MODE_CREATE, at("m/orig.smc"), at("m/\x95\x5c"), 0));
    EXPECT_EQ(to_hex(from_hex(PATCH_HEX)), to_hex(content_of("m/\x95\x5c.ips")));
    EXPECT_FALSE(file_exists(at("m/a.\x83\x5c.ips")));
}

} // namespace
