// The platform's file copy on real files, natively and under Wine: every
// size gives the source's bytes, the caller hears of the copy at least
// every few MiB and once at its end, and a copy the caller stops fails at
// once and leaves no target. Built with the failure counters natively
// (TAVRIX_FAULT_INJECTION), it also runs the copy where the kernel's copy
// is refused, from the start or half-way, as on another file system.
// The apply's copy into the temporary file of a replacement, too: on
// Windows that copy makes the file itself, under a name nothing holds.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/operations/operation_files.h"
#include "tests/support/test_files.h"

#ifdef TAVRIX_FAULT_INJECTION
#include "platform/posix/fault_injection.h"
#endif
#ifdef _WIN32
#include <windows.h>

#include "platform/win32/copy_to_new_name.h"
#include "platform/win32/followed_copy.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const uint64_t MIB = 1024u * 1024u;
// The longest stretch of a copy that the caller may go without hearing of it.
const uint64_t LONGEST_SILENCE = 8u * MIB;

struct progress_record {
    std::vector<uint64_t> copied;
    std::vector<uint64_t> total;
    size_t stop_at; // the call (counted from 0) that answers 0
};

int record_progress(uint64_t copied, uint64_t total, void *context)
{
    progress_record *record = (progress_record *)context;

    record->copied.push_back(copied);
    record->total.push_back(total);
    return record->copied.size() - 1 != record->stop_at;
}

class copy_file_test : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override
    {
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
    }

    void TearDown() override
    {
#ifdef TAVRIX_FAULT_INJECTION
        posix_reset_faults();
#endif
        remove_temp_folder(folder);
    }

    std::string at(const char *name) { return path_in(folder, name); }

    // Copies a file of size bytes, over an older and longer target, and
    // checks the bytes and what the caller was told.
    void check_copy(uint64_t size)
    {
        SCOPED_TRACE("size " + std::to_string(size));
        bytes content = pattern((size_t)size, (uint32_t)size + 1);
        bytes copy;
        progress_record record = {{}, {}, (size_t)-1};

        ASSERT_TRUE(write_whole_file(at("source.bin"), content));
        ASSERT_TRUE(write_whole_file(at("copy.bin"), pattern((size_t)size + 4096, 3)));
        ASSERT_TRUE(platform_copy_file(at("source.bin").c_str(), at("copy.bin").c_str(),
                                       record_progress, &record));
        ASSERT_TRUE(read_whole_file(at("copy.bin"), &copy));
        EXPECT_TRUE(copy == content);

        ASSERT_FALSE(record.copied.empty());
        EXPECT_EQ(record.copied.back(), size);
        EXPECT_EQ(record.total.back(), size);
        for (size_t i = 0; i < record.copied.size(); i++) {
            uint64_t before = i == 0 ? 0 : record.copied[i - 1];
            EXPECT_GE(record.copied[i], before) << "call " << i;
            EXPECT_LE(record.copied[i] - before, LONGEST_SILENCE) << "call " << i;
        }
    }
};

const uint64_t SIZES[] = {0, 1, 65535, 65537, 4 * MIB, 4 * MIB + 1, 19 * MIB + 123};

TEST_F(copy_file_test, gives_the_bytes_and_tells_the_caller_as_it_goes)
{
    for (uint64_t size : SIZES)
        check_copy(size);
}

TEST_F(copy_file_test, copies_without_a_caller_to_tell)
{
    bytes content = pattern(5 * MIB + 7, 9);
    bytes copy;

    ASSERT_TRUE(write_whole_file(at("source.bin"), content));
    ASSERT_TRUE(platform_copy_file(at("source.bin").c_str(), at("copy.bin").c_str(), NULL, NULL));
    ASSERT_TRUE(read_whole_file(at("copy.bin"), &copy));
    EXPECT_TRUE(copy == content);
}

