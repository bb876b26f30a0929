// The checking core's file pass in process, natively and under Wine:
// every form's checksums against one-shot hashes of the bytes a simple
// model makes (the file, the file without its first 512 bytes, the patch
// applied by hand), on sizes around the copier header, the read blocks and
// the head that a patch can reach, with and without a patch (apply
// --expect reads the file in blocks from its start, which no end-to-end
// test reaches beyond one block); the system's digests against known
// values of real bytes.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "checking/digests.h"
#include "checking/file_check.h"
#include "engine/ips_format.h"
#include "tests/checking/one_shot_hashes.h"
#include "tests/support/test_files.h"

namespace {

const uint64_t BLOCK = 2u * 1024u * 1024u;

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
    ASSERT_TRUE(check_patch(patch_path.c_str(), nullptr, nullptr, nullptr, &patch));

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
                                                    with_patch ? &patch : nullptr, nullptr};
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
                                      &patch, nullptr};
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
                                        HEADERLESS_WHERE_LONGER_THAN_HEADER, nullptr, nullptr,
                                        nullptr};
    file_check check;
    ASSERT_TRUE(check_file(&request, &check));
    EXPECT_EQ(hashes_of(file).md5, check.checksums[CHECK_FORM_FILE][CHECKSUM_MD5]);
    EXPECT_STREQ("", check.checksums[CHECK_FORM_FILE][CHECKSUM_CRC32]);
    EXPECT_STREQ("", check.checksums[CHECK_FORM_FILE][CHECKSUM_SHA1]);
    EXPECT_STREQ("", check.checksums[CHECK_FORM_HEADERLESS][CHECKSUM_SHA1]);
    remove_temp_folder(folder);
}

// The system's MD5 and SHA-1 (libcrypto natively, CNG on Windows) and
// zlib's CRC32 against values that Python's hashlib and zlib give for the
// same bytes, through the file pass and through the one-shot hashes that
// the other tests hold the pass against.
TEST(file_check, the_system_digests_give_known_values)
{
    const struct {
        const char *name;
        bytes data;
        one_shot want;
    } rows[] = {
        {"empty", bytes(),
         {"00000000", "d41d8cd98f00b204e9800998ecf8427e",
          "da39a3ee5e6b4b0d3255bfef95601890afd80709"}},
        {"abc", from_text("abc"),
         {"352441C2", "900150983cd24fb0d6963f7d28e17f72",
          "a9993e364706816aba3e25717850c26c9cd0d89d"}},
        {"pattern(1536, 4)", pattern(1536, 4),
         {"69E0B011", "f5036bca9a2981d44fc816f76e994233",
          "843a793a619124d34cd8d9a75a965b56eda8f5cb"}},
        {"pattern(5 blocks + 3, 7)", pattern((size_t)(5 * BLOCK + 3), 7),
         {"71449CEC", "d44a709545964c4e5b92a1bc06c95c32",
          "45307d01d7a0ff420d2bcbdddb9169659efb2fff"}},
    };
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string file_path = path_in(folder, "f.bin");
    for (const auto &row : rows) {
        const one_shot once = hashes_of(row.data);
        EXPECT_EQ(row.want.crc32, once.crc32) << row.name;
        EXPECT_EQ(row.want.md5, once.md5) << row.name;
        EXPECT_EQ(row.want.sha1, once.sha1) << row.name;
        ASSERT_TRUE(write_whole_file(file_path, row.data));
        const file_check_request request = {file_path.c_str(), CHECKSUM_ALL_KINDS,
                                            HEADERLESS_WHERE_SIZE_SUGGESTS_HEADER, nullptr,
                                            nullptr, nullptr};
        file_check check;
        ASSERT_TRUE(check_file(&request, &check)) << row.name;
        expect_form(check, CHECK_FORM_FILE, row.want, row.name);
    }
    remove_temp_folder(folder);
}

// A Windows without CNG (before Vista; here Wine with bcrypt.dll turned
// off, which the CMake entry of this case does) has no MD5 or SHA-1: the
// pass still tells CRC32 and leaves the others empty, which the window
// words as not available, instead of failing as if the file were
// unreadable. Elsewhere the case has nothing to run.
TEST(file_check_without_system_digests, crc32_is_still_told)
{
    if (getenv("TAVRIX_SYSTEM_WITHOUT_DIGESTS") == nullptr)
        GTEST_SKIP() << "runs where the system's digests are turned off";
    ASSERT_FALSE(system_has_digest(CHECKSUM_MD5));
    ASSERT_FALSE(system_has_digest(CHECKSUM_SHA1));
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string file_path = path_in(folder, "f.bin");
    ASSERT_TRUE(write_whole_file(file_path, from_text("abc")));
    const file_check_request request = {file_path.c_str(), CHECKSUM_ALL_KINDS,
                                        HEADERLESS_WHERE_SIZE_SUGGESTS_HEADER, nullptr, nullptr,
                                        nullptr};
    file_check check;
    ASSERT_TRUE(check_file(&request, &check));
    EXPECT_STREQ("352441C2", check.checksums[CHECK_FORM_FILE][CHECKSUM_CRC32]);
    EXPECT_STREQ("", check.checksums[CHECK_FORM_FILE][CHECKSUM_MD5]);
    EXPECT_STREQ("", check.checksums[CHECK_FORM_FILE][CHECKSUM_SHA1]);
    remove_temp_folder(folder);
}

} // namespace
