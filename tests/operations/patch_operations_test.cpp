// The two patch operations against real files in a fresh folder: the order
// of their checks and the text of each failure, the questions and what a
// "no" leaves, the output's name, clean-up after an engine failure, locked
// and read-only files. Messages reach a recording front end; runs without a
// window take every question as yes.
#include "tests/operations/operations_fixture.h"

#include "base/result_text.h"
#include "engine/ips_apply.h"
#include "engine/ips_create.h"
#include "platform/failure_reason.h"
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/failure_note.h"
#include "platform/posix/fault_injection.h"
#include <errno.h>
#endif

namespace {

// Natively a temporary file has no name where the file system allows it;
// a test of where the named one lies asks for the named one, as a disk
// without unnamed files (exFAT through FUSE, NFS) gives it, for as long as
// the guard lives.
struct named_temporary_files {
    named_temporary_files() { set(EOPNOTSUPP); }
    ~named_temporary_files() { set(0); }
    static void set(int error)
    {
#ifndef _WIN32
        posix_refuse_unnamed_temporary(error);
#else
        (void)error;
#endif
    }
};

// Rows marked "spelling" name one file through a second string ("./"): it
// counts as the same path, with the same text and the same path named as
// for equal strings. Without that, the create row would end with the engine
// unable to write m/game.ips and the clean-up deleting the user's unmodified
// file, and the apply rows would re-attribute and copy over their input.
TEST_F(operations_test, each_check_refuses_with_its_text_before_any_question_and_touches_nothing)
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
TEST_F(operations_test, questions_name_their_paths_and_a_no_leaves_everything_as_it_was)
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
        const job_paths job = standard_job(row.mode);
        const std::string &first = job.first, &second = job.second, &output = job.output;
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
        // Each question says which it is and the output it is about, so
        // that a front end need not count them or derive the name.
        std::vector<std::string> asked;
        for (const recorded_message &m : recording_front_end_messages(front))
            if (m.message == UM_QUESTION)
                asked.push_back((m.question_kind == QUESTION_CONFIRMATION ? "confirm " : "overwrite ") +
                                m.output_path);
        std::vector<std::string> expected_asked = {"confirm " + output};
        if (row.questions == 2)
            expected_asked.push_back("overwrite " + output);
        EXPECT_EQ(expected_asked, asked) << row.mode << " " << row.questions;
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
TEST_F(operations_test, progress_comes_between_the_questions_and_the_finish)
{
    make_world();
    ASSERT_EQ(1u, run(MODE_CREATE, at("m/orig.smc"), at("m/game.smc")));
    const std::vector<std::string> all = recording_front_end_lines(front);
    const std::vector<std::string> expected = {
        "1025 0 null",
        "1028 0 " + text_with(TEXT_CONFIRM_CREATE, at("m/orig.smc"), at("m/game.smc"),
                              at("m/game.ips")),
        std::string("1027 0 ") + text_of(TEXT_GETTING_FILE_INFORMATION),
        std::string("1027 0 ") + text_of(TEXT_CREATING),
        std::string("1027 37 ") + text_of(TEXT_CREATING),
        std::string("1027 87 ") + text_of(TEXT_CREATING),
        std::string("1027 100 ") + text_of(TEXT_COMPLETE),
        "1026 1 " + text_with(TEXT_IPS_FILE_CREATED, at("m/game.ips")),
    };
    EXPECT_EQ(expected, all);

    recording_front_end_clear(front);
    ASSERT_EQ(1u, run(MODE_APPLY, at("p/fix.ips"), at("r/game.smc")));
    const std::vector<std::string> progress = recording_front_end_progress(front);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(std::string("0 ") + text_of(TEXT_GETTING_FILE_INFORMATION), progress.front());
    EXPECT_EQ(std::string("100 ") + text_of(TEXT_COMPLETE), progress.back());
    EXPECT_EQ("1026 1 " + text_with(TEXT_PATCHED_SUCCESSFULLY, at("p/fix.smc")),
              recording_front_end_lines(front).back());
}

// Without a window nothing is asked: every question counts as yes, so an
// existing output is replaced. The output's name follows the input's.
TEST_F(operations_test, without_a_window_the_output_is_named_after_the_inputs_and_replaced)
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

// An engine failure leaves no output, or the old file of that name as it
// was, and the inputs as they were. Hostile and truncated patches,
// differences beyond the 16 MiB that a patch can address and an input that
// is a folder all end that way, with the engine's text.
TEST_F(operations_test, an_engine_failure_leaves_no_new_output_and_the_inputs_untouched)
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
            ASSERT_FALSE(lines().empty());
            EXPECT_EQ("1026 0 " + text, lines().back())
                << row.first << " " << row.second << " existing " << existing;
            const bytes expected = existing ? from_text("old output") : bytes();
            EXPECT_EQ(to_hex(expected), to_hex(state_of(row.output)))
                << row.first << " " << row.second << " existing " << existing;
            EXPECT_EQ(existing, file_exists(at(row.output)))
                << row.first << " " << row.second << " existing " << existing;
            EXPECT_TRUE(first_before == state_of(row.first)) << row.first;
            EXPECT_TRUE(second_before == state_of(row.second)) << row.second;
        }
    }
}