// A 0 answer stops the copy there: no more calls, a failed copy, no target
// (an older file of the target's name goes too, as it was being replaced).
TEST_F(copy_file_test, stops_when_the_caller_says_so)
{
    const size_t stops[] = {0, 1, 2};

    ASSERT_TRUE(write_whole_file(at("source.bin"), pattern(24 * MIB, 5)));
    for (size_t stop_at : stops) {
        SCOPED_TRACE("stopped at call " + std::to_string(stop_at));
        progress_record record = {{}, {}, stop_at};
        ASSERT_TRUE(write_whole_file(at("copy.bin"), pattern(100, 6)));
        EXPECT_FALSE(platform_copy_file(at("source.bin").c_str(), at("copy.bin").c_str(),
                                        record_progress, &record));
        EXPECT_EQ(record.copied.size(), stop_at + 1);
        EXPECT_FALSE(file_exists(at("copy.bin")));
    }
}

// With or without a caller to tell, the copy is the replacement's new
// file, and the output keeps its old bytes until the commit; a copy that
// fails or is stopped leaves nothing once rolled back.
TEST_F(copy_file_test, makes_the_new_file_of_a_replacement)
{
    const struct {
        const char *name;
        int followed;
        size_t stop_at;
        int source_exists;
    } cases[] = {
        {"not followed", 0, (size_t)-1, 1},
        {"followed", 1, (size_t)-1, 1},
        {"followed, stopped", 1, 0, 1},
        {"not followed, no source", 0, (size_t)-1, 0},
        {"followed, no source", 1, (size_t)-1, 0},
    };
    const bytes content = pattern(3 * MIB + 11, 21);
    const bytes old_content = pattern(5000, 22);

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        progress_record record = {{}, {}, c.stop_at};
        platform_replacement output = PLATFORM_REPLACEMENT_EMPTY;
        int expected = c.stop_at == (size_t)-1 && c.source_exists;
        // The replacement keeps the output's name until the commit.
        const std::string output_name = at("copy.bin");
        bytes copy;

        ASSERT_TRUE(write_whole_file(output_name, old_content));
        if (c.source_exists) {
            ASSERT_TRUE(write_whole_file(at("source.bin"), content));
        }
        ASSERT_EQ(platform_begin_copy_replacement(output_name.c_str(), at("source.bin").c_str(),
                                                  PLATFORM_MAY_REPLACE,
                                                  c.followed ? record_progress : NULL, &record,
                                                  &output),
                  expected);
        ASSERT_TRUE(read_whole_file(at("copy.bin"), &copy));
        EXPECT_TRUE(copy == old_content);
        if (expected) {
            // The temporary file may be one whose deletion is pending until
            // the commit, which Windows opens by name for nobody: it is
            // read through the platform, as the engine opens it.
            platform_file file = PLATFORM_NO_FILE;
            uint32_t got = 0;
            ASSERT_TRUE(platform_open_exclusive_update(output.path, &file));
            copy.assign(content.size() + 1, 0);
            EXPECT_TRUE(platform_read(file, copy.data(), (uint32_t)copy.size(), &got));
            platform_close(file);
            copy.resize(got);
            EXPECT_TRUE(copy == content);
            ASSERT_TRUE(platform_commit_replacement(&output));
            ASSERT_TRUE(read_whole_file(at("copy.bin"), &copy));
            EXPECT_TRUE(copy == content);
        } else {
            platform_roll_back_replacement(&output);
        }
        EXPECT_EQ(0, output.input_changed);
        std::vector<std::string> left = {"copy.bin"};
        if (c.source_exists)
            left.push_back("source.bin");
        EXPECT_EQ(list_tree(folder), left);
        platform_delete_file(at("source.bin").c_str());
    }
}

#ifdef _WIN32
// The name's number as GetTempFileNameA spells it.
std::string temporary_name(const std::string &folder, unsigned number)
{
    char name[MAX_PATH + 1];

    return GetTempFileNameA(folder.c_str(), WIN32_TEMPORARY_PREFIX, number, name) != 0 ? name : "";
}

