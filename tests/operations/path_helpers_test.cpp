// Extension handling and existence of paths. The rows are written with the
// Windows separator; each run swaps in this platform's separator, so the
// same rows hold natively, where the slash separates and the backslash is
// an ordinary character.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "operations/job_request.h"
#include "operations/path_helpers.h"
#include "platform/path_separator.h"
#include "tests/support/test_files.h"

namespace {

// Takes its argument by value and edits that copy, so the rows stay as written. Only backslashes
// change: a row spelled with forward slashes passes through as it is, and a path converted before
// is not altered by a second pass.
std::string native(std::string path)
{
    for (char &c : path)
        if (c == '\\')
            c = PLATFORM_PATH_SEPARATOR;
    return path;
}

// A path of exactly length bytes: a folder, then a name of 'n's, then tail.
std::string sized_path(size_t length, const std::string &tail)
{
    // The folder part is 5 bytes. length must be at least that plus the tail, because the
    // subtraction below is unsigned and would wrap to a huge count. For length 260 and tail ".smc"
    // it leaves 251 'n's.
    std::string path = native("C:\\d\\");
    path += std::string(length - path.size() - tail.size(), 'n');
    return path + tail;
}

struct replace_row {
    std::string path;
    const char *extension;
    // Bytes the callee is told it may write, the closing zero included: "a.ips" needs 6, so 6
    // succeeds and 5 is refused.
    int capacity;
    int ok;
    std::string expected;
};

// The extension is given without its dot, and an empty one removes the old extension together with
// its dot. A dot that opens the whole path starts no extension here, so ".cfg" becomes ".cfg.ips",
// yet after a separator it does, so "C:\work\.cfg" becomes "C:\work\.ips".
TEST(replace_extension, swaps_only_the_last_components_extension_and_refuses_what_does_not_fit)
{
    const replace_row rows[] = {
        {"C:\\work\\game.smc", "ips", 261, 1, "C:\\work\\game.ips"},
        {"C:\\work\\game", "ips", 261, 1, "C:\\work\\game.ips"},
        {"C:\\old.dir\\game", "ips", 261, 1, "C:\\old.dir\\game.ips"},
        {"C:\\work\\game.", "ips", 261, 1, "C:\\work\\game.ips"},
        {"C:\\work\\a.b.c", "ips", 261, 1, "C:\\work\\a.b.ips"},
        {"C:\\work\\.cfg", "ips", 261, 1, "C:\\work\\.ips"},
        {".cfg", "ips", 261, 1, ".cfg.ips"},
        {"", "ips", 261, 1, ".ips"},
        {"C:\\work\\game.smc", "", 261, 1, "C:\\work\\game"},
        {"C:\\work\\game", "", 261, 1, "C:\\work\\game"},
        {"C:/work/game.smc", "ips", 261, 1, "C:/work/game.ips"},
        // Capacity: base 256 + ".ips" + zero = 261 fits, base 257 does not.
        {sized_path(256, ""), "ips", 261, 1, sized_path(256, "") + ".ips"},
        {sized_path(257, ""), "ips", 261, 0, ""},
        {sized_path(256, ".smc"), "ips", 261, 1, sized_path(256, ".ips")},
        {sized_path(260, ".smc"), "ips", 261, 1, sized_path(260, ".ips")},
        {sized_path(258, ""), "ips", 261, 0, ""},
        // No new extension: the base and its zero only.
        {sized_path(260, ""), "", 261, 1, sized_path(260, "")},
        {sized_path(260, ""), "", 260, 0, ""},
        {"a.smc", "ips", 6, 1, "a.ips"},
        {"a.smc", "ips", 5, 0, ""},
        {"a", "", 1, 0, ""},
        {"", "", 1, 1, ""},
    };
    for (const replace_row &row : rows) {
        const std::string path = native(row.path);
        // Larger than every capacity in the rows, so the limit being tested is the number passed
        // and not the size of the array.
        char output[600];
        // Filled beforehand so that a refused call must empty the output itself; an untouched
        // buffer would not match the expected "".
        snprintf(output, sizeof output, "left over");
        int ok = replace_extension(path.c_str(), output, row.capacity, row.extension);
        EXPECT_EQ(row.ok, ok) << "path " << path << " ext " << row.extension << " cap "
                              << row.capacity;
        // The std::string on the left makes this compare the text and not two addresses.
        EXPECT_EQ(native(row.expected), output) << "path " << path << " ext " << row.extension
                                                << " cap " << row.capacity;
    }
}

struct extract_row {
    std::string path;
    int capacity;
    int ok;
    std::string expected;
};

// Unlike replace_extension, a path that is just ".cfg" does have the extension "cfg" here. The
// capacity limits the extension and its zero, not the path: 259 'e's fit in 260, 260 do not.
TEST(extract_extension, takes_the_last_components_extension_if_it_fits_the_capacity)
{
    const extract_row rows[] = {
        {"C:\\work\\game.smc", 260, 1, "smc"},
        {"C:\\work\\game", 260, 1, ""},
        {"C:\\old.dir\\game", 260, 1, ""},
        {"C:\\work\\game.", 260, 1, ""},
        {"C:\\work\\a.b.c", 260, 1, "c"},
        {"C:\\work\\.cfg", 260, 1, "cfg"},
        {".cfg", 260, 1, "cfg"},
        {"", 260, 1, ""},
        {"C:\\work\\game.smc", 4, 1, "smc"},
        {"C:\\work\\game.smc", 3, 0, ""},
        {"C:\\work\\game", 1, 1, ""},
        {"x." + std::string(258, 'e'), 260, 1, std::string(258, 'e')},
        {"x." + std::string(259, 'e'), 260, 1, std::string(259, 'e')},
        {"x." + std::string(260, 'e'), 260, 0, ""},
    };
    for (const extract_row &row : rows) {
        const std::string path = native(row.path);
        char output[600];
        // Shows that both a refusal and a path without an extension write an empty string.
        snprintf(output, sizeof output, "left over");
        int ok = extract_extension(path.c_str(), output, row.capacity);
        EXPECT_EQ(row.ok, ok) << "path " << path << " cap " << row.capacity;
        EXPECT_EQ(native(row.expected), output) << "path " << path << " cap " << row.capacity;
    }
}

TEST(path_exists, files_and_folders_exist_missing_ones_and_the_empty_path_do_not)
{
    const std::string folder = make_temp_folder();
    // Stops the test here, since the paths below are built on this folder.
    ASSERT_FALSE(folder.empty());
    const std::string file = path_in(folder, "present.bin");
    ASSERT_TRUE(write_whole_file(file, from_text("x")));

    // The fourth row lacks its parent folder as well, which must also give a plain 0.
    const struct {
        std::string path;
        int expected;
    } rows[] = {
        {folder, 1},
        {file, 1},
        {path_in(folder, "absent.bin"), 0},
        {path_in(path_in(folder, "absent"), "x.bin"), 0},
        {"", 0},
    };
    // EXPECT lets the loop go on after a mismatch, so the remaining rows and the folder's removal
    // still run.
    for (const auto &row : rows)
        EXPECT_EQ(row.expected, path_exists(row.path.c_str())) << "path " << row.path;
    remove_temp_folder(folder);
}

} // namespace
