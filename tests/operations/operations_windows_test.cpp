// The operations on the real Windows file system (under Wine): names that
// differ only in letter case reach the same file, and the read-only
// attribute keeps the system from writing or deleting a file.
#include "tests/operations/operations_fixture.h"

#include <windows.h>

#include "platform/failure_reason.h"
#include "platform/win32/copy_to_new_name.h"

namespace {

// A case-changed spelling of an input is the same path in every check: the
// same text, naming the path that equal strings would name.
TEST_F(operations_test, an_input_spelled_in_other_letter_case_is_the_same_path)
{
    make_world();
    put("m/game.ips", from_hex(PATCH_HEX));
    put("p/fix.smc", from_text(ORIGINAL));
    const struct {
        int mode;
        const char *first;
        const char *second;
        const char *named;
    } rows[] = {
        // create: the unmodified file is the patch file to be written
        {MODE_CREATE, "m/GAME.ips", "m/game.smc", "m/GAME.ips"},
        {MODE_CREATE, "m/orig.smc", "M/ORIG.SMC", "m/orig.smc"},
        // create: the modified file is the patch file to be written
        {MODE_CREATE, "m/orig.smc", "m/Game.IPS", "m/Game.IPS"},
        // apply: the patch is given twice, or is where the copy would go
        {MODE_APPLY, "p/fix.ips", "P/FIX.IPS", "p/fix.ips"},
        {MODE_APPLY, "p/FIX.ips", "r/b.IPS", "p/FIX.ips"},
        // apply: the file to be patched is where its copy would go
        {MODE_APPLY, "p/fix.ips", "p/FIX.smc", "p/FIX.smc"},
    };
    const std::vector<std::string> before = snapshot();
    for (const auto &row : rows) {
        recording_front_end_clear(front);
        EXPECT_EQ(0u, run(row.mode, at(row.first), at(row.second)))
            << row.first << " " << row.second;
        EXPECT_EQ(refused(text_with(TEXT_PATHS_ARE_THE_SAME, at(row.named))), lines())
            << row.first << " " << row.second;
        EXPECT_EQ(before, snapshot()) << row.first << " " << row.second;
    }
}

// 1 when this process may open a read-only file for writing, as a process
// of a privileged user can under Wine.
int read_only_files_are_writable(const std::string &probe)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    int writable = 0;

    if (write_whole_file(probe, from_text("probe")) && set_read_only(probe, 1)) {
        file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        writable = file != INVALID_HANDLE_VALUE;
    }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    set_read_only(probe, 0);
    DeleteFileA(probe.c_str());
    return writable;
}

// Creating over a read-only patch file: once overwriting is allowed its
// attributes are left alone. The system then refuses to write it, and the
// clean-up cannot delete it either, so it stays as it was; where the system
// lets this process write it anyway, the engine writes it. Wine lets a
// process of root open a read-only file for writing (it holds the attribute
// only against deletion), so there the refusal comes from a reader of the
// old patch that lets others read and delete it but not write it.
TEST_F(operations_test, create_over_a_read_only_patch_file_leaves_its_attributes_alone)
{
    make_world();
    const int writable = read_only_files_are_writable(at("probe"));
    put("m/game.ips", from_text("old patch"));
    ASSERT_TRUE(set_read_only(at("m/game.ips"), 1));

    HANDLE reader = INVALID_HANDLE_VALUE;
    if (writable) {
        reader = CreateFileA(at("m/game.ips").c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, reader);
    }
    uint32_t result = run(MODE_CREATE, at("m/orig.smc"), at("m/game.smc"));
    if (reader != INVALID_HANDLE_VALUE)
        CloseHandle(reader);
    EXPECT_EQ(0u, result);
    EXPECT_EQ(4u, lines().size()); // start, both questions, finish
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(std::string("1026 0 ") + text_of(TEXT_COULD_NOT_CREATE_NEW_FILE), lines().back());
    EXPECT_TRUE(is_read_only(at("m/game.ips")));
    EXPECT_EQ(to_hex(from_text("old patch")), to_hex(content_of("m/game.ips")));

    if (writable) {
        recording_front_end_clear(front);
        EXPECT_EQ(1u, run(MODE_CREATE, at("m/orig.smc"), at("m/game.smc")));
        EXPECT_EQ(4u, lines().size());
        EXPECT_TRUE(is_read_only(at("m/game.ips")));
        EXPECT_EQ(to_hex(from_hex(PATCH_HEX)), to_hex(content_of("m/game.ips")));
    } else {
        printf("read-only files refuse this process's writes: the written case needs a "
               "process that may write them\n");
    }
}