// The copy makes its file under the first free name from its number up;
// files and folders of the names before keep what they hold, the numbers
// go on from FFFF to 1 (0 would have GetTempFileNameA make a file), and a
// copy that fails leaves those names alone too.
TEST_F(copy_file_test, the_apply_copy_takes_the_first_name_nothing_holds)
{
    const struct {
        const char *name;
        unsigned first;
        std::vector<unsigned> held_files;
        unsigned held_folder;
        unsigned expected; // 0: the copy fails (no source)
    } cases[] = {
        {"five files and a folder before", 0x10, {0x10, 0x11, 0x12, 0x13, 0x14}, 0x15, 0x16},
        {"past FFFF", 0xFFFE, {0xFFFE, 0xFFFF, 0x1}, 0x2, 0x3},
        {"a number above 16 bits", 0x10005, {0x5}, 0x6, 0x7},
        {"no source", 0x30, {0x30}, 0x31, 0},
    };
    const bytes content = pattern(2 * MIB + 3, 31);
    const bytes held = from_text("held");

    for (int followed = 0; followed < 2; followed++) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (followed ? ", followed" : ""));
            std::string source = at(c.expected != 0 ? "source.bin" : "absent.bin");
            progress_record record = {{}, {}, (size_t)-1};
            char path[MAX_PATH + 1] = "unset";
            bytes copy;

            ASSERT_TRUE(write_whole_file(at("source.bin"), content));
            for (unsigned number : c.held_files)
                ASSERT_TRUE(write_whole_file(temporary_name(folder, number), held));
            ASSERT_TRUE(make_folder(temporary_name(folder, c.held_folder)));

            int input_changed = -1;
            int ok = win32_copy_to_new_name(folder.c_str(), source.c_str(), c.first,
                                            followed ? record_progress : NULL, &record, path,
                                            &input_changed);
            EXPECT_EQ(0, input_changed);
            EXPECT_EQ(ok, c.expected != 0);
            if (ok) {
                EXPECT_EQ(std::string(path), temporary_name(folder, c.expected));
                ASSERT_TRUE(read_whole_file(path, &copy));
                EXPECT_TRUE(copy == content);
                EXPECT_TRUE(platform_delete_file(path));
            } else if (path[0] != '\0') {
                EXPECT_FALSE(file_exists(path));
            }
            for (unsigned number : c.held_files) {
                ASSERT_TRUE(read_whole_file(temporary_name(folder, number), &copy));
                EXPECT_TRUE(copy == held);
                EXPECT_TRUE(platform_delete_file(temporary_name(folder, number).c_str()));
            }
            EXPECT_TRUE(RemoveDirectoryA(temporary_name(folder, c.held_folder).c_str()));
            EXPECT_EQ(list_tree(folder), std::vector<std::string>{"source.bin"});
        }
    }
}
#endif

#ifdef TAVRIX_FAULT_INJECTION
// Where the kernel refuses its copy, at once or after a first step, reads
// and writes go on from there with the same result and the same telling.
TEST_F(copy_file_test, goes_on_with_reads_and_writes_where_the_kernel_refuses)
{
    const uint32_t refused_from[] = {0, 1, 3};

    for (uint32_t n : refused_from) {
        SCOPED_TRACE("refused from call " + std::to_string(n));
        for (uint64_t size : SIZES) {
            posix_refuse_copy_range_from(n);
            check_copy(size);
        }
        /* Without a caller to tell, the kernel is asked for all at once. */
        bytes content = pattern(9 * MIB + 5, n);
        bytes copy;
        ASSERT_TRUE(write_whole_file(at("source.bin"), content));
        posix_refuse_copy_range_from(n);
        ASSERT_TRUE(
            platform_copy_file(at("source.bin").c_str(), at("copy.bin").c_str(), NULL, NULL));
        ASSERT_TRUE(read_whole_file(at("copy.bin"), &copy));
        EXPECT_TRUE(copy == content);
    }
}
#endif

// How another program changes a source while it is copied. Natively every
// way; under Wine the open source of the followed copy lets nobody write
// its data, so there only its write time changes, through an attribute
// write, which no share mode keeps out.
enum source_change { SHRINKS, GROWS, REWRITTEN, TOUCHED };

const struct {
    const char *name;
    source_change change;
    int native_only;
} SOURCE_CHANGES[] = {
    {"cut short", SHRINKS, 1},
    {"lengthened", GROWS, 1},
    {"rewritten in place, same size", REWRITTEN, 1},
    {"only its write time changed", TOUCHED, 0},
};

// Write times of the sources: each is set to the old one first, so that a
// change is seen whatever the clock's grain.
const int64_t OLD_TIME = 1000000000;   // 2001
const int64_t OTHER_TIME = 1100000000; // 2004

// Holds the changes the copy must notice: 12 MiB, several calls of the
// caller apart (every 4 MiB natively, every 1 MiB under Wine).
const size_t CHANGING_SIZE = 12 * MIB;

