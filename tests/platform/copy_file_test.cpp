// The platform's file copy on real files, natively and under Wine: every
// size gives the source's bytes, the caller hears of the copy at least
// every few MiB and once at its end, and a copy the caller stops fails at
// once and leaves no target. Built with the failure counters natively
// (TAVRIX_FAULT_INJECTION), it also runs the copy where the kernel's copy
// is refused, from the start or half-way, as on another file system.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_files.h"

#ifdef TAVRIX_FAULT_INJECTION
#include "platform/posix/fault_injection.h"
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
