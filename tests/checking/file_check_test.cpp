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

    // Sizes of 512 more than a multiple of 1 KiB (a guessed header) inside
    // the first block, at a block's end, and where the last record, moved
    // 512 bytes on beneath the header, ends past the file's end.
    const uint64_t sizes[] = {0, 1, 512, 513, 1024, 1536, 2560, BLOCK - 1, BLOCK + 512,
                              3 * BLOCK + 7, 3 * BLOCK + 512, IPS_REACH - 1,
                              IPS_REACH - 1022 + 512, IPS_REACH + BLOCK + 512 + 3,
                              IPS_REACH + BLOCK + 2 + 512};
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
        const bool guessed = size > 512 && size % 1024 == 512;
        // Applying beneath the header, cut and glued by hand.
        bytes beneath;
        if (guessed) {
            beneath.assign(file.begin(), file.begin() + COPIER_HEADER_SIZE);
            const bytes body =
                patched_by_hand(bytes(file.begin() + COPIER_HEADER_SIZE, file.end()));
            beneath.insert(beneath.end(), body.begin(), body.end());
        }
        for (bool with_patch : {false, true}) {
            const std::string row =
                "size " + std::to_string(size) + (with_patch ? " with the patch" : " alone");
            const file_check_request request = {file_path.c_str(), CHECKSUM_ALL_KINDS,
                                                with_patch ? patch_path.c_str() : nullptr,
                                                with_patch ? &patch : nullptr, nullptr};
            file_check check;
            ASSERT_TRUE(check_file(&request, &check)) << row;
            EXPECT_EQ(size, check.size) << row;
            // The pattern's first block is no copier header.
            EXPECT_EQ(guessed ? COPIER_HEADER_POSSIBLE : COPIER_HEADER_NONE, check.header_guess)
                << row;
            EXPECT_EQ(guessed, check.headerless != 0) << row;
            expect_form(check, CHECK_FORM_FILE, file_sums, row);
            if (guessed)
                expect_form(check, CHECK_FORM_HEADERLESS, headerless_sums, row);
            else
                EXPECT_STREQ("", check.checksums[CHECK_FORM_HEADERLESS][CHECKSUM_MD5]);
            EXPECT_EQ(with_patch, check.patched.asked != 0) << row;
            EXPECT_EQ(with_patch, check.patched.applies != 0) << row;
            EXPECT_EQ(with_patch && guessed, check.beneath_header.asked != 0) << row;
            if (!with_patch)
                continue;
            EXPECT_EQ(patched.size(), check.patched.size) << row;
            expect_form(check, CHECK_FORM_PATCHED, patched_sums, row);
            EXPECT_EQ(0, check.patched.holds_patch) << row;
            if (!guessed) {
                EXPECT_STREQ("", check.checksums[CHECK_FORM_BENEATH_HEADER][CHECKSUM_MD5]);
                continue;
            }
            ASSERT_EQ(1, check.beneath_header.applies) << row;
            EXPECT_EQ(beneath.size(), check.beneath_header.size) << row;
            expect_form(check, CHECK_FORM_BENEATH_HEADER, hashes_of(beneath), row);
            EXPECT_EQ(0, check.beneath_header.holds_patch) << row;
        }
    }
    // The patched file holds the patch already: applying it again changes
    // nothing, though the bytes past the file's head differ from a plain
    // copy of the head.
    const bytes patched = patched_by_hand(pattern((size_t)(IPS_REACH + 5), 9));
    ASSERT_TRUE(write_whole_file(file_path, patched));
    const file_check_request again = {file_path.c_str(), CHECKSUM_ALL_KINDS, patch_path.c_str(),
                                      &patch, nullptr};
    file_check check;
    ASSERT_TRUE(check_file(&again, &check));
    EXPECT_EQ(1, check.patched.holds_patch);
    EXPECT_EQ(patched.size(), check.patched.size);
    expect_form(check, CHECK_FORM_PATCHED, hashes_of(patched), "already patched");
    remove_temp_folder(folder);
}

// First blocks as copiers wrote them, and as an image without a header
// begins.
bytes smc_header(void)
{
    bytes header(512, 0);
    header[0] = 0x80; // the image's size in 8 KiB units
    header[2] = 0x30; // the mode byte
    header[8] = 0xAA; // the marker of one copier's files
    header[9] = 0xBB;
    header[10] = 0x04;
    return header;
}

// An identifying text in the first 16 bytes and a memory map of 40 bytes
// after it: the most that a header has past its first fields.
bytes mapped_header(size_t map_bytes)
{
    bytes header = joined(from_text("GAME COPIER SF 3"), pattern(map_bytes, 77));
    for (uint8_t &byte : header)
        byte |= 1; // no zero among the fields
    header.resize(512, 0);
    return header;
}