void change_source(const std::string &path, source_change change)
{
    switch (change) {
    case SHRINKS:
#ifndef _WIN32
        ASSERT_EQ(0, truncate(path.c_str(), (off_t)MIB));
#endif
        break;
    case GROWS:
        ASSERT_TRUE(write_file_at(path, CHANGING_SIZE, pattern(MIB, 41)));
        break;
    case REWRITTEN:
        ASSERT_TRUE(write_file_at(path, 0, pattern(4096, 42)));
        break;
    case TOUCHED:
        ASSERT_TRUE(set_write_time(path, OTHER_TIME));
        break;
    }
}

// Changes the source at the caller's first call in the middle of the copy,
// after some of its data is copied: a moment that is certain.
struct midway_change {
    std::string source;
    source_change change;
    int changed;
};

int change_midway(uint64_t copied, uint64_t total, void *context)
{
    midway_change *midway = (midway_change *)context;

    if (!midway->changed && copied > 0 && copied < total) {
        midway->changed = 1;
        change_source(midway->source, midway->change);
    }
    return 1;
}

// A source that changes while it is copied fails the copy: the copy reads
// until the data ends, so without a look at what the source was at the
// start it would be cut short, lengthened or a mixture of two versions.
// No target is left (an older file of the target's name was being replaced
// and goes too), and the apply's copy into a replacement says that its
// input changed, leaving the output's old file as it was.
TEST_F(copy_file_test, a_source_that_changes_while_it_is_copied_fails_the_copy)
{
    const bytes old_content = pattern(5000, 22);

    for (const auto &c : SOURCE_CHANGES) {
#ifdef _WIN32
        if (c.native_only)
            continue;
#endif
        for (int replacing = 0; replacing < 2; replacing++) {
            SCOPED_TRACE(std::string(c.name) + (replacing ? ", into a replacement" : ""));
            midway_change midway = {at("source.bin"), c.change, 0};
            platform_replacement output = PLATFORM_REPLACEMENT_EMPTY;
            bytes kept;

            ASSERT_TRUE(write_whole_file(at("source.bin"), pattern(CHANGING_SIZE, 40)));
            ASSERT_TRUE(set_write_time(at("source.bin"), OLD_TIME));
            ASSERT_TRUE(write_whole_file(at("copy.bin"), old_content));
            if (replacing) {
                EXPECT_FALSE(platform_begin_copy_replacement(
                    at("copy.bin").c_str(), at("source.bin").c_str(), PLATFORM_MAY_REPLACE,
                    change_midway, &midway, &output));
                EXPECT_EQ(1, output.input_changed);
                platform_roll_back_replacement(&output);
                ASSERT_TRUE(read_whole_file(at("copy.bin"), &kept));
                EXPECT_TRUE(kept == old_content);
            } else {
                EXPECT_FALSE(platform_copy_file(at("source.bin").c_str(), at("copy.bin").c_str(),
                                                change_midway, &midway));
                EXPECT_FALSE(file_exists(at("copy.bin")));
            }
            EXPECT_EQ(1, midway.changed);
            std::vector<std::string> left = {"source.bin"};
            if (replacing)
                left.insert(left.begin(), "copy.bin");
            EXPECT_EQ(list_tree(folder), left);
            platform_delete_file(at("copy.bin").c_str());
        }
    }
}

#ifdef _WIN32
// What the free-name hook does: takes the first free name with a file of
// its own, or changes the source, once.
struct name_hook {
    std::vector<std::string> names; // every name the copy found free
    std::string source;             // to change, or ""
    source_change change;
    int take_first;
};

void on_free_name(const char *path, void *context)
{
    name_hook *hook = (name_hook *)context;

    hook->names.push_back(path);
    if (hook->names.size() != 1)
        return;
    if (hook->take_first)
        write_whole_file(path, from_text("taken"));
    if (!hook->source.empty() && hook->change == SHRINKS)
        write_whole_file(hook->source, pattern(MIB, 43));
    else if (!hook->source.empty())
        change_source(hook->source, hook->change);
}