// Files that another program holds: a patch held for writing cannot be
// opened, which is said so (not that it is no IPS file); a file to be
// patched held that way cannot be copied; both with the system's reason for
// the window's second line and the native line. An existing output held
// that way is neither copied over nor deleted. Inputs and the held output
// keep their content.
TEST_F(operations_test, files_held_by_another_program_are_refused_and_kept_intact)
{
    const struct {
        int mode;
        const char *held;
        enum text_role role;
        const char *named; // or null
        const char *left;  // output that exists afterwards, or null
        int reading;       // held by a reader (shared) rather than a writer
        int reason;        // the system's reason is kept for the front end
    } rows[] = {
        {MODE_APPLY, "p/fix.ips", TEXT_COULD_NOT_BE_OPENED, "p/fix.ips", nullptr, 0, 1},
        {MODE_APPLY, "r/game.smc", TEXT_FILE_COULD_NOT_BE_COPIED, nullptr, nullptr, 0, 1},
        // The copy fails before it reaches an old copy, which stays.
        {MODE_APPLY, "r/game.smc", TEXT_FILE_COULD_NOT_BE_COPIED, nullptr, "p/fix.smc", 0, 1},
        {MODE_APPLY, "p/fix.smc", TEXT_FILE_COULD_NOT_BE_COPIED, nullptr, "p/fix.smc", 0, 0},
        {MODE_CREATE, "m/orig.smc", TEXT_COULD_NOT_BE_OPENED, "m/orig.smc", nullptr, 0, 1},
        {MODE_CREATE, "m/game.ips", TEXT_COULD_NOT_CREATE_NEW_FILE, nullptr, "m/game.ips", 0, 0},
        // An old output that a reader holds is not replaced under it either.
        {MODE_APPLY, "p/fix.smc", TEXT_FILE_COULD_NOT_BE_COPIED, nullptr, "p/fix.smc", 1, 0},
        {MODE_CREATE, "m/game.ips", TEXT_COULD_NOT_CREATE_NEW_FILE, nullptr, "m/game.ips", 1, 0},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        make_world();
        if (!file_exists(at(row.held)))
            put(row.held, from_text("held output"));
        if (row.left != nullptr && !file_exists(at(row.left)))
            put(row.left, from_text("old output"));
        const bytes held_before = state_of(row.held);
        const bytes left_before = row.left != nullptr ? state_of(row.left) : bytes();
        platform_file holder = PLATFORM_NO_FILE;
        if (row.reading) {
            ASSERT_TRUE(platform_open_shared_read(at(row.held).c_str(), &holder)) << row.held;
        } else {
            ASSERT_TRUE(platform_open_exclusive_update(at(row.held).c_str(), &holder)) << row.held;
        }
        const int apply = row.mode == MODE_APPLY;

        platform_forget_failure();
        EXPECT_EQ(0u, run(row.mode, at(apply ? "p/fix.ips" : "m/orig.smc"),
                          at(apply ? "r/game.smc" : "m/game.smc")))
            << row.held;
        platform_close(holder);
        char reason[512];
        char failing[PATH_BUFFER_SIZE];
        if (row.reason) {
            EXPECT_TRUE(platform_failure_reason(reason, sizeof reason, failing, sizeof failing))
                << row.held;
            EXPECT_NE("", std::string(reason)) << row.held;
        }

        const std::string text =
            row.named != nullptr ? text_with(row.role, at(row.named)) : text_of(row.role);
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ("1026 0 " + text, lines().back()) << row.held;
        EXPECT_TRUE(held_before == state_of(row.held)) << row.held;
        const char *output = apply ? "p/fix.smc" : "m/game.ips";
        EXPECT_EQ(row.left != nullptr, file_exists(at(output))) << row.held;
        if (row.left != nullptr) {
            EXPECT_EQ(to_hex(left_before), to_hex(state_of(row.left))) << row.held;
        }
        EXPECT_EQ(to_hex(from_text(ORIGINAL)), to_hex(content_of(apply ? "r/game.smc" : "m/orig.smc")));
    }
}

// The copy of a read-only file to be patched is made writable before the
// engine patches it, and a read-only existing copy is made writable before
// it is copied over; the file to be patched stays read-only and unchanged.
TEST_F(operations_test, apply_works_with_a_read_only_file_to_be_patched_and_a_read_only_old_copy)
{
    for (int old_copy = 0; old_copy < 2; old_copy++) {
        TearDown();
        SetUp();
        make_world();
        ASSERT_TRUE(set_read_only(at("r/game.smc"), 1));
        if (old_copy) {
            put("p/fix.smc", from_text("old copy"));
            ASSERT_TRUE(set_read_only(at("p/fix.smc"), 1));
        }
        EXPECT_EQ(1u, run(MODE_APPLY, at("p/fix.ips"), at("r/game.smc"))) << old_copy;
        EXPECT_EQ(to_hex(from_text(MODIFIED)), to_hex(content_of("p/fix.smc"))) << old_copy;
        EXPECT_FALSE(is_read_only(at("p/fix.smc"))) << old_copy;
        EXPECT_TRUE(is_read_only(at("r/game.smc"))) << old_copy;
        EXPECT_EQ(to_hex(from_text(ORIGINAL)), to_hex(content_of("r/game.smc"))) << old_copy;
    }
}

// The output path must fit a path buffer: the create operation names the
// modified file, the apply operation the patch, and no question is asked.
TEST_F(operations_test, an_output_path_beyond_260_characters_is_refused)
{
    make_world();
    const size_t room = 260 - at("m/").size();
    const struct {
        int mode;
        std::string first;
        std::string second;
        int fits;
    } rows[] = {
        // 258 bytes without extension: 258 + ".ips" + zero > 261.
        {MODE_CREATE, "m/orig.smc", "m/" + std::string(room - 2, 'n'), 0},
        // 257 bytes does not fit either, 256 bytes fits exactly.
        {MODE_CREATE, "m/orig.smc", "m/" + std::string(room - 3, 'n'), 0},
        {MODE_CREATE, "m/orig.smc", "m/" + std::string(room - 4, 'o'), 1},
        // 260 bytes ending in a three-letter extension fits.
        {MODE_CREATE, "m/orig.smc", "m/" + std::string(room - 4, 'n') + ".smc", 1},
        // A 260-byte patch path whose extension grows by one letter.
        {MODE_APPLY, "m/" + std::string(room - 4, 'p') + ".ips", "r/game.smcx", 0},
        {MODE_APPLY, "m/" + std::string(room - 4, 'p') + ".ips", "r/game.smc", 1},
    };
    put("r/game.smcx", from_text(ORIGINAL));
    for (const auto &row : rows) {
        recording_front_end_clear(front);
        put(row.first, row.mode == MODE_APPLY ? from_hex(PATCH_HEX) : from_text(ORIGINAL));
        put(row.second, row.mode == MODE_APPLY ? from_text(ORIGINAL) : from_text(MODIFIED));
        ASSERT_LE(at(row.first).size(), 260u);
        ASSERT_LE(at(row.second).size(), 260u);
        recording_front_end_queue_answer(front, 0);
        EXPECT_EQ(0u, run(row.mode, at(row.first), at(row.second))) << row.second;
        const std::string named = at(row.mode == MODE_APPLY ? row.first : row.second);
        if (row.fits) {
            EXPECT_EQ(3u, lines().size()) << row.second; // asked, then declined
        } else {
            EXPECT_EQ(refused(text_with(TEXT_FULL_PATH_TOO_LONG, named)), lines()) << row.second;
        }
    }
}

