// The two patch operations against real files in a fresh folder: the order
// of their checks and the text of each failure, the questions and what a
// "no" leaves, the output's name, clean-up after an engine failure, locked
// and read-only files. Messages reach a recording front end; runs without a
// window take every question as yes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/progress.h"
#include "operations/job_request.h"
#include "operations/patch_operations.h"
#include "platform/path_separator.h"
#include "platform/platform.h"
#include "tests/operations/operation_files.h"
#include "tests/support/recording_front_end.h"
#include "tests/support/test_files.h"
#include "texts/texts.h"

namespace {

const char ORIGINAL[] = "ABCDEFGH";
const char MODIFIED[] = "ABxDEyyH";
// Turns ORIGINAL into MODIFIED.
const char PATCH_HEX[] = "50 41 54 43 48 000002 0001 78 000005 0002 7979 45 4F 46";

std::string text_with(enum text_role role, const std::string &path)
{
    char text[1024];
    format_text(text, sizeof text, text_of(role), path.c_str());
    return text;
}

std::string text_with(enum text_role role, const std::string &a, const std::string &b,
                      const std::string &c)
{
    char text[1024];
    format_text(text, sizeof text, text_of(role), a.c_str(), b.c_str(), c.c_str());
    return text;
}

class Operations : public ::testing::Test {
protected:
    std::string folder;
    recording_front_end *front = nullptr;

    void SetUp() override
    {
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
        front = recording_front_end_create();
        ASSERT_NE(nullptr, front);
    }

    void TearDown() override
    {
        recording_front_end_destroy(front);
        remove_temp_folder(folder);
    }

    // A name below the test's folder, written with '/' between components.
    std::string at(const std::string &name) const
    {
        std::string native = name;
        for (char &c : native)
            if (c == '/')
                c = PLATFORM_PATH_SEPARATOR;
        return path_in(folder, native);
    }

    void put(const std::string &name, const bytes &content)
    {
        ASSERT_TRUE(write_whole_file(at(name), content)) << name;
    }

    bytes content_of(const std::string &name) const
    {
        bytes content;
        EXPECT_TRUE(read_whole_file(at(name), &content)) << name;
        return content;
    }

    // A file's content, or nothing for a folder or a missing file.
    bytes state_of(const std::string &name) const
    {
        bytes content;
        if (!read_whole_file(at(name), &content))
            content.clear();
        return content;
    }

    // The folders p, r, m and f, with a patch, files to patch, and the two
    // files of a creation.
    void make_world()
    {
        for (const char *name : {"p", "r", "m", "f", "m/old.dir"})
            ASSERT_TRUE(make_folder(at(name))) << name;
        put("p/fix.ips", from_hex(PATCH_HEX));
        put("p/a.ips", from_hex(PATCH_HEX));
        put("p/noext", from_hex(PATCH_HEX));
        put("p/bad.ips", from_text("PATCX\x45\x4F\x46"));
        put("r/game.smc", from_text(ORIGINAL));
        put("r/b.ips", from_text(ORIGINAL));
        put("r/noext", from_text(ORIGINAL));
        put("r/a.b.c", from_text(ORIGINAL));
        put("m/orig.smc", from_text(ORIGINAL));
        put("m/game.smc", from_text(MODIFIED));
        put("m/game", from_text(MODIFIED));
        put("m/old.dir/game", from_text(MODIFIED));
    }

    // Every file below the folder with its content and read-only state.
    std::vector<std::string> snapshot() const
    {
        std::vector<std::string> state;
        for (const std::string &name : list_tree(folder)) {
            bytes content;
            std::string path = path_in(folder, name);
            std::string line = name;
            if (read_whole_file(path, &content))
                line += " " + to_hex(content);
            if (is_read_only(path))
                line += " read-only";
            state.push_back(line);
        }
        return state;
    }

    uint32_t run(int mode, const std::string &first, const std::string &second, int window = 1)
    {
        job_request job = {};
        snprintf(job.first_path, sizeof job.first_path, "%s", first.c_str());
        snprintf(job.second_path, sizeof job.second_path, "%s", second.c_str());
        job.window = window ? recording_front_end_window(front) : nullptr;
        return mode == MODE_APPLY ? run_apply_operation(&job) : run_create_operation(&job);
    }

    // What the window was sent, progress left out.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> kept;
        for (const std::string &line : recording_front_end_lines(front))
            if (line.compare(0, 5, "1027 ") != 0)
                kept.push_back(line);
        return kept;
    }
};

std::vector<std::string> refused(const std::string &text)
{
    return {"1025 0 null", "1026 0 " + text};
}