// The guess: nothing for 512 bytes or less or any size a copier did not
// make; on such a size, likely where the first block is zero past its
// fields, possible otherwise. Held against the pass on real files, and at
// the line between the two.
TEST(file_check, guesses_a_copier_header_from_its_size_and_first_block)
{
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string file_path = path_in(folder, "f.bin");
    const struct {
        const char *name;
        bytes first;
        bool looks_like_header;
    } blocks[] = {
        {"a copier's header", smc_header(), true},
        {"an identifying text and a memory map", mapped_header(32), true},
        {"fields, then zeros", joined(pattern(16, 3), repeated(0, 496)), true},
        {"all zero", repeated(0, 512), true},
        {"random", pattern(512, 5), false},
        {"fields and a map too long for a header", mapped_header(49), false},
        {"zeros with code at the end", joined(repeated(0, 400), pattern(112, 6)), false},
    };
    const struct {
        uint64_t size;
        bool guessed;
    } sizes[] = {{512, false},   {513, false},  {1024, false},      {1536, true},
                 {1537, false},  {2048, false}, {512 + 7 * 1024, true}, {BLOCK + 512, true},
                 {BLOCK + 1024, false}};
    for (const auto &block : blocks) {
        ASSERT_EQ(512u, block.first.size()) << block.name;
        for (const auto &size : sizes) {
            const std::string row = std::string(block.name) + ", " + std::to_string(size.size);
            bytes file = joined(block.first, pattern((size_t)size.size - 512, 9));
            ASSERT_TRUE(write_whole_file(file_path, file));
            const file_check_request request = {file_path.c_str(), 1u << CHECKSUM_CRC32, nullptr,
                                                nullptr, nullptr};
            file_check check;
            ASSERT_TRUE(check_file(&request, &check)) << row;
            const enum copier_header_guess want =
                !size.guessed              ? COPIER_HEADER_NONE
                : block.looks_like_header ? COPIER_HEADER_LIKELY
                                          : COPIER_HEADER_POSSIBLE;
            EXPECT_EQ(want, check.header_guess) << row;
            EXPECT_EQ(size.guessed, check.headerless != 0) << row;
        }
    }
    // Shorter than a header: never one, whatever its bytes.
    for (size_t size : {0, 1, 511}) {
        ASSERT_TRUE(write_whole_file(file_path, repeated(0, size)));
        const file_check_request request = {file_path.c_str(), 1u << CHECKSUM_CRC32, nullptr,
                                            nullptr, nullptr};
        file_check check;
        ASSERT_TRUE(check_file(&request, &check)) << size;
        EXPECT_EQ(COPIER_HEADER_NONE, check.header_guess) << size;
    }
    // The line: 448 zeros of the 496 bytes past the fields, the fields
    // themselves not counted.
    for (uint8_t fields : {0xFF, 0x00}) {
        for (uint32_t nonzero : {0u, 47u, 48u, 49u}) {
            bytes first = repeated(fields, 16);
            for (uint32_t i = 0; i < 496; i++)
                first.push_back(i < nonzero ? 0x5A : 0);
            EXPECT_EQ(nonzero <= 48 ? COPIER_HEADER_LIKELY : COPIER_HEADER_POSSIBLE,
                      guess_copier_header(1536, first.data(), first.size()))
                << nonzero << " past fields of " << (int)fields;
        }
    }
    remove_temp_folder(folder);
}

// A patch as a list of records: plain (data) or run-length (count of value).
struct model_record {
    uint32_t offset;
    bytes data;
    uint16_t count;
    uint8_t value;
};

bytes patch_of(const std::vector<model_record> &records, long truncation)
{
    bytes patch = from_text("PATCH");
    for (const auto &record : records) {
        const uint16_t length = record.data.empty() ? 0 : (uint16_t)record.data.size();
        patch.insert(patch.end(), {(uint8_t)(record.offset >> 16), (uint8_t)(record.offset >> 8),
                                   (uint8_t)record.offset, (uint8_t)(length >> 8),
                                   (uint8_t)length});
        if (length > 0) {
            patch.insert(patch.end(), record.data.begin(), record.data.end());
        } else {
            patch.insert(patch.end(), {(uint8_t)(record.count >> 8), (uint8_t)record.count,
                                       record.value});
        }
    }
    patch = joined(patch, from_text("EOF"));
    if (truncation >= 0)
        patch.insert(patch.end(), {(uint8_t)(truncation >> 16), (uint8_t)(truncation >> 8),
                                   (uint8_t)truncation});
    return patch;
}

// The engine's rules, by hand: records in order over the file, which they
// lengthen with zeros; the truncation size its length at the end.
bytes applied_by_hand(bytes file, const std::vector<model_record> &records, long truncation)
{
    for (const auto &record : records) {
        const size_t length = record.data.empty() ? record.count : record.data.size();
        if (file.size() < record.offset + length)
            file.resize(record.offset + length, 0);
        for (size_t i = 0; i < length; i++)
            file[record.offset + i] = record.data.empty() ? record.value : record.data[i];
    }
    if (truncation >= 0)
        file.resize((size_t)truncation, 0);
    return file;
}

