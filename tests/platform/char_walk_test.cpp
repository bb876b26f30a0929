// The platform's character walks, built on the kernel's lead-byte test,
// against the user-interface library's CharNextA and CharPrevA in the ANSI
// code page this process runs in. The first argument is the code page the
// run is meant to have (ctest starts one run per code page), so that a
// locale that did not take effect fails instead of testing the wrong one.
#include <gtest/gtest.h>

#include <windows.h>
#include <stdlib.h>

#include <string>

#include "operations/path_helpers.h"
#include "platform/platform.h"

namespace {

unsigned expected_code_page = 0;

// Every position of text, its terminating zero included: the next and
// previous characters from there must be the ones the character functions
// give.
void expect_same_steps(const std::string &text)
{
    const char *start = text.c_str();
    for (size_t offset = 0; offset <= text.size(); offset++) {
        const char *position = start + offset;
        ASSERT_EQ(CharNextA(position) - start, platform_char_next(position) - start)
            << "next from offset " << offset;
        ASSERT_EQ(CharPrevA(start, position) - start, platform_char_prev(start, position) - start)
            << "previous from offset " << offset;
    }
}

TEST(character_walks, run_in_the_code_page_of_the_run)
{
    ASSERT_EQ(expected_code_page, GetACP())
        << "932 needs LC_ALL=ja_JP.UTF-8, 65001 the UTF-8 manifest of char_walk_utf8_test";
}

// Paths of the kinds the program meets, in each code page's own terms:
// trail bytes 0x5C and 0x2E after a lead byte (932), accented letters
// (1252), UTF-8 sequences of two to four bytes, and broken ones: a lead
// byte just before the terminating zero, stray continuation bytes, a
// sequence cut short.
TEST(character_walks, step_like_the_character_functions_over_paths)
{
    const char *const rows[] = {
        "",
        "C:\\work\\game.smc",
        "C:\\m\\a.\x95\x5c",
        "C:\\\x95\x5c\\\x83\x5c.\x83\x2e",
        "\x81\x40\x81\\\x9f\xfc.\xe0\x40\xfc\xfc",
        "\x82\xa0\x82\xa2.\x95\x5c\x95",
        "\xa6\xb1\xdf.\x8e",
        "C:\\caf\xe9\\na\xefve.b\xe4r",
        "C:\\\xe3\x83\x95\xe3\x82\xa1\\\xe6\x97\xa5.\xe6\x9c\xac",
        "\xc3\xa9\\\xf0\x9f\x98\x80.\xe2\x82\xac",
        "\xe3\x83\\\x80\x80.\xc3",
        "\xff\xfe\x5c\xfd\x2e\xa0",
    };
    for (const char *row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(row)));
        expect_same_steps(row);
    }
}

// Every pair of non-zero bytes, followed by the first again: whatever the
// code page's lead bytes and whatever follows them.
TEST(character_walks, step_like_the_character_functions_over_every_byte_pair)
{
    for (int first = 1; first < 256; first++) {
        for (int second = 1; second < 256; second++) {
            const std::string text = {(char)first, (char)second, (char)first};
            SCOPED_TRACE(testing::Message() << "bytes " << std::hex << first << " " << second);
            expect_same_steps(text);
            if (HasFatalFailure())
                return;
        }
    }
}

// The extension functions walk backwards with these steps: no byte inside
// a character of the code page is taken for the backslash or full stop.
TEST(character_walks, the_extension_is_found_after_the_last_full_stop_of_the_name)
{
    struct row {
        unsigned code_page; // 0: every code page
        const char *path;
        const char *extension;
    };
    const row rows[] = {
        {0, "C:\\old.dir\\game", ""},
        {0, "C:\\work\\a.b.c", "c"},
        {932, "C:\\m\\a.\x95\x5c", "\x95\x5c"},
        {932, "C:\\a.b\\\x83\x5c", ""},
        {932, "C:\\m\\\x81\x2e", ""},
        {1252, "C:\\caf\xe9.d\\na\xefve.b\xe4r", "b\xe4r"},
        {65001, "C:\\\xe6\x97\xa5.\xe6\x9c\xac\\\xe3\x83\x95\xe3\x82\xa1", ""},
        {65001, "C:\\d\\\xf0\x9f\x98\x80.\xe2\x82\xac", "\xe2\x82\xac"},
    };
    for (const row &row : rows) {
        if (row.code_page != 0 && row.code_page != GetACP())
            continue;
        char extension[260];
        EXPECT_EQ(1, extract_extension(row.path, extension, sizeof extension)) << row.path;
        EXPECT_STREQ(row.extension, extension) << row.path;
    }
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: char_walk_test <code page the run should have>\n");
        return 2;
    }
    expected_code_page = (unsigned)strtoul(argv[1], NULL, 10);
    return RUN_ALL_TESTS();
}
