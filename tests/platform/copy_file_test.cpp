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
            ASSERT_TRUE(read_whole_file(output.path, &copy));
            EXPECT_TRUE(copy == content);
            ASSERT_TRUE(platform_commit_replacement(&output));
            ASSERT_TRUE(read_whole_file(at("copy.bin"), &copy));
            EXPECT_TRUE(copy == content);
        } else {
            platform_roll_back_replacement(&output);
        }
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

            int ok = win32_copy_to_new_name(folder.c_str(), source.c_str(), c.first,
                                            followed ? record_progress : NULL, &record, path);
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

} // namespace