// Rows marked "spelling" name one file through a second string ("./"): it
// counts as the same path, with the same text and the same path named as
// for equal strings. Without that, the create row would end with the engine
// unable to write m/game.ips and the clean-up deleting the user's unmodified
// file, and the apply rows would re-attribute and copy over their input.
TEST_F(Operations, EachCheckRefusesWithItsTextBeforeAnyQuestionAndTouchesNothing)
{
    make_world();
    put("m/game.ips", from_hex(PATCH_HEX));
    put("p/fix.smc", from_text(ORIGINAL));
    const struct {
        int mode;
        const char *first;
        const char *second;
        enum text_role role;
        const char *named;
    } rows[] = {
        {MODE_CREATE, "m/none1", "m/none2", TEXT_DOES_NOT_EXIST, "m/none1"},
        {MODE_CREATE, "m/none1", "m/game.smc", TEXT_DOES_NOT_EXIST, "m/none1"},
        {MODE_CREATE, "m/orig.smc", "m/none2", TEXT_DOES_NOT_EXIST, "m/none2"},
        {MODE_CREATE, "m/none1", "m/none1", TEXT_DOES_NOT_EXIST, "m/none1"},
        {MODE_CREATE, "m/orig.smc", "m/orig.smc", TEXT_PATHS_ARE_THE_SAME, "m/orig.smc"},
        {MODE_CREATE, "m/game.ips", "m/game.smc", TEXT_PATHS_ARE_THE_SAME, "m/game.ips"},
        {MODE_CREATE, "m/orig.smc", "r/b.ips", TEXT_PATHS_ARE_THE_SAME, "r/b.ips"},
        {MODE_CREATE, "m/./game.ips", "m/game.smc", TEXT_PATHS_ARE_THE_SAME, "m/./game.ips"}, // spelling
        {MODE_CREATE, "m/orig.smc", "m/./orig.smc", TEXT_PATHS_ARE_THE_SAME, "m/orig.smc"}, // spelling
        {MODE_APPLY, "p/none.ips", "r/none.smc", TEXT_DOES_NOT_EXIST, "p/none.ips"},
        {MODE_APPLY, "p/fix.ips", "r/none.smc", TEXT_DOES_NOT_EXIST, "r/none.smc"},
        {MODE_APPLY, "p/none.ips", "p/none.ips", TEXT_DOES_NOT_EXIST, "p/none.ips"},
        {MODE_APPLY, "p/bad.ips", "r/game.smc", TEXT_OPERATION_NOT_AN_IPS_FILE, "p/bad.ips"},
        {MODE_APPLY, "f", "r/game.smc", TEXT_OPERATION_NOT_AN_IPS_FILE, "f"},
        {MODE_APPLY, "r/game.smc", "r/game.smc", TEXT_OPERATION_NOT_AN_IPS_FILE, "r/game.smc"},
        {MODE_APPLY, "p/fix.ips", "p/fix.ips", TEXT_PATHS_ARE_THE_SAME, "p/fix.ips"},
        {MODE_APPLY, "p/a.ips", "r/b.ips", TEXT_PATHS_ARE_THE_SAME, "p/a.ips"},
        {MODE_APPLY, "p/noext", "r/noext", TEXT_PATHS_ARE_THE_SAME, "p/noext"},
        {MODE_APPLY, "p/fix.ips", "p/./fix.ips", TEXT_PATHS_ARE_THE_SAME, "p/fix.ips"}, // spelling
        {MODE_APPLY, "p/fix.ips", "p/./fix.smc", TEXT_PATHS_ARE_THE_SAME, "p/./fix.smc"}, // spelling
        {MODE_APPLY, "p/./fix.ips", "p/fix.smc", TEXT_PATHS_ARE_THE_SAME, "p/fix.smc"}, // spelling
    };
    const std::vector<std::string> before = snapshot();
    for (const auto &row : rows) {
        recording_front_end_clear(front);
        EXPECT_EQ(0u, run(row.mode, at(row.first), at(row.second)))
            << row.first << " " << row.second;
        EXPECT_EQ(refused(text_with(row.role, at(row.named))), lines())
            << row.first << " " << row.second;
        EXPECT_EQ(before, snapshot()) << row.first << " " << row.second;
    }
}

