// The checking core's file pass in process: every form's checksums
// against one-shot hashes of the bytes a simple model makes (the file, the
// file without its first 512 bytes, the patch applied by hand), on sizes
// around the copier header, the read blocks and the head that a patch can
// reach, with and without a patch (apply --expect reads the file in blocks
// from its start, which no end-to-end test reaches beyond one block); and
// the failure record of each read or block of memory that fails, with the
// file's head held or not.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <stdio.h>
#include <zlib.h>

#include <string>

#include "checking/file_check.h"
#include "engine/ips_format.h"
#include "platform/posix/fault_injection.h"
#include "tests/support/test_files.h"

namespace {

const uint64_t BLOCK = 2u * 1024u * 1024u;

struct one_shot {
    std::string crc32, md5, sha1;
};

std::string digest_of(const EVP_MD *method, const bytes &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    char hex[3];
    std::string text;

    EVP_Digest(data.data(), data.size(), digest, &size, method, nullptr);
    for (unsigned i = 0; i < size; i++) {
        snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

one_shot hashes_of(const bytes &data)
{
    char crc[9];

    snprintf(crc, sizeof crc, "%08lX", crc32_z(0, data.data(), data.size()));
    return {crc, digest_of(EVP_md5(), data), digest_of(EVP_sha1(), data)};
}

void expect_form(const file_check &check, enum check_form form, const one_shot &want,
                 const std::string &row)
{
    EXPECT_EQ(want.crc32, check.checksums[form][CHECKSUM_CRC32]) << row << " form " << form;
    EXPECT_EQ(want.md5, check.checksums[form][CHECKSUM_MD5]) << row << " form " << form;
    EXPECT_EQ(want.sha1, check.checksums[form][CHECKSUM_SHA1]) << row << " form " << form;
}

// A plain record near the start, a run-length record across the second
// read block, and one that ends the patch's reach, so that each size
// below meets a record inside, across or beyond its end.
const char PATCH_HEX[] = "50 41 54 43 48"
                         " 000002 0003 78797A"
                         " 1FFFFE 0000 0004 41"
                         " FFFFFF 0000 FFFF 42"
                         " 454F46";

// The patched file as the engine makes it: records write over the file,
// lengthening it with zeros where they reach beyond its end.
bytes patched_by_hand(bytes file)
{
    const struct {
        uint32_t offset, length;
        const char *data; // null: a run of value
        uint8_t value;
    } records[] = {
        {0x000002, 3, "xyz", 0},
        {0x1FFFFE, 4, nullptr, 0x41},
        {0xFFFFFF, 0xFFFF, nullptr, 0x42},
    };
    for (const auto &record : records) {
        if (file.size() < (size_t)record.offset + record.length)
            file.resize((size_t)record.offset + record.length, 0);
        for (uint32_t i = 0; i < record.length; i++)
            file[record.offset + i] = record.data != nullptr ? (uint8_t)record.data[i]
                                                             : record.value;
    }
    return file;
}

TEST(file_check, every_form_has_the_checksums_of_its_bytes)
{
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string patch_path = path_in(folder, "p.ips");
    const std::string file_path = path_in(folder, "f.bin");
    ASSERT_TRUE(write_whole_file(patch_path, from_hex(PATCH_HEX)));
    patch_check patch;
    ASSERT_TRUE(check_patch(patch_path.c_str(), nullptr, nullptr, &patch));

    const uint64_t sizes[] = {0, 1, 512, 513, 1536, BLOCK - 1, BLOCK + 512, 3 * BLOCK + 7,
                              IPS_REACH - 1, IPS_REACH + BLOCK + 512 + 3};
    for (uint64_t size : sizes) {
        const bytes file = pattern((size_t)size, (uint32_t)size);
        ASSERT_TRUE(write_whole_file(file_path, file));
        const one_shot file_sums = hashes_of(file);
        const one_shot headerless_sums =
            hashes_of(size > COPIER_HEADER_SIZE
                          ? bytes(file.begin() + COPIER_HEADER_SIZE, file.end())
                          : bytes());
        const bytes patched = patched_by_hand(file);
        const one_shot patched_sums = hashes_of(patched);
        for (bool with_patch : {false, true}) {
            for (enum headerless_rule rule :
                 {HEADERLESS_WHERE_SIZE_SUGGESTS_HEADER, HEADERLESS_WHERE_LONGER_THAN_HEADER}) {
                const std::string row = "size " + std::to_string(size) +
                                        (with_patch ? " with the patch" : " alone") + " rule " +
                                        std::to_string(rule);
                const file_check_request request = {file_path.c_str(), CHECKSUM_ALL_KINDS, rule,
                                                    with_patch ? patch_path.c_str() : nullptr,
                                                    with_patch ? &patch : nullptr};
                file_check check;
                ASSERT_TRUE(check_file(&request, &check)) << row;
                EXPECT_EQ(size, check.size) << row;
                const bool suggested = size % 1024 == 512;
                EXPECT_EQ(suggested, check.header_suggested != 0) << row;
                const bool hashed = rule == HEADERLESS_WHERE_SIZE_SUGGESTS_HEADER
                                        ? suggested
                                        : size > COPIER_HEADER_SIZE;
                EXPECT_EQ(hashed, check.headerless != 0) << row;
                expect_form(check, CHECK_FORM_FILE, file_sums, row);
                if (hashed)
                    expect_form(check, CHECK_FORM_HEADERLESS, headerless_sums, row);
                else
                    EXPECT_STREQ("", check.checksums[CHECK_FORM_HEADERLESS][CHECKSUM_MD5]);
                EXPECT_EQ(with_patch, check.patched.asked != 0) << row;
                EXPECT_EQ(with_patch, check.patched.applies != 0) << row;
                if (!with_patch)
                    continue;
                EXPECT_EQ(patched.size(), check.patched.size) << row;
                expect_form(check, CHECK_FORM_PATCHED, patched_sums, row);
                EXPECT_EQ(0, check.patched.holds_patch) << row;
            }
        }
    }
    // The patched file holds the patch already: applying it again changes
    // nothing, though the bytes past the file's head differ from a plain
    // copy of the head.
    const bytes patched = patched_by_hand(pattern((size_t)(IPS_REACH + 5), 9));
    ASSERT_TRUE(write_whole_file(file_path, patched));
    const file_check_request again = {file_path.c_str(), CHECKSUM_ALL_KINDS,
                                      HEADERLESS_WHERE_SIZE_SUGGESTS_HEADER, patch_path.c_str(),
                                      &patch};
    file_check check;
    ASSERT_TRUE(check_file(&again, &check));
    EXPECT_EQ(1, check.patched.holds_patch);
    EXPECT_EQ(patched.size(), check.patched.size);
    expect_form(check, CHECK_FORM_PATCHED, hashes_of(patched), "already patched");
    remove_temp_folder(folder);
}

// Only the kinds asked for are computed; the others stay empty.
TEST(file_check, a_kind_not_asked_for_stays_empty)
{
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string file_path = path_in(folder, "f.bin");
    const bytes file = pattern(1536, 4);
    ASSERT_TRUE(write_whole_file(file_path, file));
    const file_check_request request = {file_path.c_str(), 1u << CHECKSUM_MD5,
                                        HEADERLESS_WHERE_LONGER_THAN_HEADER, nullptr, nullptr};
    file_check check;
    ASSERT_TRUE(check_file(&request, &check));
    EXPECT_EQ(hashes_of(file).md5, check.checksums[CHECK_FORM_FILE][CHECKSUM_MD5]);
    EXPECT_STREQ("", check.checksums[CHECK_FORM_FILE][CHECKSUM_CRC32]);
    EXPECT_STREQ("", check.checksums[CHECK_FORM_FILE][CHECKSUM_SHA1]);
    EXPECT_STREQ("", check.checksums[CHECK_FORM_HEADERLESS][CHECKSUM_SHA1]);
    remove_temp_folder(folder);
}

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
    ASSERT_TRUE(check_patch(patch_path.c_str(), nullptr, nullptr, &patch));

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
        {"the head", true, posix_fail_read_after, 0, CHECK_FILE, CHECK_READ_FAILED,
         TEXT_ROLE_COUNT, true, 0},
        {"the patch, read again", true, posix_fail_read_after, 1, CHECK_PATCH,
         CHECK_FAILED_WITH_TEXT, TEXT_ENGINE_NOT_AN_IPS_FILE, true, 0},
        {"the second block after the head", true, posix_fail_read_after, 3, CHECK_FILE,
         CHECK_READ_FAILED, TEXT_ROLE_COUNT, true, IPS_REACH + BLOCK},
        {"a block", true, posix_fail_alloc_after, 0, CHECK_FILE, CHECK_FAILED_WITH_TEXT,
         TEXT_MEMORY_ALLOCATION_FAILED, false, 0},
        {"the head's room", true, posix_fail_alloc_after, 2, CHECK_FILE,
         CHECK_FAILED_WITH_TEXT, TEXT_MEMORY_ALLOCATION_FAILED, false, 0},
        {"the first block, no head held", false, posix_fail_read_after, 0, CHECK_FILE,
         CHECK_READ_FAILED, TEXT_ROLE_COUNT, true, 0},
        {"the last block, no head held", false, posix_fail_read_after, 13, CHECK_FILE,
         CHECK_READ_FAILED, TEXT_ROLE_COUNT, true, 13 * BLOCK},
        {"the second block's room, no head held", false, posix_fail_alloc_after, 1,
         CHECK_FILE, CHECK_FAILED_WITH_TEXT, TEXT_MEMORY_ALLOCATION_FAILED, false, 0},
    };
    for (const auto &row : rows) {
        const file_check_request request = {file_path.c_str(), CHECKSUM_ALL_KINDS,
                                            HEADERLESS_WHERE_LONGER_THAN_HEADER,
                                            row.with_patch ? patch_path.c_str() : nullptr,
                                            row.with_patch ? &patch : nullptr};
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