// tav*.tmp files below folder.
std::vector<std::string> temporary_files_below(const std::string &folder)
{
    std::vector<std::string> found;
    for (const std::string &name : list_tree(folder)) {
        const size_t separator = name.find_last_of('\\');
        const std::string leaf = separator == std::string::npos ? name : name.substr(separator + 1);
        if (leaf.size() >= 8 && leaf.size() <= 11 && leaf.compare(0, 3, "tav") == 0 &&
            leaf.compare(leaf.size() - 4, 4, ".tmp") == 0)
            found.push_back(name);
    }
    return found;
}

// A commit whose move fails puts a read-only old copy back as it was: the
// copy's read-only state is cleared just before the move, and set again
// when another program, which holds the old copy without letting it be
// deleted, makes the move fail. The run fails and removes its temporary
// file.
TEST_F(operations_test, a_failed_move_leaves_a_read_only_old_copy_read_only)
{
    make_world();
    put("p/fix.smc", from_text("old copy"));
    ASSERT_TRUE(set_read_only(at("p/fix.smc"), 1));
    HANDLE holder = INVALID_HANDLE_VALUE;
    recording_front_end_on_progress(front, 100, [&] {
        holder = CreateFileA(at("p/fix.smc").c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    });

    const uint32_t result = run(MODE_APPLY, at("p/fix.ips"), at("r/game.smc"));
    if (holder != INVALID_HANDLE_VALUE)
        CloseHandle(holder);

    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    EXPECT_EQ(0u, result);
    EXPECT_EQ("1026 0 " + std::string(text_of(TEXT_FILE_COULD_NOT_BE_COPIED)), lines().back());
    EXPECT_TRUE(is_read_only(at("p/fix.smc")));
    EXPECT_EQ(to_hex(from_text("old copy")), to_hex(content_of("p/fix.smc")));
    EXPECT_EQ(std::vector<std::string>(), temporary_files_below(folder));
    set_read_only(at("p/fix.smc"), 0);
}

// A drive-relative output ("C:fix.smc" while the current drive is another)
// lies in that drive's current folder, and so does its temporary file: the
// move to the output's name stays on one drive.
TEST_F(operations_test, a_drive_relative_output_is_written_on_its_own_drive)
{
    make_world();
    ASSERT_EQ("C:\\", folder.substr(0, 3));
    char previous[MAX_PATH + 1];
    ASSERT_NE(0u, GetCurrentDirectoryA(sizeof previous, previous));
    SetEnvironmentVariableA("=C:", at("p").c_str());
    // Under Wine Z:\proc, a folder where no file can be made: a temporary
    // file made in the current drive's folder could not even begin.
    if (!SetCurrentDirectoryA("Z:\\proc"))
        GTEST_SKIP() << "no second drive Z:";
    // Where "C:" leads now, as the system takes it.
    char patch[MAX_PATH + 1];
    char copy[MAX_PATH + 1];
    ASSERT_NE(0u, GetFullPathNameA("C:tvxfix.ips", sizeof patch, patch, NULL));
    ASSERT_NE(0u, GetFullPathNameA("C:tvxfix.smc", sizeof copy, copy, NULL));
    ASSERT_TRUE(write_whole_file(patch, from_hex(PATCH_HEX)));

    const uint32_t result = run(MODE_APPLY, "C:tvxfix.ips", at("r/game.smc"));
    SetCurrentDirectoryA(previous);
    SetEnvironmentVariableA("=C:", NULL);
    bytes written;
    const int read = read_whole_file(copy, &written);
    DeleteFileA(patch);
    DeleteFileA(copy);

    EXPECT_EQ(1u, result) << lines().back();
    EXPECT_TRUE(read) << copy;
    EXPECT_EQ(to_hex(from_text(MODIFIED)), to_hex(written));
    EXPECT_EQ(std::vector<std::string>(), temporary_files_below(folder));
}

// Write times in whole seconds since 1970, set on the inputs first.
const int64_t OLD_TIME = 1000000000;   // 2001
const int64_t OTHER_TIME = 1100000000; // 2004

// What the copy's free-name hook does to the file to be patched, once: the
// moment after the copy took its source's stamp and before CopyFileA reads
// it, which a job without a window (a batch run) has no other moment for.
struct changing_source {
    std::string path;
    int cut_short; // else only its write time changes
    int calls;
};

void change_source_once(const char *name, void *context)
{
    changing_source *source = (changing_source *)context;

    (void)name;
    if (source->calls++ == 0) {
        if (source->cut_short)
            write_whole_file(source->path, pattern(1000, 71));
        else
            set_write_time(source->path, OTHER_TIME);
    }
}

// A batch run whose file to be patched changes while the system's copy
// reads it fails and replaces nothing: the old copy keeps its bytes, no
// temporary file is left, and no system reason is kept for it.
TEST_F(operations_test, a_batch_apply_whose_file_to_be_patched_changes_replaces_nothing)
{
    for (int cut_short = 0; cut_short < 2; cut_short++) {
        SCOPED_TRACE(cut_short ? "cut short" : "touched");
        TearDown();
        SetUp();
        make_world();
        put("r/big.smc", pattern(3 * 1024 * 1024, 72));
        ASSERT_TRUE(set_write_time(at("r/big.smc"), OLD_TIME));
        put("p/fix.smc", from_text("old copy"));
        changing_source source = {at("r/big.smc"), cut_short, 0};
        win32_set_free_name_hook(change_source_once, &source);
        platform_forget_failure();

        const uint32_t result = run(MODE_APPLY, at("p/fix.ips"), at("r/big.smc"), 0);
        win32_set_free_name_hook(NULL, NULL);

        EXPECT_EQ(0u, result);
        EXPECT_EQ(1, source.calls);
        EXPECT_EQ(to_hex(from_text("old copy")), to_hex(content_of("p/fix.smc")));
        EXPECT_EQ(std::vector<std::string>(), temporary_files_below(folder));
        char reason[512];
        char failing[MAX_PATH + 1];
        EXPECT_FALSE(platform_failure_reason(reason, sizeof reason, failing, sizeof failing));
    }
}

// The copy keeps the last-write time of the file to be patched, as
// CopyFileA's does, with a window (the copy that tells its progress) and
// without: after a patch that changes nothing, the output's time is the
// input's.
TEST_F(operations_test, an_apply_that_changes_nothing_keeps_the_write_time)
{
    for (int window = 0; window < 2; window++) {
        SCOPED_TRACE(window ? "window" : "batch");
        TearDown();
        SetUp();
        make_world();
        put("p/empty.ips", from_text("PATCHEOF"));
        // Large enough for the window's copy to tell its progress.
        put("r/big.smc", pattern(3 * 1024 * 1024, 73));
        ASSERT_TRUE(set_write_time(at("r/big.smc"), OLD_TIME));

        EXPECT_EQ(1u, run(MODE_APPLY, at("p/empty.ips"), at("r/big.smc"), window));

        int64_t written = 0;
        ASSERT_TRUE(write_time_of(at("p/empty.smc"), &written));
        EXPECT_EQ(OLD_TIME, written);
        EXPECT_TRUE(content_of("p/empty.smc") == content_of("r/big.smc"));
    }
}

// progress for the replacement's followed copy: always on.
int go_on_copying(uint64_t copied, uint64_t total, void *context)
{
    (void)copied, (void)total, (void)context;
    return 1;
}

enum temporary_kind { MADE_EMPTY, COPIED, COPIED_FOLLOWED };

const struct {
    const char *name;
    temporary_kind kind;
} TEMPORARY_KINDS[] = {
    {"a create's empty file", MADE_EMPTY},
    {"an apply's copy", COPIED},
    {"an apply's followed copy", COPIED_FOLLOWED},
};

int begin_temporary(temporary_kind kind, const std::string &output, const std::string &from,
                    int consent, platform_replacement *replacement)
{
    if (kind == MADE_EMPTY)
        return platform_begin_replacement(output.c_str(), PLATFORM_NEW_ATTRIBUTES, consent,
                                          replacement);
    return platform_begin_copy_replacement(output.c_str(), from.c_str(), consent,
                                           kind == COPIED_FOLLOWED ? go_on_copying : NULL, NULL,
                                           replacement);
}

// Every temporary file is one the system deletes when the process's
// handles go, as they go when it is killed: the replacement holds its one
// handle, and closing that handle, as the system does for a killed
// process, leaves no file. Meanwhile the file calls given its name reach
// it, as the engine and the apply use them.
TEST_F(operations_test, a_temporary_file_goes_with_the_process_handles)
{
    make_world();
    put("p/old.smc", from_text("old copy"));
    for (const auto &kind : TEMPORARY_KINDS) {
        SCOPED_TRACE(kind.name);
        platform_replacement output = PLATFORM_REPLACEMENT_EMPTY;

        ASSERT_TRUE(begin_temporary(kind.kind, at("p/old.smc"), at("r/game.smc"),
                                    PLATFORM_MAY_REPLACE, &output));
        const std::string temporary = output.path;
        EXPECT_EQ(1u, temporary_files_below(folder).size());
        HANDLE held = (HANDLE)win32_held_temporary(output.path);
        ASSERT_NE(INVALID_HANDLE_VALUE, held) << "no delete disposition on " << temporary;

        platform_file file = PLATFORM_NO_FILE;
        uint32_t done = 0;
        ASSERT_TRUE(platform_open_exclusive_update(output.path, &file));
        EXPECT_TRUE(platform_write(file, "written", 7, &done));
        platform_close(file);
        EXPECT_TRUE(platform_set_normal_attributes(output.path));

        // What the system does for a killed process.
        EXPECT_EQ(held, (HANDLE)win32_release_temporary(output.path));
        CloseHandle(held);
        EXPECT_EQ(std::vector<std::string>(), temporary_files_below(folder));
        EXPECT_EQ(to_hex(from_text("old copy")), to_hex(content_of("p/old.smc")));
        output.path[0] = '\0';
    }
}

// The commit of a held temporary file, onto each kind of name: a free one
// (a second link), an old file or a read-only old copy (a rename, which
// keeps the copy read-only until it is replaced) and a name that a file
// took while the job ran without consent to replace one (refused: the
// newcomer keeps its bytes). The output then holds what was written
// through the name, or the failure leaves the temporary file for the roll
// back; nothing is left beside the output afterwards.
TEST_F(operations_test, a_held_temporary_file_takes_its_place_by_its_handle)
{
    const struct {
        const char *name;
        const char *old_content; // null: the name is free at the start
        int read_only;
        int consent;
        int taken_meanwhile;
        int committed;
    } cases[] = {
        {"a free name", NULL, 0, PLATFORM_NAME_WAS_FREE, 0, 1},
        {"an old file", "old copy", 0, PLATFORM_MAY_REPLACE, 0, 1},
        {"a read-only old copy", "old copy", 1, PLATFORM_MAY_REPLACE, 0, 1},
        {"a free name taken meanwhile", NULL, 0, PLATFORM_NAME_WAS_FREE, 1, 0},
        {"a free name taken meanwhile, with consent", NULL, 0, PLATFORM_MAY_REPLACE, 1, 1},
    };
    make_world();
    for (const auto &kind : TEMPORARY_KINDS) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            const std::string output_name = at("p/out.smc");
            platform_replacement output = PLATFORM_REPLACEMENT_EMPTY;
            platform_file file = PLATFORM_NO_FILE;
            uint32_t done = 0;

            if (c.old_content != NULL) {
                put("p/out.smc", from_text(c.old_content));
                ASSERT_TRUE(set_read_only(output_name, c.read_only));
            }
            ASSERT_TRUE(
                begin_temporary(kind.kind, output_name, at("r/game.smc"), c.consent, &output));
            ASSERT_NE(INVALID_HANDLE_VALUE, (HANDLE)win32_held_temporary(output.path));
            if (kind.kind == MADE_EMPTY)
                ASSERT_TRUE(platform_create_exclusive(output.path, &file));
            else
                ASSERT_TRUE(platform_open_exclusive_update(output.path, &file));
            EXPECT_TRUE(platform_write(file, "new", 3, &done));
            EXPECT_TRUE(platform_set_end(file));
            platform_close(file);
            if (c.taken_meanwhile)
                put("p/out.smc", from_text("newcomer"));
            if (c.read_only) {
                EXPECT_TRUE(is_read_only(output_name));
            }

            EXPECT_EQ(c.committed, platform_commit_replacement(&output));
            EXPECT_EQ(!c.committed, output.appeared);
            if (!c.committed)
                platform_roll_back_replacement(&output);

            EXPECT_EQ(to_hex(from_text(c.committed ? "new" : "newcomer")),
                      to_hex(content_of("p/out.smc")));
            EXPECT_FALSE(is_read_only(output_name));
            EXPECT_EQ(std::vector<std::string>(), temporary_files_below(folder));
            EXPECT_EQ(INVALID_HANDLE_VALUE, (HANDLE)win32_held_temporary(output.path));
            set_read_only(output_name, 0);
            DeleteFileA(output_name.c_str());
        }
    }
}

} // namespace