// A folder given where a file is expected passes the existence checks and
// fails where a file is first needed, leaving nothing behind.
TEST_F(operations_test, a_folder_where_a_file_is_expected_fails_without_leaving_anything)
{
    make_world();
    const struct {
        int mode;
        const char *first;
        const char *second;
        enum text_role role;
        const char *named; // or null
        int questions;
    } rows[] = {
        {MODE_APPLY, "f", "r/game.smc", TEXT_OPERATION_NOT_AN_IPS_FILE, "f", 0},
        {MODE_APPLY, "p/fix.ips", "m/old.dir", TEXT_FILE_COULD_NOT_BE_COPIED, nullptr, 1},
        {MODE_CREATE, "f", "m/game.smc", TEXT_COULD_NOT_BE_OPENED, "f", 1},
        {MODE_CREATE, "m/orig.smc", "m/old.dir", TEXT_COULD_NOT_BE_OPENED, "m/old.dir", 1},
    };
    const std::vector<std::string> before = snapshot();
    for (const auto &row : rows) {
        recording_front_end_clear(front);
        EXPECT_EQ(0u, run(row.mode, at(row.first), at(row.second))) << row.second;
        const std::string text =
            row.named != nullptr ? text_with(row.role, at(row.named)) : text_of(row.role);
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ("1026 0 " + text, lines().back()) << row.second;
        EXPECT_EQ(2u + row.questions, lines().size()) << row.second;
        EXPECT_EQ(before, snapshot()) << row.second;
    }
}

// A create that fails leaves an old patch of the output's name exactly as it
// was, bytes and read-only state, whether it failed before the patch was
// begun or after the engine had written part of it. Every row has an old
// m/game.ips.
TEST_F(operations_test, a_create_that_fails_leaves_an_old_patch_as_it_was)
{
    const uint64_t TOO_LARGE = 0x100000000ull; // 4 GiB, one byte past the limit
    enum { UNMODIFIED_IS_A_FOLDER, UNMODIFIED_HELD, MODIFIED_HELD, UNMODIFIED_TOO_LARGE,
           OLD_PATCH_HELD, DIFFERENCE_BEYOND_REACH };
    const struct {
        int how;
        int read_only;   // the old patch's read-only state
        enum text_role role;
        const char *named; // or null
    } rows[] = {
        {UNMODIFIED_IS_A_FOLDER, 1, TEXT_COULD_NOT_BE_OPENED, "f"},
        {UNMODIFIED_IS_A_FOLDER, 0, TEXT_COULD_NOT_BE_OPENED, "f"},
        {UNMODIFIED_HELD, 1, TEXT_COULD_NOT_BE_OPENED, "m/orig.smc"},
        {MODIFIED_HELD, 0, TEXT_COULD_NOT_BE_OPENED, "m/game.smc"},
        {UNMODIFIED_TOO_LARGE, 1, TEXT_COULD_NOT_BE_OPENED, "m/huge.bin"},
        {OLD_PATCH_HELD, 0, TEXT_COULD_NOT_CREATE_NEW_FILE, nullptr},
        {DIFFERENCE_BEYOND_REACH, 0, TEXT_ERROR_DURING_CREATION, nullptr},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        make_world();
        const bytes old_patch = from_hex("50 41 54 43 48 000000 0001 21 45 4F 46");
        put("m/game.ips", old_patch);
        std::string unmodified = at("m/orig.smc");
        const char *held = nullptr;
        if (row.how == UNMODIFIED_IS_A_FOLDER)
            unmodified = at("f");
        if (row.how == UNMODIFIED_HELD)
            held = "m/orig.smc";
        if (row.how == MODIFIED_HELD)
            held = "m/game.smc";
        if (row.how == OLD_PATCH_HELD)
            held = "m/game.ips";
        if (row.how == UNMODIFIED_TOO_LARGE) {
            ASSERT_TRUE(make_sparse_file(at("m/huge.bin"), TOO_LARGE));
            unmodified = at("m/huge.bin");
        }
        if (row.how == DIFFERENCE_BEYOND_REACH) {
            // Equal up to 0x1000000, then one differing byte.
            ASSERT_TRUE(make_sparse_file(at("m/orig.smc"), 0x1000001));
            ASSERT_TRUE(make_sparse_file(at("m/game.smc"), 0x1000001));
            ASSERT_TRUE(write_file_at(at("m/game.smc"), 0x1000000, from_text("x")));
        }
        if (row.read_only) {
            ASSERT_TRUE(set_read_only(at("m/game.ips"), 1));
        }
        platform_file holder = PLATFORM_NO_FILE;
        if (held != nullptr) {
            ASSERT_TRUE(platform_open_exclusive_update(at(held).c_str(), &holder)) << held;
        }

        const uint32_t result = run(MODE_CREATE, unmodified, at("m/game.smc"));
        platform_close(holder);

        EXPECT_EQ(0u, result) << row.how;
        const std::string text =
            row.named != nullptr ? text_with(row.role, at(row.named)) : text_of(row.role);
        EXPECT_EQ("1026 0 " + text, lines().back()) << row.how;
        EXPECT_EQ(to_hex(old_patch), to_hex(state_of("m/game.ips"))) << row.how;
        EXPECT_EQ(row.read_only, is_read_only(at("m/game.ips"))) << row.how;
        set_read_only(at("m/game.ips"), 0);
    }
}

} // namespace

