// The info job when the platform fails under it: a read of the patch or of
// the file, or a block of memory, fails at each place where info asks for
// one. Every run ends with one failure line and exit status 1, prints
// nothing to standard output (the patch's lines wait until the file has
// been read whole), and releases what it took (the sanitizers' build
// sees a leak or a thread left running).
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/posix/fault_injection.h"
#include "native/info_job.h"
#include "tests/support/test_files.h"

namespace {

struct printed {
    int status;
    std::string out, err;
};

// Runs the job in this process, its two streams caught in memory.
printed run_info(const std::string &patch, const std::string &file)
{
    printed result = {-1, "", ""};
    char *out_text = nullptr;
    char *err_text = nullptr;
    size_t out_size = 0;
    size_t err_size = 0;
    FILE *out = open_memstream(&out_text, &out_size);
    FILE *err = open_memstream(&err_text, &err_size);
    const char *files[] = {file.c_str()};
    info_request request = {patch.c_str(), files, 1, 0, 0, nullptr, 0};
    if (out != nullptr && err != nullptr)
        result.status = run_info_job(&request, out, err);
    if (out != nullptr)
        fclose(out);
    if (err != nullptr)
        fclose(err);
    result.out = out_text != nullptr ? out_text : "";
    result.err = err_text != nullptr ? err_text : "";
    free(out_text);
    free(err_text);
    return result;
}

TEST(info_faults, each_failing_read_or_block_ends_the_job_with_one_line)
{
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string patch = path_in(folder, "p.ips");
    const std::string file = path_in(folder, "f.bin");
    ASSERT_TRUE(write_whole_file(patch, from_hex("50 41 54 43 48 000002 0001 78 454F46")));
    // Eleven blocks of 2 MiB, the last one short. The patch writes in the
    // first block alone, so the reads are: the patch, the file's first
    // block, the patch again for the records in that block, then the
    // file's ten other blocks in turn. The blocks of memory: the patch's,
    // the file's two, the two copies of a block that the patch writes in,
    // the patch's again for reading it a second time.
    ASSERT_TRUE(make_sparse_file(file, 0x100FFFEu + 5u * 1024 * 1024));

    const struct {
        const char *name;
        void (*arm)(uint32_t);
        uint32_t after;
        std::string err;
    } rows[] = {
        {"the patch's first read", posix_fail_read_after, 0,
         "tavrix: " + patch + " is not an IPS file. Reading stopped at byte 0 of 14.\n"},
        {"the file's first block", posix_fail_read_after, 1,
         "tavrix: " + file + " could not be read.\n"},
        {"the patch, read again for the block it writes in", posix_fail_read_after, 2,
         "tavrix: " + patch + " is not an IPS file. Reading stopped at byte 0 of 14.\n"},
        {"the file's second block", posix_fail_read_after, 3,
         "tavrix: " + file + " could not be read.\n"},
        {"a block in the file's middle", posix_fail_read_after, 5,
         "tavrix: " + file + " could not be read.\n"},
        {"the file's last block, the short one", posix_fail_read_after, 12,
         "tavrix: " + file + " could not be read.\n"},
        {"the patch's buffers", posix_fail_alloc_after, 0,
         "tavrix: " + patch + ": Memory allocation failed.\n"},
        {"the file's blocks", posix_fail_alloc_after, 1,
         "tavrix: " + file + ": Memory allocation failed.\n"},
        {"the copy of a block that the patch writes in", posix_fail_alloc_after, 3,
         "tavrix: " + file + ": Memory allocation failed.\n"},
        {"the patch's buffer for reading it again", posix_fail_alloc_after, 5,
         "tavrix: " + patch + ": Memory allocation failed.\n"},
    };
    for (const auto &row : rows) {
        posix_reset_faults();
        row.arm(row.after);
        const printed result = run_info(patch, file);
        posix_reset_faults();
        EXPECT_EQ(1, result.status) << row.name;
        EXPECT_EQ(row.err, result.err) << row.name;
        EXPECT_EQ("", result.out) << row.name;
    }
    // Nothing armed: the same run succeeds.
    const printed result = run_info(patch, file);
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_NE(std::string::npos, result.out.find("already holds patch: no\n"));
    remove_temp_folder(folder);
}

} // namespace
