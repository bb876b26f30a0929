// The English tavrix.exe in batch runs on names in many scripts. This test
// runs in the UTF-8 code page too (it carries the settings remover's
// manifest, which asks for that and nothing else), so the command lines it
// starts the program with, and the files it makes and reads, are UTF-8.
// Each row makes a patch (/c) and, where it names a target, applies it (/a)
// in a run of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/operations/operation_files.h"
#include "tests/support/program_folder.h"
#include "tests/startup/windows_program.h"
#include "tests/support/test_files.h"

namespace {

using windows_program_utf8_test = program_folder;

// Characters of two, three and four bytes in UTF-8, to fill names to an
// exact byte length.
const char CYRILLIC_ZHE[] = "Ж"; // D0 96
const char DRAGON[] = "🐉";      // F0 9F 90 89

// "x" when an odd count is left, then two-byte characters, then one emoji:
// exactly length bytes (at least 5), ending in a four-byte character.
std::string filler(size_t length)
{
    std::string text;
    size_t left = length - 4;
    if (left % 2 != 0) {
        text += "x";
        left--;
    }
    for (; left > 0; left -= 2)
        text += CYRILLIC_ZHE;
    return text + DRAGON;
}

std::string quoted(const std::string &path)
{
    return "\"" + path + "\"";
}

TEST_F(windows_program_utf8_test, names_in_many_scripts_through_create_and_apply)
{
    ASSERT_EQ((UINT)CP_UTF8, GetACP()) << "this test runs in the UTF-8 code page";
    // Names are below the test's folder; an empty target means no apply run.
    // A patch or copy of "" must not exist after the runs.
    const struct {
        const char *name;
        std::string folder;     // holds the unmodified and modified file
        std::string unmodified;
        std::string modified;
        int create_exit;
        std::string patch;      // written by the create run, or must not be
        std::string target;     // the file to be patched, in folder
        int apply_exit;
        std::string copy;       // written by the apply run, or must not be
    } rows[] = {
        {"accented Latin", "Pokémon Édition", "Équipe.smc", "Équipe à jour.smc", 0,
         "Équipe à jour.ips", "Données ü.sfç", 0, "Équipe à jour.sfç"},
        {"Greek", "Ελληνικά", "αρχικό.smc", "Παιχνίδι.smc", 0, "Παιχνίδι.ips", "ρομ.σμκ", 0,
         "Παιχνίδι.σμκ"},
        {"Cyrillic", "Игры", "оригинал.smc", "Игра.smc", 0, "Игра.ips", "копия.бин", 0,
         "Игра.бин"},
        {"Japanese", "ゲーム", "元.sfc", "ドラゴン.sfc", 0, "ドラゴン.ips", "ドラゴン改.ロム", 0,
         "ドラゴン.ロム"},
        {"Korean", "게임", "원본.smc", "드래곤.smc", 0, "드래곤.ips", "롬.롬", 0, "드래곤.롬"},
        {"emoji", "🐉 dragons", "🐉.smc", "🐲.smc", 0, "🐲.ips", "😀.sfc", 0, "🐲.sfc"},
        // The patch to be written is the unmodified file in other letter
        // case: refused, nothing written.
        {"Greek letter case", "Σοφία", "ΣΟΦΊΑ.IPS", "σοφία.smc", 1, "", "", 0, ""},
        {"Cyrillic letter case", "Ёлка", "ЁЛКА.IPS", "ёлка.smc", 1, "", "", 0, ""},
        // The copy to be made is the file to be patched in other letter case.
        {"Greek copy is the target", "Ωμέγα", "α.smc", "Ωμέγα.smc", 0, "Ωμέγα.ips",
         "ωμέγα.σμκ", 1, ""},
        // The file to be patched is the patch in other letter case.
        {"Cyrillic target is the patch", "Щука", "щ.smc", "Щука.smc", 0, "Щука.ips",
         "ЩУКА.IPS", 1, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        const std::string dir = at(row.folder);
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), NULL)) << dir;
        ASSERT_TRUE(write_whole_file(path_in(dir, row.unmodified), from_text(ORIGINAL)));
        ASSERT_TRUE(write_whole_file(path_in(dir, row.modified), from_text(MODIFIED)));
        if (!row.target.empty() && !file_exists(path_in(dir, row.target))) {
            ASSERT_TRUE(write_whole_file(path_in(dir, row.target), from_text(ORIGINAL)));
        }
        const std::vector<std::string> before = tree_with_contents();