namespace {

// A job that fails leaves the old output as it was: its bytes, its
// read-only state, a second hard link to it, and no temporary file beside
// it (the folder's snapshot covers all four). The old copy of an apply is
// read-only, as a user may keep it; the run was allowed to replace it.
TEST_F(operations_test, a_job_that_fails_leaves_the_old_output_and_its_links_as_they_were)
{
    enum { NOTHING_HELD, FIRST_HELD, SECOND_HELD };
    const struct {
        const char *label;
        int mode;
        const char *patch_hex; // apply: content of p/fix.ips
        int held;              // an input that another program holds
        int beyond_reach;      // create: the files differ beyond 16 MiB
        const char *old_hex;   // the old output
        enum text_role role;
        const char *named; // or null
    } rows[] = {
        {"damaged patch", MODE_APPLY, "50 41 54 43 48 000000 0004 41 41 41 41 FFFFFF FFFF 00",
         NOTHING_HELD, 0, "4F 4C 44", TEXT_EOF_NOT_FOUND, nullptr},
        {"bad truncation", MODE_APPLY, "50 41 54 43 48 000001 0001 5A 45 4F 46 0000FF",
         NOTHING_HELD, 0, "4F 4C 44", TEXT_TRUNCATE_INVALID, nullptr},
        {"patch that ends early", MODE_APPLY, "50 41 54 43 48 000002 0001 78", NOTHING_HELD, 0,
         "4F 4C 44", TEXT_EOF_NOT_FOUND, nullptr},
        // The copy is as long as the old one and differs only where the
        // patch had come to: no size or content shortcut may take it for
        // the old file.
        {"same-sized partial copy", MODE_APPLY, "50 41 54 43 48 000002 0001 78", NOTHING_HELD, 0,
         "41 42 43 44 45 46 47 48", TEXT_EOF_NOT_FOUND, nullptr},
        {"file to be patched held", MODE_APPLY, PATCH_HEX, SECOND_HELD, 0, "4F 4C 44",
         TEXT_FILE_COULD_NOT_BE_COPIED, nullptr},
        // The partial patch ("PATCH") is as long as the old one.
        {"difference beyond reach", MODE_CREATE, nullptr, NOTHING_HELD, 1, "4F 4C 44 50 54",
         TEXT_ERROR_DURING_CREATION, nullptr},
        {"unmodified file held", MODE_CREATE, nullptr, FIRST_HELD, 0, "4F 4C 44",
         TEXT_COULD_NOT_BE_OPENED, "m/orig.smc"},
        {"modified file held", MODE_CREATE, nullptr, SECOND_HELD, 0, "4F 4C 44",
         TEXT_COULD_NOT_BE_OPENED, "m/game.smc"},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        make_world();
        const int apply = row.mode == MODE_APPLY;
        const job_paths job = standard_job(row.mode);
        const std::string &first = job.first, &second = job.second, &output = job.output;
        if (row.patch_hex != nullptr)
            put("p/fix.ips", from_hex(row.patch_hex));
        if (row.beyond_reach) {
            ASSERT_TRUE(make_sparse_file(first, 0x1000001));
            ASSERT_TRUE(make_sparse_file(second, 0x1000001));
            ASSERT_TRUE(write_file_at(second, 0x1000000, from_text("x")));
        }
        ASSERT_TRUE(write_whole_file(output, from_hex(row.old_hex)));
        ASSERT_TRUE(make_folder(at("k")));
        ASSERT_TRUE(make_hard_link(output, at("k/link"))) << row.label;
        if (apply) {
            ASSERT_TRUE(set_read_only(output, 1));
        }
        platform_file holder = PLATFORM_NO_FILE;
        if (row.held != NOTHING_HELD) {
            ASSERT_TRUE(platform_open_exclusive_update(
                (row.held == FIRST_HELD ? first : second).c_str(), &holder));
        }
        const std::vector<std::string> before = snapshot_by_size();

        const uint32_t result = run(row.mode, first, second);
        const std::vector<std::string> after = snapshot_by_size();
        platform_close(holder);

        EXPECT_EQ(0u, result) << row.label;
        EXPECT_EQ(before, after) << row.label;
        const std::string text =
            row.named != nullptr ? text_with(row.role, at(row.named)) : text_of(row.role);
        ASSERT_FALSE(lines().empty()) << row.label;
        EXPECT_EQ("1026 0 " + text, lines().back()) << row.label;
        set_read_only(output, 0);
    }
}

// A job that succeeds puts its output in the old one's place in one step:
// the name holds the new content, a second hard link to the old file keeps
// the old content, and nothing else is left in the folder.
TEST_F(operations_test, a_job_that_succeeds_replaces_the_old_output_and_leaves_nothing_beside_it)
{
    for (int mode : {MODE_APPLY, MODE_CREATE}) {
        TearDown();
        SetUp();
        make_world();
        const int apply = mode == MODE_APPLY;
        const char *output = apply ? "p/fix.smc" : "m/game.ips";
        put(output, from_text("old output"));
        ASSERT_TRUE(make_folder(at("k")));
        ASSERT_TRUE(make_hard_link(at(output), at("k/link")));
        std::vector<std::string> expected = list_tree(folder);

        EXPECT_EQ(1u, run(mode, at(apply ? "p/fix.ips" : "m/orig.smc"),
                          at(apply ? "r/game.smc" : "m/game.smc")))
            << output;
        EXPECT_EQ(to_hex(apply ? from_text(MODIFIED) : from_hex(PATCH_HEX)),
                  to_hex(content_of(output)));
        EXPECT_EQ(to_hex(from_text("old output")), to_hex(content_of("k/link")));
        EXPECT_EQ(expected, list_tree(folder)) << output;
        EXPECT_EQ("1026 1 " + text_with(apply ? TEXT_PATCHED_SUCCESSFULLY : TEXT_IPS_FILE_CREATED,
                                        at(output)),
                  lines().back());
    }
}

} // namespace

