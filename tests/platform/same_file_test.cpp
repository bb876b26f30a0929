// The file-identity check of the Windows platform on real files: one file
// or folder however it is named (other letter case, "." steps, its short
// name, a second hard link) is the same; different files, a file and its
// folder, and anything missing are not.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/test_files.h"

namespace {

class same_file_test : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override
    {
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(CreateDirectoryA(at("sub folder").c_str(), NULL));
        ASSERT_TRUE(write_whole_file(at("sub folder\\long file name.bin"), from_text("one")));
        ASSERT_TRUE(write_whole_file(at("sub folder\\other.bin"), from_text("one")));
        ASSERT_TRUE(CreateHardLinkA(at("link.bin").c_str(), at("sub folder\\long file name.bin").c_str(),
                                    NULL));
    }

    void TearDown() override { remove_temp_folder(folder); }

    std::string at(const std::string &name) const { return path_in(folder, name); }
};

TEST_F(same_file_test, one_file_however_named_and_nothing_else)
{
    char short_name[MAX_PATH];
    const DWORD short_length =
        GetShortPathNameA(at("sub folder\\long file name.bin").c_str(), short_name, sizeof short_name);
    ASSERT_TRUE(short_length > 0 && short_length < sizeof short_name);

    const std::string file = at("sub folder\\long file name.bin");
    const struct {
        std::string a;
        std::string b;
        int same;
    } rows[] = {
        {file, file, 1},
        {file, at("SUB FOLDER\\LONG FILE NAME.BIN"), 1},
        {file, at("sub folder\\.\\..\\sub folder\\long file name.bin"), 1},
        {file, short_name, 1},
        {file, at("link.bin"), 1},
        {at("sub folder"), at("sub folder\\."), 1},
        {file, at("sub folder\\other.bin"), 0},
        {file, at("sub folder"), 0},
        {file, at("sub folder\\none.bin"), 0},
        {at("none.bin"), at("none.bin"), 0},
        {"", file, 0},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(row.same, platform_same_file(row.a.c_str(), row.b.c_str())) << row.a << " | " << row.b;
        EXPECT_EQ(row.same, platform_same_file(row.b.c_str(), row.a.c_str())) << row.b << " | " << row.a;
    }
}

} // namespace
