// The comparison of create mode's two files in process, natively and under
// Wine: each file's checksums against one-shot hashes of its bytes, and
// where the files first differ, for model pairs whose sizes and
// differences sit around the read blocks (the pass reads both files in
// blocks side by side, the longer alone once the shorter has ended): equal
// files, a prefix of the other either way, a difference in the first and
// the last byte, empty files.
#include <gtest/gtest.h>

#include <string>

#include "checking/file_check.h"
#include "tests/checking/one_shot_hashes.h"
#include "tests/support/test_files.h"

namespace {

const uint64_t BLOCK = 2u * 1024u * 1024u;

// The pair of a row: the unmodified file is pattern(unmodified_size);
// the modified one is the same pattern at modified_size (so the shorter is
// a prefix of the longer), with the byte at flip changed when flip is not
// NO_FLIP.
const uint64_t NO_FLIP = ~(uint64_t)0;

struct compare_row {
    const char *name;
    uint64_t unmodified_size, modified_size, flip;
    enum file_likeness likeness;
    uint64_t first_difference;
    enum compared_file shorter;
};

TEST(compare_files, each_pair_has_its_checksums_and_first_difference)
{
    const compare_row rows[] = {
        {"two empty files", 0, 0, NO_FLIP, FILES_THE_SAME, 0, COMPARED_UNMODIFIED},
        {"one byte, the same", 1, 1, NO_FLIP, FILES_THE_SAME, 0, COMPARED_UNMODIFIED},
        {"a block less one, the same", BLOCK - 1, BLOCK - 1, NO_FLIP, FILES_THE_SAME, 0,
         COMPARED_UNMODIFIED},
        {"a block, the same", BLOCK, BLOCK, NO_FLIP, FILES_THE_SAME, 0, COMPARED_UNMODIFIED},
        {"two blocks and 5, the same", 2 * BLOCK + 5, 2 * BLOCK + 5, NO_FLIP, FILES_THE_SAME, 0,
         COMPARED_UNMODIFIED},
        {"empty, then one byte", 0, 1, NO_FLIP, FILE_IS_PREFIX_OF_OTHER, 0, COMPARED_UNMODIFIED},
        {"5 bytes, then empty", 5, 0, NO_FLIP, FILE_IS_PREFIX_OF_OTHER, 0, COMPARED_MODIFIED},
        {"a block, then one byte more", BLOCK, BLOCK + 1, NO_FLIP, FILE_IS_PREFIX_OF_OTHER,
         BLOCK, COMPARED_UNMODIFIED},
        {"a block and 1, then one byte less", BLOCK + 1, BLOCK, NO_FLIP,
         FILE_IS_PREFIX_OF_OTHER, BLOCK, COMPARED_MODIFIED},
        {"a block less one, then a block", BLOCK - 1, BLOCK, NO_FLIP, FILE_IS_PREFIX_OF_OTHER,
         BLOCK - 1, COMPARED_UNMODIFIED},
        {"a block, then three blocks and 3", BLOCK, 3 * BLOCK + 3, NO_FLIP,
         FILE_IS_PREFIX_OF_OTHER, BLOCK, COMPARED_UNMODIFIED},
        {"three blocks, then a block and 7", 3 * BLOCK, BLOCK + 7, NO_FLIP,
         FILE_IS_PREFIX_OF_OTHER, BLOCK + 7, COMPARED_MODIFIED},
        {"one byte, differing", 1, 1, 0, FILES_DIFFER_AT, 0, COMPARED_UNMODIFIED},
        {"two blocks and 1, the first byte", 2 * BLOCK + 1, 2 * BLOCK + 1, 0, FILES_DIFFER_AT, 0,
         COMPARED_UNMODIFIED},
        {"two blocks and 1, the last byte", 2 * BLOCK + 1, 2 * BLOCK + 1, 2 * BLOCK,
         FILES_DIFFER_AT, 2 * BLOCK, COMPARED_UNMODIFIED},
        {"two blocks, the last byte", 2 * BLOCK, 2 * BLOCK, 2 * BLOCK - 1, FILES_DIFFER_AT,
         2 * BLOCK - 1, COMPARED_UNMODIFIED},
        {"two blocks, the first of the second block", 2 * BLOCK, 2 * BLOCK, BLOCK,
         FILES_DIFFER_AT, BLOCK, COMPARED_UNMODIFIED},
        // Where the shorter's last byte differs, the files differ there, not
        // at the shorter's end.
        {"the shorter's last byte", BLOCK + 3, 2 * BLOCK, BLOCK + 2, FILES_DIFFER_AT, BLOCK + 2,
         COMPARED_UNMODIFIED},
        // A difference beyond the shorter's end is no difference of bytes.
        {"beyond the shorter", BLOCK, 2 * BLOCK, BLOCK + 9, FILE_IS_PREFIX_OF_OTHER, BLOCK,
         COMPARED_UNMODIFIED},
    };
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string paths[COMPARED_FILE_COUNT] = {path_in(folder, "unmodified.bin"),
                                                    path_in(folder, "modified.bin")};
    for (const auto &row : rows) {
        const uint64_t longest =
            row.unmodified_size > row.modified_size ? row.unmodified_size : row.modified_size;
        const bytes model = pattern((size_t)longest, (uint32_t)longest + 11);
        bytes files[COMPARED_FILE_COUNT] = {
            bytes(model.begin(), model.begin() + (ptrdiff_t)row.unmodified_size),
            bytes(model.begin(), model.begin() + (ptrdiff_t)row.modified_size)};
        if (row.flip != NO_FLIP)
            files[COMPARED_MODIFIED][(size_t)row.flip] ^= 0x5A;
        for (int file = 0; file < COMPARED_FILE_COUNT; file++)
            ASSERT_TRUE(write_whole_file(paths[file], files[file])) << row.name;
        const file_compare_request request = {{paths[0].c_str(), paths[1].c_str()},
                                              CHECKSUM_ALL_KINDS, nullptr};
        file_comparison comparison;
        ASSERT_TRUE(compare_files(&request, &comparison)) << row.name;
        EXPECT_EQ(row.likeness, comparison.likeness) << row.name;
        if (row.likeness != FILES_THE_SAME) {
            EXPECT_EQ(row.first_difference, comparison.first_difference) << row.name;
        }
        if (row.likeness == FILE_IS_PREFIX_OF_OTHER) {
            EXPECT_EQ(row.shorter, comparison.shorter) << row.name;
        }
        for (int file = 0; file < COMPARED_FILE_COUNT; file++) {
            const one_shot want = hashes_of(files[file]);
            EXPECT_EQ(files[file].size(), comparison.sizes[file]) << row.name << " file " << file;
            EXPECT_EQ(want.crc32, comparison.checksums[file][CHECKSUM_CRC32])
                << row.name << " file " << file;
            EXPECT_EQ(want.md5, comparison.checksums[file][CHECKSUM_MD5])
                << row.name << " file " << file;
            EXPECT_EQ(want.sha1, comparison.checksums[file][CHECKSUM_SHA1])
                << row.name << " file " << file;
        }
    }
    remove_temp_folder(folder);
}

// A file that cannot be opened is named in the record as the input it is.
TEST(compare_files, a_missing_file_is_named_as_its_input)
{
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string present = path_in(folder, "present.bin");
    const std::string missing = path_in(folder, "missing.bin");
    ASSERT_TRUE(write_whole_file(present, pattern(100, 1)));
    const struct {
        const char *unmodified, *modified;
        enum check_input input;
    } rows[] = {
        {missing.c_str(), present.c_str(), CHECK_UNMODIFIED_FILE},
        {present.c_str(), missing.c_str(), CHECK_MODIFIED_FILE},
    };
    for (const auto &row : rows) {
        const file_compare_request request = {{row.unmodified, row.modified},
                                              CHECKSUM_ALL_KINDS, nullptr};
        file_comparison comparison;
        ASSERT_EQ(0, compare_files(&request, &comparison));
        EXPECT_EQ(row.input, comparison.failure.input);
        EXPECT_EQ(CHECK_FAILED_WITH_TEXT, comparison.failure.kind);
        EXPECT_EQ(TEXT_COULD_NOT_BE_OPENED, comparison.failure.text);
        EXPECT_EQ(missing, comparison.failure.path);
        EXPECT_EQ(1, comparison.failure.has_reason);
    }
    remove_temp_folder(folder);
}

} // namespace