// The confirmation names its paths in a fixed order; the overwrite question
// comes only when the output exists; a "no" ends the run with no text and
// leaves the output as it was, read-only state included.
TEST_F(Operations, QuestionsNameTheirPathsAndANoLeavesEverythingAsItWas)
{
    const struct {
        int mode;
        int output_exists;
        std::vector<int> answers;
        int questions; // how many the run asks
        uint32_t result;
    } rows[] = {
        {MODE_CREATE, 0, {0}, 1, 0},
        {MODE_CREATE, 1, {0}, 1, 0},
        {MODE_CREATE, 1, {1, 0}, 2, 0},
        {MODE_CREATE, 0, {1}, 1, 1},
        {MODE_CREATE, 1, {1, 1}, 2, 1},
        {MODE_APPLY, 0, {0}, 1, 0},
        {MODE_APPLY, 1, {0}, 1, 0},
        {MODE_APPLY, 1, {1, 0}, 2, 0},
        {MODE_APPLY, 0, {1}, 1, 1},
        {MODE_APPLY, 1, {1, 1}, 2, 1},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        make_world();
        const int apply = row.mode == MODE_APPLY;
        // Apply: patch p/fix.ips, file r/game.smc, copy p/fix.smc.
        // Create: unmodified m/orig.smc, modified m/game.smc, patch m/game.ips.
        const std::string first = at(apply ? "p/fix.ips" : "m/orig.smc");
        const std::string second = at(apply ? "r/game.smc" : "m/game.smc");
        const std::string output = at(apply ? "p/fix.smc" : "m/game.ips");
        if (row.output_exists) {
            put(apply ? "p/fix.smc" : "m/game.ips", from_text("old output"));
            // Read-only too where the run must not or need not change that;
            // creating over a read-only patch file has a test of its own.
            if (apply || row.result == 0) {
                ASSERT_TRUE(set_read_only(output, 1));
            }
        }
        for (int answer : row.answers)
            recording_front_end_queue_answer(front, answer);
        const std::vector<std::string> before = snapshot();

        EXPECT_EQ(row.result, run(row.mode, first, second)) << row.mode << " " << row.questions;

        std::vector<std::string> expected = {"1025 0 null"};
        expected.push_back("1028 0 " + (apply ? text_with(TEXT_CONFIRM_APPLY, second, output, first)
                                              : text_with(TEXT_CONFIRM_CREATE, first, second,
                                                          output)));
        if (row.questions == 2)
            expected.push_back("1028 0 " + text_with(TEXT_ALREADY_EXISTS_OVERWRITE, output));
        if (row.result == 0)
            expected.push_back("1026 0 null");
        else
            expected.push_back("1026 1 " + text_with(apply ? TEXT_PATCHED_SUCCESSFULLY
                                                           : TEXT_IPS_FILE_CREATED,
                                                     output));
        EXPECT_EQ(expected, lines()) << row.mode << " " << row.questions;
        if (row.result == 0) {
            EXPECT_EQ(before, snapshot()) << row.mode << " " << row.questions;
        } else {
            bytes written = content_of(apply ? "p/fix.smc" : "m/game.ips");
            EXPECT_EQ(to_hex(apply ? from_text(MODIFIED) : from_hex(PATCH_HEX)), to_hex(written));
            EXPECT_EQ(to_hex(from_text(ORIGINAL)), to_hex(content_of(apply ? "r/game.smc" : "m/orig.smc")));
        }
    }
}

// Progress goes out only during the engine's work: after the questions and
// before the one finish message.
TEST_F(Operations, ProgressComesBetweenTheQuestionsAndTheFinish)
{
    make_world();
    ASSERT_EQ(1u, run(MODE_CREATE, at("m/orig.smc"), at("m/game.smc")));
    const std::vector<std::string> all = recording_front_end_lines(front);
    const std::vector<std::string> expected = {
        "1025 0 null",
        all.size() > 1 ? all[1] : "(missing question)",
        "1027 0 Getting file information...",
        "1027 0 Creating...",
        "1027 37 Creating...",
        "1027 87 Creating...",
        "1027 100 Complete",
        "1026 1 " + text_with(TEXT_IPS_FILE_CREATED, at("m/game.ips")),
    };
    EXPECT_EQ(expected, all);
    EXPECT_EQ(0u, all[1].compare(0, 5, "1028 "));

    recording_front_end_clear(front);
    ASSERT_EQ(1u, run(MODE_APPLY, at("p/fix.ips"), at("r/game.smc")));
    const std::vector<std::string> progress = recording_front_end_progress(front);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ("0 Getting file information...", progress.front());
    EXPECT_EQ("100 Complete", progress.back());
    EXPECT_EQ("1026 1 " + text_with(TEXT_PATCHED_SUCCESSFULLY, at("p/fix.smc")),
              recording_front_end_lines(front).back());
}

