// The checking core's failure records in process, under the POSIX
// stand-in's faults (natively only): the record of each read or block of
// memory that fails, with a patch and without one.
#include <gtest/gtest.h>

#include <string>

#include "checking/file_check.h"
#include "engine/ips_format.h"
#include "platform/posix/fault_injection.h"
#include "tests/support/test_files.h"

namespace {

const uint64_t BLOCK = 2u * 1024u * 1024u;

// Each read of the file or block of memory that fails ends the pass with
// a record of its own: which input, how, and where reading stopped; the
// sanitizers' build sees what a failing pass leaves unreleased.
TEST(file_check, each_failing_read_or_block_is_recorded)
{
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string patch_path = path_in(folder, "p.ips");
    const std::string file_path = path_in(folder, "f.bin");
    ASSERT_TRUE(write_whole_file(patch_path, from_hex("50 41 54 43 48 000002 0001 78 454F46")));
    const uint64_t size = IPS_REACH + 5 * BLOCK;
    ASSERT_TRUE(make_sparse_file(file_path, size));
    patch_check patch;
    ASSERT_TRUE(check_patch(patch_path.c_str(), nullptr, nullptr, nullptr, &patch));

    const struct {
        const char *name;
        bool with_patch;
        void (*arm)(uint32_t);
        uint32_t after;
        enum check_input input;
        enum check_failure_kind kind;
        enum text_role text;
        bool stop_known;
        uint64_t stop_at;
    } rows[] = {
        {"the first block", true, posix_fail_read_after, 0, CHECK_FILE, CHECK_READ_FAILED,
         TEXT_ROLE_COUNT, true, 0},
        {"the patch, read again for the first block", true, posix_fail_read_after, 1,
         CHECK_PATCH, CHECK_FAILED_WITH_TEXT, TEXT_ENGINE_NOT_AN_IPS_FILE, true, 0},
        // The patch writes in the first block only: read again for it alone.
        {"the third block", true, posix_fail_read_after, 3, CHECK_FILE, CHECK_READ_FAILED,
         TEXT_ROLE_COUNT, true, 2 * BLOCK},
        {"a block", true, posix_fail_alloc_after, 0, CHECK_FILE, CHECK_FAILED_WITH_TEXT,
         TEXT_MEMORY_ALLOCATION_FAILED, false, 0},
        {"a patched copy's room", true, posix_fail_alloc_after, 2, CHECK_FILE,
         CHECK_FAILED_WITH_TEXT, TEXT_MEMORY_ALLOCATION_FAILED, false, 0},
        {"the first block, without a patch", false, posix_fail_read_after, 0, CHECK_FILE,
         CHECK_READ_FAILED, TEXT_ROLE_COUNT, true, 0},
        {"the last block, without a patch", false, posix_fail_read_after, 13, CHECK_FILE,
         CHECK_READ_FAILED, TEXT_ROLE_COUNT, true, 13 * BLOCK},
        {"the second block's room, without a patch", false, posix_fail_alloc_after, 1,
         CHECK_FILE, CHECK_FAILED_WITH_TEXT, TEXT_MEMORY_ALLOCATION_FAILED, false, 0},
    };
    for (const auto &row : rows) {
        const file_check_request request = {file_path.c_str(), CHECKSUM_ALL_KINDS,
                                            row.with_patch ? patch_path.c_str() : nullptr,
                                            row.with_patch ? &patch : nullptr, nullptr};
        file_check check;
        posix_reset_faults();
        row.arm(row.after);
        const int ok = check_file(&request, &check);
        posix_reset_faults();
        ASSERT_EQ(0, ok) << row.name;
        const check_failure &failure = check.failure;
        EXPECT_EQ(row.input, failure.input) << row.name;
        EXPECT_EQ(row.kind, failure.kind) << row.name;
        EXPECT_EQ(row.text, failure.text) << row.name;
        EXPECT_EQ(row.input == CHECK_FILE ? file_path : patch_path, failure.path) << row.name;
        EXPECT_EQ(row.stop_known, failure.stop_known != 0) << row.name;
        if (row.stop_known) {
            EXPECT_EQ(row.stop_at, failure.stop_at) << row.name;
            EXPECT_EQ(row.input == CHECK_FILE ? size : 14u, failure.stop_of) << row.name;
        }
    }
    remove_temp_folder(folder);
}

} // namespace