namespace {

// The temporary files a job makes: "tavXXXX.tmp" on Windows, ".tavrix-"
// and six letters natively.
bool is_temporary_name(const std::string &path)
{
    const size_t separator = path.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    // GetTempFileNameA writes up to four hexadecimal digits (Wine's fewer
    // when the number is small).
    return name.compare(0, 8, ".tavrix-") == 0 ||
           (name.size() >= 8 && name.size() <= 11 && name.compare(0, 3, "tav") == 0 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0);
}

std::vector<std::string> temporary_files_in(const std::string &folder)
{
    std::vector<std::string> found;
    for (const std::string &name : list_tree(folder))
        if (is_temporary_name(name))
            found.push_back(name);
    return found;
}

// Makes the folder "d/ddd.../ddd" below the test's folder whose full path
// is exactly length bytes long; its path.
std::string make_deep_folder(const std::string &base, size_t length)
{
    std::string deep = path_in(base, "d");
    EXPECT_TRUE(make_folder(deep));
    while (deep.size() < length) {
        const size_t room = length - deep.size() - 1;
        deep += PLATFORM_PATH_SEPARATOR + std::string(room < 60 ? room : 60, 'd');
        EXPECT_TRUE(make_folder(deep)) << deep.size();
    }
    EXPECT_EQ(length, deep.size());
    return deep;
}

// No output is ever written in place, however long its folder: where no
// temporary name fits beside it within MAX_PATH (a folder of 247 bytes or
// more on Windows), it goes to the nearest ancestor folder that has room.
// A job that fails leaves the old output, a second hard link to it and no
// temporary file anywhere; one that succeeds leaves the new output beside
// the link's old content and nothing else. While the job runs, its
// temporary file lies in the output's folder, or (Windows, from 247 bytes)
// in the folder above (natively the named temporary file, where the file
// system makes no unnamed one).
TEST_F(operations_test, a_long_folder_is_never_written_in_place)
{
    const named_temporary_files named;
    const bytes old_output = from_text("OLD");
    const struct {
        size_t length; // of the output's folder
        int mode;
        int fails;
    } rows[] = {
        {246, MODE_APPLY, 1}, {246, MODE_CREATE, 0}, {247, MODE_APPLY, 1},
        {247, MODE_APPLY, 0}, {247, MODE_CREATE, 1}, {247, MODE_CREATE, 0},
        {252, MODE_APPLY, 1}, {252, MODE_CREATE, 0}, {252, MODE_CREATE, 1},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        make_world();
        const std::string label = std::to_string(row.length) +
                                  (row.mode == MODE_APPLY ? " apply" : " create") +
                                  (row.fails ? " failing" : "");
        const int apply = row.mode == MODE_APPLY;
        const std::string deep = make_deep_folder(folder, row.length);
        const std::string first =
            apply ? path_in(deep, "f.ips") : at(row.fails ? "m/big.bin" : "m/orig.smc");
        const std::string second = apply ? at("r/game.smc") : path_in(deep, "g.smc");
        const std::string output = path_in(deep, apply ? "f.smc" : "g.ips");
        if (apply) {
            ASSERT_TRUE(write_whole_file(first, from_hex(row.fails ? "50 41 54 43 48 000002 0001 78"
                                                                  : PATCH_HEX)));
        } else if (row.fails) {
            // Equal up to 0x1000000, then a difference no patch can reach.
            ASSERT_TRUE(make_sparse_file(first, 0x1000001));
            ASSERT_TRUE(make_sparse_file(second, 0x1000001));
            ASSERT_TRUE(write_file_at(second, 0x1000000, from_text("x")));
        } else {
            ASSERT_TRUE(write_whole_file(second, from_text(MODIFIED)));
        }
        ASSERT_TRUE(write_whole_file(output, old_output)) << label;
        ASSERT_TRUE(make_hard_link(output, at("link"))) << label;
        std::vector<std::string> during;
        recording_front_end_on_progress(front, 100, [&] { during = temporary_files_in(folder); });
        const std::vector<std::string> before = snapshot_by_size();

        EXPECT_EQ(row.fails ? 0u : 1u, run(row.mode, first, second)) << label;

        EXPECT_EQ(to_hex(old_output), to_hex(content_of("link"))) << label;
        EXPECT_EQ(std::vector<std::string>(), temporary_files_in(folder)) << label;
        if (row.fails) {
            EXPECT_EQ(before, snapshot_by_size()) << label;
            continue;
        }
        bytes written;
        EXPECT_TRUE(read_whole_file(output, &written)) << label;
        EXPECT_EQ(to_hex(apply ? from_text(MODIFIED) : from_hex(PATCH_HEX)), to_hex(written))
            << label;
        ASSERT_EQ(1u, during.size()) << label;
        const std::string expected_folder =
            PLATFORM_PATH_SEPARATOR == '\\' && row.length >= 247
                ? deep.substr(0, deep.rfind(PLATFORM_PATH_SEPARATOR))
                : deep;
        const std::string temporary = path_in(folder, during[0]);
        EXPECT_EQ(expected_folder, temporary.substr(0, temporary.rfind(PLATFORM_PATH_SEPARATOR)))
            << label;
    }
}

// A name that was free when the job asked is never taken from a file that
// appeared there while the job ran: the job fails with its sentence for a
// file it could not write, leaves the newcomer alone and removes its
// temporary file. Where the user allowed an old file of the name to be
// replaced, whatever has the name at the end is replaced, as always.
TEST_F(operations_test, a_file_that_appears_under_a_free_name_is_never_replaced)
{
    const bytes newcomer = from_text("newcomer");
    const struct {
        int mode;
        int old_output; // an old output, and yes to the overwrite question
        int window;
        uint32_t result;
    } rows[] = {
        {MODE_APPLY, 0, 1, 0},  {MODE_CREATE, 0, 1, 0}, {MODE_APPLY, 1, 1, 1},
        {MODE_CREATE, 1, 1, 1}, {MODE_APPLY, 0, 0, 1},  {MODE_CREATE, 0, 0, 1},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        make_world();
        const int apply = row.mode == MODE_APPLY;
        const std::string label = std::string(apply ? "apply" : "create") + " old output " +
                                  std::to_string(row.old_output) + " window " +
                                  std::to_string(row.window);
        const job_paths job = standard_job(row.mode);
        if (row.old_output) {
            ASSERT_TRUE(write_whole_file(job.output, from_text("old output")));
        }
        // The newcomer takes the name at the engine's last step, just
        // before the commit.
        recording_front_end_on_progress(front, 100, [&] {
            if (row.old_output)
                platform_delete_file(job.output.c_str());
            EXPECT_TRUE(write_whole_file(job.output, newcomer));
        });
        if (!row.window) {
            // Without a window the engine reports to nobody: the newcomer
            // comes before the run, after the checks the caller made.
            ASSERT_TRUE(write_whole_file(job.output, newcomer));
        }

        EXPECT_EQ(row.result, run(row.mode, job.first, job.second, row.window)) << label;

        bytes left;
        EXPECT_TRUE(read_whole_file(job.output, &left)) << label;
        const bytes whole = apply ? from_text(MODIFIED) : from_hex(PATCH_HEX);
        EXPECT_EQ(to_hex(row.result ? whole : newcomer), to_hex(left)) << label;
        EXPECT_EQ(std::vector<std::string>(), temporary_files_in(folder)) << label;
        if (row.window && row.result == 0) {
            EXPECT_EQ("1026 0 " + std::string(text_of(apply ? TEXT_FILE_COULD_NOT_BE_COPIED
                                                            : TEXT_COULD_NOT_CREATE_NEW_FILE)),
                      lines().back())
                << label;
        }
    }
}

// A commit that cannot put the new file in place (a folder took the old
// output's name at the engine's last step) fails the run with its sentence,
// leaves the folder and removes the temporary file, also one that took a
// read-only old patch's attributes (where this process may replace such a
// patch at all; elsewhere the run is refused before it writes).
TEST_F(operations_test, a_commit_that_fails_fails_the_run_and_leaves_no_temporary_file)
{
    const struct {
        int mode;
        int read_only; // the old output's state
    } rows[] = {{MODE_APPLY, 0}, {MODE_CREATE, 0}, {MODE_APPLY, 1}, {MODE_CREATE, 1}};
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        make_world();
        const int mode = row.mode;
        const int apply = mode == MODE_APPLY;
        const job_paths job = standard_job(mode);
        ASSERT_TRUE(write_whole_file(job.output, from_text("old output")));
        if (row.read_only) {
            ASSERT_TRUE(set_read_only(job.output, 1));
        }
        int reached = 0; // the commit was reached
        recording_front_end_on_progress(front, 100, [&] {
            reached = 1;
            set_read_only(job.output, 0);
            EXPECT_TRUE(platform_delete_file(job.output.c_str()));
            EXPECT_TRUE(make_folder(job.output));
        });

        EXPECT_EQ(0u, run(mode, job.first, job.second)) << mode;

        EXPECT_EQ("1026 0 " + std::string(text_of(apply ? TEXT_FILE_COULD_NOT_BE_COPIED
                                                        : TEXT_COULD_NOT_CREATE_NEW_FILE)),
                  lines().back())
            << mode;
        bytes content;
        EXPECT_TRUE(platform_path_exists(job.output.c_str())) << mode;
        if (reached || !row.read_only) {
            EXPECT_FALSE(read_whole_file(job.output, &content)) << mode; // the folder, still
        } else {
            EXPECT_EQ(to_hex(from_text("old output")), to_hex(content_of(apply ? "p/fix.smc"
                                                                              : "m/game.ips")));
        }
        EXPECT_EQ(std::vector<std::string>(), temporary_files_in(folder)) << mode;
    }
}

} // namespace