        EXPECT_EQ(row.create_exit, run_program("/c " + quoted(path_in(dir, row.unmodified)) +
                                               " " + quoted(path_in(dir, row.modified))));
        bytes content;
        if (!row.patch.empty()) {
            ASSERT_TRUE(read_whole_file(path_in(dir, row.patch), &content));
            EXPECT_EQ(to_hex(from_hex(PATCH_HEX)), to_hex(content));
        } else {
            EXPECT_EQ(before, tree_with_contents());
        }
        if (row.target.empty())
            continue;

        const std::vector<std::string> after_create = tree_with_contents();
        EXPECT_EQ(row.apply_exit, run_program("/a " + quoted(path_in(dir, row.patch)) + " " +
                                              quoted(path_in(dir, row.target))));
        if (!row.copy.empty()) {
            ASSERT_TRUE(read_whole_file(path_in(dir, row.copy), &content));
            EXPECT_EQ(to_hex(from_text(MODIFIED)), to_hex(content));
            ASSERT_TRUE(read_whole_file(path_in(dir, row.target), &content));
            EXPECT_EQ(to_hex(from_text(ORIGINAL)), to_hex(content)) << "the target is kept";
        } else {
            EXPECT_EQ(after_create, tree_with_contents());
        }
    }
}

// Limits count bytes: a path of 260 bytes is taken and one of 261 refused;
// a patch path of 260 bytes is written and one of 261 refused, never cut.
// The names end in a four-byte character, so a cut by bytes would also
// break a character.
TEST_F(windows_program_utf8_test, length_limits_count_the_bytes_of_utf8_names)
{
    ASSERT_EQ((UINT)CP_UTF8, GetACP()) << "this test runs in the UTF-8 code page";
    // A folder of its own, so that each component stays well below the
    // 255 bytes a Linux file name may have.
    const std::string dir = at("Длинные имена");
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), NULL));
    const size_t stem_room = 256 - dir.size() - 1; // base of 256 bytes
    ASSERT_GT(stem_room, 20u);
    ASSERT_LT(stem_room, 250u);
    const std::string unmodified = path_in(dir, "orig.smc");
    ASSERT_TRUE(write_whole_file(unmodified, from_text(ORIGINAL)));

    const struct {
        const char *name;
        std::string modified; // below dir
        int exit_code;
        std::string patch;    // written, or "" for nothing written
    } rows[] = {
        // base of 256 bytes: the patch path is 256 + ".ips" = 260 bytes
        {"patch path of 260 bytes", filler(stem_room) + ".smc", 0, filler(stem_room) + ".ips"},
        // base of 257 bytes, a modified path of 259: the patch path of 261
        // bytes does not fit
        {"patch path of 261 bytes", filler(stem_room + 1) + ".s", 1, ""},
        // a modified path of 261 bytes is refused on the command line
        {"modified path of 261 bytes", filler(stem_room + 1) + ".smc", 1, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string modified = path_in(dir, row.modified);
        ASSERT_TRUE(write_whole_file(modified, from_text(MODIFIED))) << modified;
        const std::vector<std::string> before = tree_with_contents();

        EXPECT_EQ(row.exit_code,
                  run_program("/c " + quoted(unmodified) + " " + quoted(modified)));
        if (!row.patch.empty()) {
            bytes content;
            EXPECT_EQ(260u, path_in(dir, row.patch).size());
            ASSERT_TRUE(read_whole_file(path_in(dir, row.patch), &content));
            EXPECT_EQ(to_hex(from_hex(PATCH_HEX)), to_hex(content));
        } else {
            EXPECT_EQ(before, tree_with_contents());
        }
        DeleteFileA(modified.c_str());
    }
}