// Applying beneath a guessed header (what apply --header=skip writes)
// against cutting the header off, applying the rest by hand and gluing it
// back: records that land in the block after the one they would without
// the header, a truncation, a record past the file's end, overlapping
// records; and whether the file holds the patch beneath its header.
TEST(file_check, applies_beneath_a_guessed_header_as_cut_and_glued_by_hand)
{
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string file_path = path_in(folder, "f.bin");
    const std::string patch_path = path_in(folder, "p.ips");
    const uint64_t size = BLOCK + 2 * 1024 + 512;
    const bytes file = joined(smc_header(), pattern((size_t)size - 512, 21));
    const struct {
        const char *name;
        std::vector<model_record> records;
        long truncation;
    } rows[] = {
        {"a record at the start of what follows the header", {{0, from_text("abc"), 0, 0}}, -1},
        {"a record moved into the next block",
         {{(uint32_t)(BLOCK - 512 - 2), from_text("wxyz"), 0, 0}}, -1},
        {"a run past the file's end, and one over it",
         {{(uint32_t)(size - 512 + 100), {}, 300, 0x41},
          {(uint32_t)(size - 512 + 150), {}, 10, 0x42}},
         -1},
        {"a truncation", {{5, from_text("q"), 0, 0}}, 1024},
        {"a truncation that lengthens", {{(uint32_t)size, from_text("end"), 0, 0}},
         (long)size + 2},
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(write_whole_file(patch_path, patch_of(row.records, row.truncation)));
        patch_check patch;
        ASSERT_TRUE(check_patch(patch_path.c_str(), nullptr, nullptr, nullptr, &patch)) << row.name;
        const bytes body =
            applied_by_hand(bytes(file.begin() + 512, file.end()), row.records, row.truncation);
        const bytes beneath = joined(bytes(file.begin(), file.begin() + 512), body);
        for (bool holds : {false, true}) {
            const bytes &content = holds ? beneath : file;
            const std::string name = std::string(row.name) + (holds ? ", patched already" : "");
            ASSERT_TRUE(write_whole_file(file_path, content));
            const file_check_request request = {file_path.c_str(), CHECKSUM_ALL_KINDS,
                                                patch_path.c_str(), &patch, nullptr};
            file_check check;
            ASSERT_TRUE(check_file(&request, &check)) << name;
            if (!size_suggests_copier_header(content.size())) {
                // A truncated file has no header size left to guess.
                EXPECT_EQ(0, check.beneath_header.asked) << name;
                continue;
            }
            EXPECT_EQ(COPIER_HEADER_LIKELY, check.header_guess) << name;
            ASSERT_EQ(1, check.beneath_header.applies) << name;
            const bytes again_beneath = joined(
                bytes(content.begin(), content.begin() + 512),
                applied_by_hand(bytes(content.begin() + 512, content.end()), row.records,
                                row.truncation));
            EXPECT_EQ(again_beneath.size(), check.beneath_header.size) << name;
            expect_form(check, CHECK_FORM_BENEATH_HEADER, hashes_of(again_beneath), name);
            expect_form(check, CHECK_FORM_PATCHED,
                        hashes_of(applied_by_hand(content, row.records, row.truncation)), name);
            EXPECT_EQ(holds && again_beneath.size() == content.size() && again_beneath == content,
                      check.beneath_header.holds_patch != 0)
                << name;
            EXPECT_EQ(0, check.patched.holds_patch) << name;
        }
    }
    remove_temp_folder(folder);
}

// The patch alone: a truncation to 512 more than a multiple of 1 KiB (a
// header's worth more than an image's size) says it was likely made for a
// file with a copier header.
TEST(file_check, a_truncation_to_a_headered_size_is_told)
{
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string patch_path = path_in(folder, "p.ips");
    const struct {
        long truncation;
        int told;
    } rows[] = {{-1, 0}, {0, 0}, {512, 0}, {1024, 0}, {1536, 1}, {1537, 0}, {0x100200, 1},
                {0x100000, 0}};
    for (const auto &row : rows) {
        ASSERT_TRUE(
            write_whole_file(patch_path, patch_of({{2, from_text("x"), 0, 0}}, row.truncation)));
        patch_check patch;
        ASSERT_TRUE(check_patch(patch_path.c_str(), nullptr, nullptr, nullptr, &patch))
            << row.truncation;
        EXPECT_EQ(row.told, patch.truncates_to_headered_size) << row.truncation;
    }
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
    const file_check_request request = {file_path.c_str(), 1u << CHECKSUM_MD5, nullptr, nullptr,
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
        const file_check_request request = {file_path.c_str(), CHECKSUM_ALL_KINDS, nullptr,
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
    const file_check_request request = {file_path.c_str(), CHECKSUM_ALL_KINDS, nullptr, nullptr,
                                        nullptr};
    file_check check;
    ASSERT_TRUE(check_file(&request, &check));
    EXPECT_STREQ("352441C2", check.checksums[CHECK_FORM_FILE][CHECKSUM_CRC32]);
    EXPECT_STREQ("", check.checksums[CHECK_FORM_FILE][CHECKSUM_MD5]);
    EXPECT_STREQ("", check.checksums[CHECK_FORM_FILE][CHECKSUM_SHA1]);
    remove_temp_folder(folder);
}

} // namespace