// Without a window nothing is asked: every question counts as yes, so an
// existing output is replaced. The output's name follows the input's.
TEST_F(Operations, WithoutAWindowTheOutputIsNamedAfterTheInputsAndReplaced)
{
    const struct {
        int mode;
        const char *first;
        const char *second;
        const char *output;
    } rows[] = {
        {MODE_APPLY, "p/fix.ips", "r/game.smc", "p/fix.smc"},
        {MODE_APPLY, "p/fix.ips", "r/noext", "p/fix"},
        {MODE_APPLY, "p/fix.ips", "r/a.b.c", "p/fix.c"},
        {MODE_APPLY, "p/noext", "r/game.smc", "p/noext.smc"},
        {MODE_CREATE, "m/orig.smc", "m/game.smc", "m/game.ips"},
        {MODE_CREATE, "m/orig.smc", "m/game", "m/game.ips"},
        {MODE_CREATE, "m/orig.smc", "m/old.dir/game", "m/old.dir/game.ips"},
    };
    for (const auto &row : rows) {
        for (int existing = 0; existing < 2; existing++) {
            TearDown();
            SetUp();
            make_world();
            if (existing)
                put(row.output, from_text("stale output, longer than the new one"));
            EXPECT_EQ(1u, run(row.mode, at(row.first), at(row.second), 0))
                << row.second << " existing " << existing;
            const bytes expected =
                row.mode == MODE_APPLY ? from_text(MODIFIED) : from_hex(PATCH_HEX);
            EXPECT_EQ(to_hex(expected), to_hex(content_of(row.output)))
                << row.second << " existing " << existing;
            EXPECT_TRUE(recording_front_end_lines(front).empty());
        }
    }
}

// An engine failure deletes the output, also one that existed before, and
// leaves the inputs as they were. Hostile and truncated patches, an input
// that is a folder, and differences beyond the 16 MiB that a patch can
// address all end that way, with the engine's text.
TEST_F(Operations, AnEngineFailureLeavesNoOutputAndTheInputsUntouched)
{
    const uint32_t BEYOND = 0x1000000; // first offset a record cannot start at
    const struct {
        int mode;
        const char *patch_hex; // apply: content of p/fix.ips
        const char *first;
        const char *second;
        const char *output;
        enum text_role role;
        const char *named; // or null
    } rows[] = {
        {MODE_APPLY, "50 41 54 43 48", "p/fix.ips", "r/game.smc", "p/fix.smc", TEXT_EOF_NOT_FOUND,
         nullptr},
        {MODE_APPLY, "50 41 54 43 48 000002 0001", "p/fix.ips", "r/game.smc", "p/fix.smc",
         TEXT_EOF_NOT_FOUND, nullptr},
        {MODE_APPLY, "50 41 54 43 48 000000 0004 41 41 41 41 FFFFFF FFFF 00", "p/fix.ips",
         "r/game.smc", "p/fix.smc", TEXT_EOF_NOT_FOUND, nullptr},
        {MODE_APPLY, "50 41 54 43 48 000001 0001 5A 45 4F 46 0000FF", "p/fix.ips", "r/game.smc",
         "p/fix.smc", TEXT_TRUNCATE_INVALID, nullptr},
        {MODE_CREATE, nullptr, "f", "m/game.smc", "m/game.ips", TEXT_COULD_NOT_BE_OPENED, "f"},
        {MODE_CREATE, nullptr, "m/big.bin", "m/big2.bin", "m/big2.ips", TEXT_ERROR_DURING_CREATION,
         nullptr},
        {MODE_CREATE, nullptr, "m/big.bin", "m/cut.bin", "m/cut.ips", TEXT_ERROR_DURING_CREATION,
         nullptr},
    };
    for (const auto &row : rows) {
        for (int existing = 0; existing < 2; existing++) {
            TearDown();
            SetUp();
            make_world();
            if (row.patch_hex != nullptr)
                put("p/fix.ips", from_hex(row.patch_hex));
            // Equal up to 0x1000000, then one differing byte; and a file
            // equal to big.bin but shorter, yet longer than 0xFFFFFF.
            ASSERT_TRUE(make_sparse_file(at("m/big.bin"), BEYOND + 1));
            ASSERT_TRUE(make_sparse_file(at("m/big2.bin"), BEYOND + 1));
            ASSERT_TRUE(write_file_at(at("m/big2.bin"), BEYOND, from_text("x")));
            ASSERT_TRUE(make_sparse_file(at("m/cut.bin"), BEYOND));
            if (existing)
                put(row.output, from_text("old output"));
            const bytes first_before = state_of(row.first);
            const bytes second_before = state_of(row.second);

            EXPECT_EQ(0u, run(row.mode, at(row.first), at(row.second)))
                << row.first << " " << row.second << " existing " << existing;
            const std::string text =
                row.named != nullptr ? text_with(row.role, at(row.named)) : text_of(row.role);
            EXPECT_EQ("1026 0 " + text, lines().back())
                << row.first << " " << row.second << " existing " << existing;
            EXPECT_FALSE(file_exists(at(row.output)))
                << row.first << " " << row.second << " existing " << existing;
            EXPECT_TRUE(first_before == state_of(row.first)) << row.first;
            EXPECT_TRUE(second_before == state_of(row.second)) << row.second;
        }
    }
}

} // namespace