// A folder of kanji, three bytes each in UTF-8, whose path takes 248 bytes
// or more: no temporary name fits beside an output there within MAX_PATH,
// and the output must still never be written in place. A damaged patch and
// a create that fails leave the old output and a second hard link to it as
// they were, with no temporary file anywhere; a job that succeeds replaces
// the output and leaves the link's old content.
TEST_F(windows_program_utf8_test, a_long_folder_of_kanji_is_never_written_in_place)
{
    // The tree, with files above 4 KiB (the sparse inputs) told by size.
    const auto tree_by_size = [&] {
        std::vector<std::string> state;
        for (const std::string &name : list_tree(folder)) {
            uint64_t size = 0;
            bytes content;
            std::string line = name;
            if (file_size_of(path_in(folder, name), &size) && size > 4096)
                line += " size " + std::to_string(size);
            else if (read_whole_file(path_in(folder, name), &content))
                line += " " + to_hex(content);
            state.push_back(line);
        }
        return state;
    };
    ASSERT_EQ((UINT)CP_UTF8, GetACP()) << "this test runs in the UTF-8 code page";
    const char KANJI[] = "漢"; // E6 BC A2
    std::string dir = folder + "\\";
    while (dir.size() < 248)
        dir += KANJI;
    ASSERT_LE(dir.size() + 6, 260u); // room for "\g.ips"
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), NULL)) << dir.size();
    const std::string unmodified = path_in(dir, "o.smc");
    const std::string modified = path_in(dir, "g.smc");
    const std::string patch = path_in(dir, "g.ips");
    const std::string target = path_in(dir, "t.bin");
    const std::string copy = path_in(dir, "g.bin");
    ASSERT_TRUE(write_whole_file(target, from_text(ORIGINAL)));
    const struct {
        const char *name;
        int apply;
        const char *patch_hex; // apply: the patch's content
        int exit_code;
    } rows[] = {
        {"damaged patch", 1, "50 41 54 43 48 000002 0001", 1},
        {"difference beyond reach", 0, nullptr, 1},
        {"good patch", 1, PATCH_HEX, 0},
        {"patch made", 0, nullptr, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string output = row.apply ? copy : patch;
        if (row.apply) {
            ASSERT_TRUE(write_whole_file(patch, from_hex(row.patch_hex)));
        } else if (row.exit_code != 0) {
            // Equal up to 0x1000000, then a difference no patch can reach.
            ASSERT_TRUE(make_sparse_file(unmodified, 0x1000001));
            ASSERT_TRUE(make_sparse_file(modified, 0x1000001));
            ASSERT_TRUE(write_file_at(modified, 0x1000000, from_text("x")));
        } else {
            ASSERT_TRUE(write_whole_file(unmodified, from_text(ORIGINAL)));
            ASSERT_TRUE(write_whole_file(modified, from_text(MODIFIED)));
        }
        ASSERT_TRUE(write_whole_file(output, from_text("old output")));
        DeleteFileA(at("link").c_str());
        ASSERT_TRUE(make_hard_link(output, at("link")));
        const std::vector<std::string> before = tree_by_size();

        EXPECT_EQ(row.exit_code,
                  row.apply ? run_program("/a " + quoted(patch) + " " + quoted(target))
                            : run_program("/c " + quoted(unmodified) + " " + quoted(modified)));

        bytes content;
        ASSERT_TRUE(read_whole_file(at("link"), &content));
        EXPECT_EQ(to_hex(from_text("old output")), to_hex(content));
        if (row.exit_code != 0) {
            EXPECT_EQ(before, tree_by_size());
        } else {
            ASSERT_TRUE(read_whole_file(output, &content));
            EXPECT_EQ(to_hex(row.apply ? from_text(MODIFIED) : from_hex(PATCH_HEX)),
                      to_hex(content));
            EXPECT_EQ(before.size(), tree_by_size().size()) << "nothing left beside it";
        }
    }
}

} // namespace