namespace {

// The engines' named forms, which the operations give a temporary file to
// write: every message names the path shown, never the file written, and a
// patch with no file to write fails where the patch file would be created,
// after the inputs were checked.
TEST_F(operations_test, the_engines_name_the_output_the_user_chose_not_the_file_they_write)
{
    make_world();
    const std::string shown = at("p/fix.smc");
    char text[RESULT_TEXT_SIZE];
    const struct {
        const char *label;
        int apply;
        const char *written; // the file the engine writes, or null
        const char *first;   // apply: the patch; create: the unmodified file
        int result;
        std::string expected;
    } rows[] = {
        {"patched", 1, "r/b.ips", "p/fix.ips", 1, text_with(TEXT_PATCHED_SUCCESSFULLY, shown)},
        {"cannot be opened for writing", 1, "r/none.smc", "p/fix.ips", 0,
         text_with(TEXT_COULD_NOT_OPEN_FOR_WRITING, shown)},
        {"created", 0, "m/new.ips", "m/orig.smc", 1, text_with(TEXT_IPS_FILE_CREATED, shown)},
        {"no file to write", 0, nullptr, "m/orig.smc", 0, text_of(TEXT_COULD_NOT_CREATE_NEW_FILE)},
        {"no file to write, input missing", 0, nullptr, "m/none.smc", 0,
         text_with(TEXT_COULD_NOT_BE_OPENED, at("m/none.smc"))},
    };
    for (const auto &row : rows) {
        text[0] = '\0';
        const std::string written = row.written != nullptr ? at(row.written) : std::string();
        const char *to_write = row.written != nullptr ? written.c_str() : nullptr;
        const int result =
            row.apply ? apply_ips_patch_named(to_write, shown.c_str(), at(row.first).c_str(), text,
                                              nullptr, UM_PROGRESS)
                      : create_ips_patch_named(at(row.first).c_str(), at("m/game.smc").c_str(),
                                               to_write, shown.c_str(), text, nullptr, UM_PROGRESS);
        EXPECT_EQ(row.result, result) << row.label;
        EXPECT_EQ(row.expected, std::string(text)) << row.label;
    }
    EXPECT_FALSE(file_exists(shown));
}

// Ways another program changes an input while the job reads it. Natively
// every way; under Wine the job's open inputs let nobody write their data,
// so there only their write time changes, through an attribute write,
// which no share mode keeps out.
enum input_change { CUT_SHORT, LENGTHENED, REWRITTEN, TOUCHED };

// The inputs' write times are set to the old one first, so that a change is
// seen whatever the clock's grain.
const int64_t OLD_TIME = 1000000000;   // 2001
const int64_t OTHER_TIME = 1100000000; // 2004

void change_input(const std::string &path, input_change change, uint64_t size)
{
    switch (change) {
    case CUT_SHORT:
#ifndef _WIN32
        ASSERT_EQ(0, truncate(path.c_str(), (off_t)(size / 8)));
#endif
        break;
    case LENGTHENED:
        ASSERT_TRUE(write_file_at(path, size, from_text("more")));
        break;
    case REWRITTEN:
        // The patch's first record's byte, or the start of the file to be
        // patched, which is copied by then: the size stays.
        ASSERT_TRUE(write_file_at(path, 10, from_text("z")));
        break;
    case TOUCHED:
        ASSERT_TRUE(set_write_time(path, OTHER_TIME));
        break;
    }
}

// An input that another program changes while the job reads it fails the
// job, which replaces nothing: the file to be patched while it is copied
// (the copy read until the data ended and, cut short or lengthened, a copy
// of another size was committed as a success) and the patch between its
// first read and the commit. The finish text is the step's sentence with
// the changed file named below it (the patch's line alone), no system
// reason is kept for it, and natively the program's line names the file in
// its own words. The old output keeps its bytes and no temporary file is
// left.
TEST_F(operations_test, an_input_that_changes_while_the_job_reads_it_fails_and_replaces_nothing)
{
    const uint64_t target_size = 12u * 1024u * 1024u;
    const struct {
        const char *name;
        const char *changed;  // the input that changes
        input_change change;
        unsigned percent;     // at the first progress of at least this much
        int native_only;
    } rows[] = {
        {"file to be patched cut short", "r/big.smc", CUT_SHORT, 1, 1},
        {"file to be patched lengthened", "r/big.smc", LENGTHENED, 1, 1},
        {"file to be patched rewritten", "r/big.smc", REWRITTEN, 1, 1},
        {"file to be patched touched", "r/big.smc", TOUCHED, 1, 0},
        {"patch rewritten", "p/fix.ips", REWRITTEN, 100, 1},
        {"patch lengthened", "p/fix.ips", LENGTHENED, 100, 1},
        {"patch touched", "p/fix.ips", TOUCHED, 100, 0},
    };
    for (const auto &row : rows) {
#ifdef _WIN32
        if (row.native_only)
            continue;
#endif
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        make_world();
        put("r/big.smc", pattern((size_t)target_size, 61));
        put("p/fix.smc", from_text("old copy"));
        ASSERT_TRUE(set_write_time(at("r/big.smc"), OLD_TIME));
        ASSERT_TRUE(set_write_time(at("p/fix.ips"), OLD_TIME));
        const std::string changed = at(row.changed);
        uint64_t changed_size = 0;
        ASSERT_TRUE(file_size_of(changed, &changed_size));
        int hooked = 0;
        recording_front_end_on_progress(front, row.percent, [&] {
            hooked = 1;
            change_input(changed, row.change, changed_size);
        });
        platform_forget_failure();

        EXPECT_EQ(0u, run(MODE_APPLY, at("p/fix.ips"), at("r/big.smc")));

        EXPECT_EQ(1, hooked);
        const std::string changed_line = text_with(TEXT_INPUT_CHANGED, changed);
        const std::string text = row.changed[0] == 'r'
                                     ? std::string(text_of(TEXT_FILE_COULD_NOT_BE_COPIED)) +
                                           "\n" + changed_line
                                     : changed_line;
        ASSERT_FALSE(lines().empty());
        EXPECT_EQ("1026 0 " + text, lines().back());
        EXPECT_EQ(to_hex(from_text("old copy")), to_hex(content_of("p/fix.smc")));
        EXPECT_EQ(std::vector<std::string>({"a.ips", "bad.ips", "fix.ips", "fix.smc", "noext"}),
                  list_tree(at("p")));
        EXPECT_EQ(std::vector<std::string>(), temporary_files_in(folder));
        char reason[512];
        char failing[PATH_BUFFER_SIZE];
        const job_result &result = recording_front_end_messages(front).back().result;
        EXPECT_EQ(JOB_FAILED, result.outcome);
        EXPECT_EQ(changed, std::string(result.path));
        EXPECT_TRUE(result.failure.noted);
        EXPECT_EQ(changed, std::string(result.failure.path));
#ifdef _WIN32
        EXPECT_FALSE(platform_failure_reason(reason, sizeof reason, failing, sizeof failing));
        EXPECT_EQ(0, result.failure.own_words);
        EXPECT_EQ("", std::string(result.failure.reason));
#else
        EXPECT_EQ(1, result.failure.own_words);
        EXPECT_EQ("an input file changed while it was read; nothing replaced",
                  std::string(result.failure.reason));
        (void)reason;
        (void)failing;
#endif
    }
}


// The finish carries a record that a front end only formats: the outcome,
// the file the result is about (named by the sentence or not), whether the
// input's own content is the cause, what the platform noted, and where a
// create's files differ beyond reach; the sentence is the text the window
// shows.
TEST_F(operations_test, the_finish_record_says_what_happened_and_which_file_it_is_about)
{
    enum setup { NONE, MISSING_PATCH, DAMAGED_PATCH, SAME_CREATE_PATHS, BEYOND_REACH, FIFO_TARGET,
                 DECLINED };
    const struct {
        const char *label;
        int mode;
        setup how;
        job_outcome outcome;
        job_file file;
        const char *path; // below the folder, or "" for none
        int named;        // the sentence names it
        int input_at_fault;
        int noted;        // the platform noted a failure
    } rows[] = {
        {"applied", MODE_APPLY, NONE, JOB_DONE, JOB_FILE_OUTPUT, "p/fix.smc", 1, 0, 0},
        {"created", MODE_CREATE, NONE, JOB_DONE, JOB_FILE_OUTPUT, "m/game.ips", 1, 0, 0},
        {"declined", MODE_APPLY, DECLINED, JOB_DECLINED, JOB_FILE_NONE, "", 0, 0, 0},
        {"missing patch", MODE_APPLY, MISSING_PATCH, JOB_FAILED, JOB_FILE_PATCH, "p/none.ips", 1,
         0, 0},
        {"not an IPS file", MODE_APPLY, NONE, JOB_FAILED, JOB_FILE_PATCH, "p/bad.ips", 1, 1, 0},
        {"damaged patch", MODE_APPLY, DAMAGED_PATCH, JOB_FAILED, JOB_FILE_PATCH, "p/fix.ips", 0, 1,
         0},
        {"same paths", MODE_CREATE, SAME_CREATE_PATHS, JOB_FAILED, JOB_FILE_UNMODIFIED,
         "m/orig.smc", 1, 0, 0},
        {"beyond reach", MODE_CREATE, BEYOND_REACH, JOB_FAILED, JOB_FILE_OUTPUT, "m/game.ips", 0, 0,
         0},
#ifndef _WIN32
        // The copy refuses a FIFO without a reason of the system's; its note
        // still names it, so the record is about the file to be patched.
        {"FIFO to be patched", MODE_APPLY, FIFO_TARGET, JOB_FAILED, JOB_FILE_TO_BE_PATCHED,
         "r/pipe", 0, 0, 1},
#endif
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        make_world();
        const job_paths job = standard_job(row.mode);
        std::string first = job.first, second = job.second;
        if (row.how == MISSING_PATCH)
            first = at("p/none.ips");
        if (std::string(row.label) == "not an IPS file")
            first = at("p/bad.ips");
        if (row.how == DAMAGED_PATCH)
            put("p/fix.ips", from_hex("50 41 54 43 48 000002 0001 78"));
        if (row.how == SAME_CREATE_PATHS)
            second = first;
        if (row.how == BEYOND_REACH) {
            ASSERT_TRUE(make_sparse_file(first, 0x1000001));
            ASSERT_TRUE(make_sparse_file(second, 0x1000001));
            ASSERT_TRUE(write_file_at(second, 0x1000000, from_text("x")));
        }
#ifndef _WIN32
        if (row.how == FIFO_TARGET) {
            ASSERT_EQ(0, mkfifo(at("r/pipe").c_str(), 0644));
            second = at("r/pipe");
        }
#endif
        if (row.how == DECLINED)
            recording_front_end_queue_answer(front, 0);
        platform_forget_failure();

        EXPECT_EQ(row.outcome == JOB_DONE ? 1u : 0u, run(row.mode, first, second)) << row.label;

        const recorded_message &finish = recording_front_end_messages(front).back();
        ASSERT_EQ(UM_FINISH, finish.message) << row.label;
        const job_result &result = finish.result;
        EXPECT_EQ(row.outcome, result.outcome) << row.label;
        EXPECT_EQ(row.file, result.file) << row.label;
        EXPECT_EQ(row.path[0] != '\0' ? at(row.path) : std::string(), std::string(result.path))
            << row.label;
        EXPECT_EQ(row.named, result.sentence_names_file) << row.label;
        EXPECT_EQ(row.input_at_fault, result.input_at_fault) << row.label;
        EXPECT_EQ(row.outcome == JOB_DECLINED ? "null" : std::string(result.sentence), finish.text)
            << row.label;
        EXPECT_EQ(row.how == BEYOND_REACH, result.beyond_reach) << row.label;
        EXPECT_EQ(row.how == BEYOND_REACH ? 0x1000000u : 0u, result.first_beyond) << row.label;
        if (row.noted) {
            EXPECT_TRUE(result.failure.noted) << row.label;
            EXPECT_EQ(second, std::string(result.failure.path)) << row.label;
            EXPECT_EQ("", std::string(result.failure.reason)) << row.label;
        }
        if (row.outcome == JOB_DONE) {
            EXPECT_FALSE(result.failure.noted) << row.label;
        }
    }
}

// The one formatter of a sentence and its reason, as a message box and as a
// native line put them.
TEST(job_result, a_reason_joins_its_sentence_on_the_next_line_or_in_place_of_the_period)
{
    const struct {
        const char *sentence;
        const char *reason; // or null
        reason_placing placing;
        const char *expected;
    } rows[] = {
        {"File could not be copied.", nullptr, REASON_IN_PLACE_OF_PERIOD,
         "File could not be copied."},
        {"File could not be copied.", "Permission denied", REASON_IN_PLACE_OF_PERIOD,
         "File could not be copied: Permission denied"},
        {"No period", "Input/output error", REASON_IN_PLACE_OF_PERIOD,
         "No period: Input/output error"},
        {"", "why", REASON_IN_PLACE_OF_PERIOD, ": why"},
        {"File could not be copied.", "Access is denied.", REASON_ON_NEXT_LINE,
         "File could not be copied.\nAccess is denied."},
        {"File could not be copied.", nullptr, REASON_ON_NEXT_LINE, "File could not be copied."},
    };
    for (const auto &row : rows) {
        char text[64];
        format_with_reason(text, sizeof text, row.sentence, row.reason, row.placing);
        EXPECT_EQ(std::string(row.expected), std::string(text)) << row.sentence;
    }
}
} // namespace