// A name that another program takes between the copy's look and its
// CREATE_NEW is left to it: the copy goes on to the next name, and the
// file that took the name keeps its bytes. Followed or not.
TEST_F(copy_file_test, the_apply_copy_leaves_a_name_taken_after_its_look)
{
    const bytes content = pattern(2 * MIB + 3, 51);

    ASSERT_TRUE(write_whole_file(at("source.bin"), content));
    for (int followed = 0; followed < 2; followed++) {
        SCOPED_TRACE(followed ? "followed" : "not followed");
        name_hook hook = {{}, "", TOUCHED, 1};
        progress_record record = {{}, {}, (size_t)-1};
        char path[MAX_PATH + 1] = "unset";
        int input_changed = -1;
        bytes copy;

        win32_set_free_name_hook(on_free_name, &hook);
        int ok = win32_copy_to_new_name(folder.c_str(), at("source.bin").c_str(), 0x40,
                                        followed ? record_progress : NULL, &record, path,
                                        &input_changed);
        win32_set_free_name_hook(NULL, NULL);

        ASSERT_TRUE(ok);
        EXPECT_EQ(0, input_changed);
        ASSERT_EQ(2u, hook.names.size());
        EXPECT_EQ(temporary_name(folder, 0x40), hook.names[0]);
        EXPECT_EQ(temporary_name(folder, 0x41), std::string(path));
        ASSERT_TRUE(read_whole_file(hook.names[0], &copy));
        EXPECT_EQ(to_hex(from_text("taken")), to_hex(copy));
        ASSERT_TRUE(read_whole_file(path, &copy));
        EXPECT_TRUE(copy == content);
        EXPECT_TRUE(platform_delete_file(path));
        EXPECT_TRUE(platform_delete_file(hook.names[0].c_str()));
        EXPECT_EQ(list_tree(folder), std::vector<std::string>{"source.bin"});
    }
}

// CopyFileA reads its source itself: the source's stamp is taken before the
// first name is looked at and compared once CopyFileA is done, so a source
// cut short or touched in between fails the copy, which leaves no file.
TEST_F(copy_file_test, the_apply_system_copy_fails_when_its_source_changed)
{
    const source_change changes[] = {SHRINKS, TOUCHED};

    for (source_change change : changes) {
        SCOPED_TRACE(change == SHRINKS ? "cut short" : "touched");
        name_hook hook = {{}, at("source.bin"), change, 0};
        char path[MAX_PATH + 1] = "unset";
        int input_changed = -1;

        ASSERT_TRUE(write_whole_file(at("source.bin"), pattern(3 * MIB, 52)));
        ASSERT_TRUE(set_write_time(at("source.bin"), OLD_TIME));
        win32_set_free_name_hook(on_free_name, &hook);
        int ok = win32_copy_to_new_name(folder.c_str(), at("source.bin").c_str(), 0x50, NULL,
                                        NULL, path, &input_changed);
        const DWORD error = GetLastError();
        win32_set_free_name_hook(NULL, NULL);

        EXPECT_FALSE(ok);
        EXPECT_EQ(1, input_changed);
        EXPECT_EQ(WIN32_ERROR_INPUT_CHANGED, error);
        if (path[0] != '\0')
            platform_delete_file(path);
        EXPECT_EQ(list_tree(folder), std::vector<std::string>{"source.bin"});
    }
}
#endif

#ifdef TAVRIX_FAULT_INJECTION
// Where the kernel's copy answers 0 before the end, at once or after some
// steps, reads and writes copy the rest: the same bytes, the same telling.
TEST_F(copy_file_test, goes_on_with_reads_and_writes_where_the_kernel_copy_ends_early)
{
    const uint32_t ended_from[] = {0, 1, 3};

    for (uint32_t n : ended_from) {
        SCOPED_TRACE("0 from call " + std::to_string(n));
        for (uint64_t size : SIZES) {
            posix_end_copy_range_from(n);
            check_copy(size);
        }
        bytes content = pattern(9 * MIB + 5, n + 7);
        bytes copy;
        ASSERT_TRUE(write_whole_file(at("source.bin"), content));
        posix_end_copy_range_from(n);
        ASSERT_TRUE(
            platform_copy_file(at("source.bin").c_str(), at("copy.bin").c_str(), NULL, NULL));
        ASSERT_TRUE(read_whole_file(at("copy.bin"), &copy));
        EXPECT_TRUE(copy == content);
    }
}
#endif

} // namespace
