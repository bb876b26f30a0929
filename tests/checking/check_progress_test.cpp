// Progress and stop of the checking core's passes, natively and under
// Wine, as the window's worker runs them: the figures a pass tells add up
// to the bytes it reads, block by block; a stop requested from the
// progress callback (as the window's close does, on another thread) ends
// the pass before its next block with a failure of the stopped kind, and
// leaves no file open (the file can then be written, which Windows refuses
// while a read holds it) and, natively, no thread or descriptor behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checking/file_check.h"
#include "engine/ips_format.h"
#include "engine/job_stop.h"
#include "tests/support/test_files.h"

#ifndef _WIN32
#include <dirent.h>
#endif

namespace {

const uint64_t BLOCK = 2u * 1024u * 1024u;
// The most that done grows by in one call: a block, or in the patch a
// block and a record of 0xFFFF bytes with its head (and the end marker).
const uint64_t MOST_STEP = BLOCK + 0x10000u + 8u;

// What a pass told, and when to ask it to stop: at the call where done
// reaches stop_from (never, at 0).
struct progress_log {
    std::vector<uint64_t> done;
    uint64_t total = 0;
    int totals_agree = 1;
    uint64_t stop_from = 0;
};

void log_progress(void *context, uint64_t done, uint64_t total)
{
    progress_log *log = (progress_log *)context;

    if (!log->done.empty() && log->total != total)
        log->totals_agree = 0;
    log->total = total;
    log->done.push_back(done);
    if (log->stop_from != 0 && done >= log->stop_from)
        request_job_stop();
}

// A patch of 80 plain records of 0xFFFF bytes each, some 5 MiB: long
// enough that reading it takes a few blocks.
bytes long_patch(void)
{
    bytes patch = from_text("PATCH");
    for (uint32_t i = 0; i < 80; i++) {
        const uint32_t offset = i * 0x10000u;
        const bytes head = {(uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset,
                            0xFF, 0xFF};
        patch = joined(joined(patch, head), pattern(0xFFFF, i));
    }
    return joined(patch, from_text("EOF"));
}

#ifndef _WIN32
// Entries of a folder of /proc/self: the process's descriptors or threads.
int entries_of(const char *folder)
{
    DIR *dir = opendir(folder);
    int count = 0;

    if (dir == nullptr)
        return -1;
    while (readdir(dir) != nullptr)
        count++;
    closedir(dir);
    return count;
}
#endif

struct pass_files {
    std::string folder, file, other, patch, empty_patch;
    patch_check long_survey, empty_survey;
};

void make_pass_files(pass_files *files)
{
    files->folder = make_temp_folder();
    ASSERT_FALSE(files->folder.empty());
    files->file = path_in(files->folder, "f.bin");
    files->other = path_in(files->folder, "g.bin");
    files->patch = path_in(files->folder, "p.ips");
    files->empty_patch = path_in(files->folder, "e.ips");
    ASSERT_TRUE(make_sparse_file(files->file, IPS_REACH + 5 * BLOCK + 3));
    ASSERT_TRUE(make_sparse_file(files->other, 3 * BLOCK + 1));
    ASSERT_TRUE(write_whole_file(files->patch, long_patch()));
    ASSERT_TRUE(write_whole_file(files->empty_patch, from_text("PATCHEOF")));
    ASSERT_TRUE(check_patch(files->patch.c_str(), nullptr, nullptr, nullptr,
                            &files->long_survey));
    ASSERT_TRUE(check_patch(files->empty_patch.c_str(), nullptr, nullptr, nullptr,
                            &files->empty_survey));
}

enum pass_kind { FILE_ALONE, FILE_WITH_PATCH, FILE_WITH_EMPTY_PATCH, PATCH_ALONE, TWO_FILES };

// Runs one pass with progress told to log; its failure in *failure.
int run_pass(const pass_files &files, enum pass_kind kind, progress_log *log,
             check_failure *failure)
{
    const check_progress progress = {log_progress, log};
    int ok = 0;

    if (kind == PATCH_ALONE) {
        patch_check patch;
        ok = check_patch(files.patch.c_str(), nullptr, nullptr, &progress, &patch);
        *failure = patch.failure;
    } else if (kind == TWO_FILES) {
        const file_compare_request request = {{files.file.c_str(), files.other.c_str()},
                                              CHECKSUM_ALL_KINDS, &progress};
        file_comparison comparison;
        ok = compare_files(&request, &comparison);
        *failure = comparison.failure;
    } else {
        const char *patch_path = kind == FILE_WITH_PATCH         ? files.patch.c_str()
                                 : kind == FILE_WITH_EMPTY_PATCH ? files.empty_patch.c_str()
                                                                 : nullptr;
        const patch_check *patch = kind == FILE_WITH_PATCH         ? &files.long_survey
                                   : kind == FILE_WITH_EMPTY_PATCH ? &files.empty_survey
                                                                   : nullptr;
        // With the patch that writes nothing, the file that a patch's head
        // holds whole, so that nothing is read after the patch.
        const char *path =
            kind == FILE_WITH_EMPTY_PATCH ? files.other.c_str() : files.file.c_str();
        const file_check_request request = {path, CHECKSUM_ALL_KINDS, patch_path,
                                            patch, &progress};
        file_check check;
        ok = check_file(&request, &check);
        *failure = check.failure;
    }
    return ok;
}

// The progress a whole pass tells: the same total in every call, done
// growing by at most a block (a record more in the patch) up to the total,
// which is every byte the pass reads, the patch once more for each block
// of the file that its records write in.
TEST(check_progress, the_figures_add_up_to_the_bytes_read)
{
    pass_files files;
    ASSERT_NO_FATAL_FAILURE(make_pass_files(&files));
    const uint64_t file_size = IPS_REACH + 5 * BLOCK + 3;
    const uint64_t patch_size = files.long_survey.survey.patch_length;
    const struct {
        const char *name;
        enum pass_kind kind;
        uint64_t total;
        uint64_t head; // the first call's done, where it is more than a block
    } rows[] = {
        {"the file alone", FILE_ALONE, file_size, 0},
        // The patch writes in the first three blocks: it is read again
        // for each of them.
        {"the file and the patch read again", FILE_WITH_PATCH, file_size + 3 * patch_size, 0},
        {"the patch alone", PATCH_ALONE, patch_size, 0},
        {"two files", TWO_FILES, file_size + 3 * BLOCK + 1, 0},
    };
    clear_job_stop();
    for (const auto &row : rows) {
        progress_log log;
        check_failure failure;
        ASSERT_TRUE(run_pass(files, row.kind, &log, &failure)) << row.name;
        ASSERT_FALSE(log.done.empty()) << row.name;
        EXPECT_TRUE(log.totals_agree) << row.name;
        EXPECT_EQ(row.total, log.total) << row.name;
        EXPECT_EQ(row.total, log.done.back()) << row.name;
        EXPECT_GE(log.done.size(), (size_t)((row.total - row.head) / MOST_STEP)) << row.name;
        if (row.head != 0) {
            EXPECT_EQ(row.head, log.done.front()) << row.name;
        }
        uint64_t before = row.head;
        for (uint64_t done : log.done) {
            if (done == row.head)
                continue;
            EXPECT_GT(done, before) << row.name;
            EXPECT_LE(done - before, MOST_STEP) << row.name;
            before = done;
        }
    }
    remove_temp_folder(files.folder);
}

// A stop asked for in a progress call ends the pass at its next look,
// before another block is read: no call follows, the record tells the
// stop and which input was being read, and nothing stays open.
TEST(check_progress, a_stop_ends_the_pass_before_its_next_block)
{
    pass_files files;
    ASSERT_NO_FATAL_FAILURE(make_pass_files(&files));
    const uint64_t patch_size = files.long_survey.survey.patch_length;
    const struct {
        const char *name;
        enum pass_kind kind;
        uint64_t stop_from;
        enum check_input input;
    } rows[] = {
        {"the file's first block", FILE_ALONE, 1, CHECK_FILE},
        {"the file's third block", FILE_ALONE, 3 * BLOCK, CHECK_FILE},
        // 13 whole blocks, then the rest.
        {"the file's last block", FILE_ALONE, 13 * BLOCK, CHECK_FILE},
        {"the first block, then the patch", FILE_WITH_PATCH, 1, CHECK_PATCH},
        {"the patch read again for the second block", FILE_WITH_PATCH,
         2 * BLOCK + patch_size + 1, CHECK_PATCH},
        {"the file after the patched blocks", FILE_WITH_PATCH, 3 * BLOCK + 3 * patch_size + 1,
         CHECK_FILE},
        // A patch that writes nothing is not read again: the next look is
        // the file's next block.
        {"the file, with a patch that writes nothing", FILE_WITH_EMPTY_PATCH, 1, CHECK_FILE},
        {"the patch alone", PATCH_ALONE, 1, CHECK_PATCH},
        {"the first file", TWO_FILES, 1, CHECK_MODIFIED_FILE},
        {"the longer file alone", TWO_FILES, 3 * BLOCK + 1 + 4 * BLOCK, CHECK_UNMODIFIED_FILE},
    };
#ifndef _WIN32
    const int descriptors = entries_of("/proc/self/fd");
    const int threads = entries_of("/proc/self/task");
#endif
    for (const auto &row : rows) {
        progress_log log;
        check_failure failure;
        log.stop_from = row.stop_from;
        clear_job_stop();
        const int ok = run_pass(files, row.kind, &log, &failure);
        clear_job_stop();
        ASSERT_EQ(0, ok) << row.name;
        ASSERT_FALSE(log.done.empty()) << row.name;
        EXPECT_GE(log.done.back(), row.stop_from) << row.name;
        if (log.done.size() > 1) {
            EXPECT_LT(log.done[log.done.size() - 2], row.stop_from) << row.name;
        }
        EXPECT_EQ(CHECK_STOPPED, failure.kind) << row.name;
        EXPECT_EQ(row.input, failure.input) << row.name;
        EXPECT_EQ(0, failure.has_reason) << row.name;
        EXPECT_EQ(0, failure.stop_known) << row.name;
#ifndef _WIN32
        EXPECT_EQ(descriptors, entries_of("/proc/self/fd")) << row.name;
        EXPECT_EQ(threads, entries_of("/proc/self/task")) << row.name;
#endif
        // Windows refuses to write a file that a read still holds.
        EXPECT_TRUE(write_file_at(files.file, 0, from_text("x"))) << row.name;
        EXPECT_TRUE(write_file_at(files.other, 0, from_text("x"))) << row.name;
        EXPECT_TRUE(write_file_at(files.patch, 0, from_text("P"))) << row.name;
    }
    remove_temp_folder(files.folder);
}

} // namespace
