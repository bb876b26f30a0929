/* The folder that both end-to-end tests of the programs start from: a patch
 * and a cut patch in p, a file to be patched in r, an unmodified and a
 * modified file (and a stale patch) in "m m", whose name needs quoting. */
#ifndef TAVRIX_PROGRAM_FOLDER_H
#define TAVRIX_PROGRAM_FOLDER_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path_separator.h"
#include "tests/support/test_files.h"

const char ORIGINAL[] = "ABCDEFGH";
const char MODIFIED[] = "ABxDEyyH";
const char PATCH_HEX[] = "50 41 54 43 48 000002 0001 78 000005 0002 7979 45 4F 46";

class program_folder : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override
    {
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(make_folder(at("p")));
        ASSERT_TRUE(make_folder(at("r")));
        ASSERT_TRUE(make_folder(at("m m")));
        ASSERT_TRUE(write_whole_file(at("p", "fix.ips"), from_hex(PATCH_HEX)));
        ASSERT_TRUE(write_whole_file(at("p", "cut.ips"), from_hex("50 41 54 43 48 000002 0001")));
        ASSERT_TRUE(write_whole_file(at("r", "game.smc"), from_text(ORIGINAL)));
        ASSERT_TRUE(write_whole_file(at("m m", "orig.smc"), from_text(ORIGINAL)));
        ASSERT_TRUE(write_whole_file(at("m m", "game.smc"), from_text(MODIFIED)));
        ASSERT_TRUE(write_whole_file(at("m m", "game.ips"), from_text("stale")));
    }

    void TearDown() override { remove_temp_folder(folder); }

    std::string at(const std::string &name) const { return path_in(folder, name); }

    std::string at(const std::string &sub, const std::string &name) const
    {
        return path_in(folder, sub + PLATFORM_PATH_SEPARATOR + name);
    }

    /* Every file below the folder with its contents, to show what a run
     * wrote and what it never touched. */
    std::vector<std::string> tree_with_contents() const
    {
        std::vector<std::string> state;
        for (const std::string &name : list_tree(folder)) {
            bytes content;
            std::string line = name;
            if (read_whole_file(path_in(folder, name), &content))
                line += " " + to_hex(content);
            state.push_back(line);
        }
        return state;
    }
};

#endif
