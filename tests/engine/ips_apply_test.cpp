/* Applying patches: outcomes and target bytes for the format's corner cases,
 * progress sequences, files that cannot be had, 4 GiB limits, and runs
 * without a result buffer. */
#include "tests/engine/engine_test.h"

namespace {

enum names { NO_PATH, TARGET_PATH, PATCH_PATH };

bytes hex(const char *h) { return from_hex(h); }
bytes text_bytes(const char *t) { return from_text(t); }
bytes with_header(const bytes &rest) { return joined(text_bytes("PATCH"), rest); }

// One run of apply_ips_patch: its two input files and what is expected from it. The field after is
// the target's whole content even when result is 0, because records applied before the failure
// stay in the file: with "000000 0001 78" and no end marker, ABCD is left as xBCD.
struct apply_case {
    const char *name;
    bytes target;
    bytes patch;
    int result;
    bytes after;
    enum text_role role;
    enum names names;
};

// The truncation rows rest on a tracked length that starts as the target's size and is raised to a
// record's end; a truncation may not exceed it. A record at 6 with 2 bytes raises 4 to 8, so a cut
// to 7 is accepted and leaves ABCD 00 00 78. A run of count 0 at 0x10 raises it to 16 without
// writing, so a cut to 16 there lengthens the file with 12 zeros. With a record ending at 2 it
// stays 4, and a cut to 5 fails.
std::vector<apply_case> apply_cases()
{
    // Records take effect in patch order, whatever their offsets. In the overwriting row ABCDEFGH
    // becomes AB1234GH, then ***234GH, then ***934GH.
    const bytes abcd = text_bytes("ABCD");
    // The bytes 45 4F 46 are both the end marker and the offset 0x454F46. The rows treat them as
    // the end when 0 or 3 bytes follow, the 3 being the truncation, and as a record's offset
    // otherwise; with 1 or 2 bytes after them that record is cut short, so the patch fails and
    // ABCD is untouched.
    const bytes eof = text_bytes("EOF");
    return {
        {"header only", abcd, text_bytes("PATCH"), 0, abcd, TEXT_EOF_NOT_FOUND, NO_PATH},
        {"empty patch", abcd, text_bytes("PATCHEOF"), 1, abcd, TEXT_PATCHED_SUCCESSFULLY,
         TARGET_PATH},
        {"example", bytes(0x200, 0x11),
         with_header(hex("000010 0002 4142 . 000100 0000 012C 00 . 454F46 . 000200")), 1,
         [] {
             // The run covers 0x12C = 300 bytes from 0x100 and so ends at 0x22C, past the target's
             // 0x200 bytes; the truncation to 0x200 then cuts it back, which leaves 0x100 zeros of
             // the run.
             bytes b(0x200, 0x11);
             b[0x10] = 0x41;
             b[0x11] = 0x42;
             std::fill(b.begin() + 0x100, b.begin() + 0x200, 0);
             return b;
         }(),
         TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"truncation to the tracked length", abcd, with_header(hex("454F46 000004")), 1, abcd,
         TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"truncation shortens", abcd, with_header(hex("454F46 000001")), 1, text_bytes("A"),
         TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"truncation empties", abcd, with_header(hex("454F46 000000")), 1, bytes(),
         TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"truncation above the tracked length", abcd,
         with_header(hex("000001 0001 78 . 454F46 000005")), 0, text_bytes("AxCD"),
         TEXT_TRUNCATE_INVALID, NO_PATH},
        {"truncation within a record's reach", abcd,
         with_header(hex("000006 0002 7879 . 454F46 000007")), 1,
         joined(abcd, hex("00 00 78")), TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"zero-count run raises the tracked length", abcd,
         with_header(hex("000010 0000 0000 55 . 454F46 000010")), 1,
         joined(abcd, bytes(12, 0)), TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"zero-count run writes nothing", abcd, with_header(hex("000010 0000 0000 55 . 454F46")),
         1, abcd, TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"zero-count run shortly after a record writes nothing either", abcd,
         with_header(hex("000001 0001 78 . 000010 0000 0000 55 . 000003 0001 79 . 454F46")), 1,
         text_bytes("AxCy"), TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"record beyond the end fills with zeros", abcd, with_header(hex("000006 0001 7A 454F46")),
         1, joined(abcd, hex("00 00 7A")), TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"later records overwrite earlier ones", text_bytes("ABCDEFGH"),
         with_header(hex("000002 0004 31323334 . 000000 0000 0003 2A . 000003 0001 39 . 454F46")),
         1, text_bytes("***934GH"), TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"records a short gap apart keep the bytes between them", text_bytes("ABCDEFGH"),
         with_header(hex("000001 0001 78 . 000003 0001 79 . 000006 0001 7A . 454F46")), 1,
         text_bytes("AxCyEFzH"), TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"a gap past the end reads as zeros", text_bytes("AB"),
         with_header(hex("000001 0001 78 . 000004 0001 79 . 454F46")), 1,
         joined(text_bytes("Ax"), hex("00 00 79")), TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"records far apart and back again", bytes(0x50000, 0x11),
         with_header(hex("000000 0001 78 . 040000 0001 79 . 000002 0001 7A . 000004 0001 7B . "
                         "454F46")),
         1,
         [] {
             // The filler is not zero, so bytes 1 and 3 between the near records show it if the
             // engine changes them, and so does the long gap up to 0x40000. The patch jumps
             // forward and then back to offsets 2 and 4, which must not disturb what was written
             // at 0.
             bytes b(0x50000, 0x11);
             b[0] = 0x78;
             b[2] = 0x7A;
             b[4] = 0x7B;
             b[0x40000] = 0x79;
             return b;
         }(),
         TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"records in descending order", text_bytes("ABCDEFGH"),
         with_header(hex("000006 0001 79 . 000001 0001 78 . 454F46")), 1,
         text_bytes("AxCDEFyH"), TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"end marker and one byte", abcd, joined(text_bytes("PATCHEOF"), hex("00")), 0, abcd,
         TEXT_EOF_NOT_FOUND, NO_PATH},
        {"end marker and two bytes", abcd, joined(text_bytes("PATCHEOF"), hex("00 01")), 0, abcd,
         TEXT_EOF_NOT_FOUND, NO_PATH},
        {"end marker and four bytes: a record, then a cut offset", abcd,
         joined(text_bytes("PATCHEOF"), hex("00 01 41 42")), 0,
         [] {
             // Four bytes after the marker make it an offset: size 00 01 and data 41 form a record
             // at 0x454F46, so the target grows to 0x454F47 bytes with zeros from 4 on. The last
             // byte 42 starts an offset that never completes, so the run fails with the record
             // already written.
             bytes b(0x454F47, 0);
             std::copy_n("ABCD", 4, b.begin());
             b[0x454F46] = 0x41;
             return b;
         }(),
         TEXT_EOF_NOT_FOUND, NO_PATH},
        {"record data cut short", abcd, with_header(hex("000000 0001 78 . 000002 0003 7979")), 0,
         text_bytes("xBCD"), TEXT_EOF_NOT_FOUND, NO_PATH},
        {"run-length record cut short", abcd, with_header(hex("000000 0001 78 . 000002 0000 00")),
         0, text_bytes("xBCD"), TEXT_EOF_NOT_FOUND, NO_PATH},
        {"size field cut short", abcd, with_header(hex("000000 0001 78 . 000002 00")), 0,
         text_bytes("xBCD"), TEXT_EOF_NOT_FOUND, NO_PATH},
        {"offset cut short", abcd, with_header(hex("000000 0001 78 . 0000")), 0,
         text_bytes("xBCD"), TEXT_EOF_NOT_FOUND, NO_PATH},
        {"no end marker", abcd, with_header(hex("000000 0001 78")), 0, text_bytes("xBCD"),
         TEXT_EOF_NOT_FOUND, NO_PATH},
        {"truncation cut short", abcd, with_header(hex("454F46 0000")), 0, abcd,
         TEXT_EOF_NOT_FOUND, NO_PATH},
        {"header in lower case", abcd, text_bytes("patchEOF"), 0, abcd,
         TEXT_ENGINE_NOT_AN_IPS_FILE, PATCH_PATH},
        {"patch shorter than a header", abcd, text_bytes("PATC"), 0, abcd,
         TEXT_ENGINE_NOT_AN_IPS_FILE, PATCH_PATH},
        {"empty patch file", abcd, bytes(), 0, abcd, TEXT_ENGINE_NOT_AN_IPS_FILE, PATCH_PATH},
        {"empty target grows", bytes(), with_header(hex("000000 0000 0003 61 . 454F46")), 1,
         text_bytes("aaa"), TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"largest record", abcd, with_header(joined(joined(hex("000001 FFFF"), bytes(0xFFFF, 0x33)),
                                                    eof)),
         1, joined(text_bytes("A"), bytes(0xFFFF, 0x33)), TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
        {"largest run at the last offset", abcd, with_header(hex("FFFFFF 0000 FFFF 44 454F46")), 1,
         [] {
             // 0xFFFFFF is the largest 3-byte offset and 0xFFFF the largest 2-byte count, so this
             // file of 0x100FFFE bytes is the longest that a record can produce from a short
             // target.
             bytes b(0xFFFFFF + 0xFFFF, 0);
             std::copy_n("ABCD", 4, b.begin());
             std::fill(b.begin() + 0xFFFFFF, b.end(), 0x44);
             return b;
         }(),
         TEXT_PATCHED_SUCCESSFULLY, TARGET_PATH},
    };
}

TEST_F(engine_test, applying_gives_each_outcome_its_target_and_message)
{
    for (const apply_case &c : apply_cases()) {
        EXPECT_EQ(apply(c.target, c.patch), c.result) << c.name;
        bytes after = contents(path("target.bin"));
        EXPECT_TRUE(after == c.after) << c.name << ": " << after.size() << " bytes";
        std::string named = c.names == TARGET_PATH  ? path("target.bin")
                            : c.names == PATCH_PATH ? path("patch.ips")
                                                    : std::string();
        EXPECT_EQ(std::string(text), message_text(c.role, named)) << c.name;
        std::vector<std::string> progress = recording_front_end_progress(front);
        ASSERT_FALSE(progress.empty()) << c.name;
        EXPECT_EQ(progress.front(), progress_line(0, TEXT_GETTING_FILE_INFORMATION)) << c.name;
        // Compares two truths: the last line must be the completion message when the run succeeded
        // and must not be when it failed.
        EXPECT_EQ(progress.back() == progress_line(100, TEXT_COMPLETE), c.result == 1) << c.name;
    }
}

/* The return value never depends on the buffer, and nothing is formatted
 * without one; nor does a batch run (no window) change any outcome. */
TEST_F(engine_test, no_result_buffer_and_no_window_change_no_outcome)
{
    // The same table runs again with both buffer and window null. The target's bytes must match
    // too, so a caller that wants neither text nor progress still gets the full patching.
    for (const apply_case &c : apply_cases()) {
        EXPECT_TRUE(write_whole_file(path("target.bin"), c.target));
        EXPECT_TRUE(write_whole_file(path("patch.ips"), c.patch));
        EXPECT_EQ(apply_ips_patch(path("target.bin").c_str(), path("patch.ips").c_str(), nullptr,
                                  nullptr, UM_PROGRESS),
                  c.result)
            << c.name;
        EXPECT_TRUE(contents(path("target.bin")) == c.after) << c.name;
    }
    // A null path gives 0 and neither text nor progress. The loop above passed no buffer and no
    // window, so anything found in them below would come from these two calls.
    EXPECT_EQ(apply_ips_patch(nullptr, path("patch.ips").c_str(), text,
                              recording_front_end_window(front), UM_PROGRESS),
              0);
    EXPECT_EQ(apply_ips_patch(path("target.bin").c_str(), nullptr, text,
                              recording_front_end_window(front), UM_PROGRESS),
              0);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(recording_front_end_lines(front).empty());
}

/* A patch of 160 bytes whose 19 records of 8 bytes each, and then its end
 * marker, end their offset fields at 8, 16, ... 160: 5 %, 10 %, ... 100 %. */
bytes five_percent_steps()
{
    bytes patch = text_bytes("PATCH");
    for (int i = 0; i < 19; i++)
        patch = joined(patch, hex("000000 0003 414243"));
    return joined(patch, text_bytes("EOF"));
}

/* The progress of a successful run whose throttled steps are these. */
std::vector<std::string> processing(std::vector<unsigned> steps)
{
    // The end marker's own step can be 100 as well, so a run may show 100 twice, first with the
    // processing text and then with the completion text, which the throttle does not hold back.
    std::vector<std::string> lines = {progress_line(0, TEXT_GETTING_FILE_INFORMATION)};
    for (unsigned step : steps)
        lines.push_back(progress_line(step, TEXT_PROCESSING_PATCH));
    lines.push_back(progress_line(100, TEXT_COMPLETE));
    return lines;
}

TEST_F(engine_test, progress_follows_the_read_position_in_the_patch)
{
    // A percent is the position just after an offset field or end marker, over the patch's size,
    // rounded down. In the 26-byte example these end at 8, 15 and 23: 800 / 26 gives 30, 1500 / 26
    // gives 57 and 2300 / 26 gives 88. A record need not be complete for its message to be sent,
    // so a patch of 10 bytes that breaks off after the size field still reports 8 of 10, which is
    // 80.
    struct row {
        const char *name;
        bytes patch;
        std::vector<std::string> progress;
    } rows[] = {
        {"empty patch",
         text_bytes("PATCHEOF"),
         {progress_line(0, TEXT_GETTING_FILE_INFORMATION), progress_line(100, TEXT_PROCESSING_PATCH),
          progress_line(100, TEXT_COMPLETE)}},
        {"example of 26 bytes",
         with_header(hex("000010 0002 4142 . 000100 0000 012C 00 . 454F46 . 000200")),
         {progress_line(0, TEXT_GETTING_FILE_INFORMATION), progress_line(30, TEXT_PROCESSING_PATCH),
          progress_line(57, TEXT_PROCESSING_PATCH), progress_line(88, TEXT_PROCESSING_PATCH),
          progress_line(100, TEXT_COMPLETE)}},
        {"failure sends no final message",
         with_header(hex("000000 0001 78")),
         {progress_line(0, TEXT_GETTING_FILE_INFORMATION), progress_line(72, TEXT_PROCESSING_PATCH)}},
        {"record cut after its offset: the offset's position is reported",
         with_header(hex("000000 0001")),
         {progress_line(0, TEXT_GETTING_FILE_INFORMATION), progress_line(80, TEXT_PROCESSING_PATCH)}},
        {"record at the end marker's offset cut short: its offset's position is reported",
         with_header(hex("454F46 0000")),
         {progress_line(0, TEXT_GETTING_FILE_INFORMATION), progress_line(80, TEXT_PROCESSING_PATCH)}},
        {"offset cut short: nothing is reported", with_header(hex("0000")),
         {progress_line(0, TEXT_GETTING_FILE_INFORMATION)}},
        {"header only", text_bytes("PATCH"), {progress_line(0, TEXT_GETTING_FILE_INFORMATION)}},
        {"offsets read exactly 5 % apart", five_percent_steps(),
         processing({5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95,
                     100})},
    };
    for (const row &r : rows) {
        apply(text_bytes("ABCD"), r.patch);
        EXPECT_EQ(recording_front_end_progress(front), r.progress) << r.name;
        for (const recorded_message &m : recording_front_end_messages(front))
            EXPECT_EQ(m.message, UM_PROGRESS) << r.name;
    }

    /* 100 one-byte records: the steps shown are at least 5 apart, and no
     * more than 20 of them. */
    bytes many = text_bytes("PATCH");
    for (int i = 0; i < 100; i++)
        many = joined(many, hex("000000 0001 41"));
    apply(text_bytes("ABCD"), joined(many, text_bytes("EOF")));
    std::vector<std::string> progress = recording_front_end_progress(front);
    ASSERT_GE(progress.size(), 3u);
    unsigned last = 0;
    // The first line is left out because it is the start at 0, and the last because the completion
    // at 100 need not be 5 above the step before it.
    for (size_t i = 1; i + 1 < progress.size(); i++) {
        unsigned percent = (unsigned)std::stoul(progress[i]);
        EXPECT_GE(percent, last + 5) << progress[i];
        last = percent;
    }
    // The first message, at most 100 / 5 = 20 steps and the completion make 22.
    EXPECT_LE(progress.size(), 22u);
}

/* "PATCH" "EOF" 00 01 41 "EOF": the first "EOF" is a record's offset. */
TEST_F(engine_test, a_record_at_the_end_marker_offset_is_a_record)
{
    // Six bytes follow the first marker, neither 0 nor 3, so it is read as an offset with size 1
    // and data 41; nothing follows the second one, so that ends the patch.
    bytes patch = joined(text_bytes("PATCHEOF"), joined(hex("0001 41"), text_bytes("EOF")));
    ASSERT_EQ(apply(text_bytes("ABCD"), patch), 1) << text;
    bytes after = contents(path("target.bin"));
    ASSERT_EQ(after.size(), 0x454F47u);
    EXPECT_EQ(after[0x454F46], 0x41);
    EXPECT_TRUE(std::all_of(after.begin() + 4, after.begin() + 0x454F46,
                            [](uint8_t b) { return b == 0; }));

    /* Followed by more records and a truncation. */
    patch = with_header(hex("000000 0001 7A . 454F46 0002 4243 . 000001 0001 79 . 454F46 000003"));
    // z and y replace A and B. The record at 0x454F46 first makes the file over 4 MiB long, and
    // the last marker's 3 bytes cut it to 3, so the C left is the target's own third byte.
    ASSERT_EQ(apply(text_bytes("ABCD"), patch), 1) << text;
    EXPECT_TRUE(contents(path("target.bin")) == text_bytes("zyC"));
}

TEST_F(engine_test, files_that_cannot_be_had_are_named_in_the_message)
{
    const bytes patch = text_bytes("PATCHEOF");
    const bytes abcd = text_bytes("ABCD");

    /* Missing patch, missing target. */
    EXPECT_TRUE(write_whole_file(path("target.bin"), abcd));
    EXPECT_EQ(apply_ips_patch(path("target.bin").c_str(), path("missing.ips").c_str(), text,
                              nullptr, UM_PROGRESS),
              0);
    EXPECT_EQ(std::string(text), message_text(TEXT_COULD_NOT_BE_OPENED, path("missing.ips")));
    EXPECT_TRUE(write_whole_file(path("patch.ips"), patch));
    EXPECT_EQ(apply_ips_patch(path("missing.bin").c_str(), path("patch.ips").c_str(), text,
                              nullptr, UM_PROGRESS),
              0);
    EXPECT_EQ(std::string(text),
              message_text(TEXT_COULD_NOT_OPEN_FOR_WRITING, path("missing.bin")));
    // A missing target must not be created by the attempt to open it.
    EXPECT_FALSE(file_exists(path("missing.bin")));

    /* A target that another holder has open, even only for reading; the
     * patch's header is checked first. */
    platform_file held = PLATFORM_NO_FILE;
    ASSERT_TRUE(platform_open_shared_read(path("target.bin").c_str(), &held));
    EXPECT_EQ(apply_ips_patch(path("target.bin").c_str(), path("patch.ips").c_str(), text,
                              nullptr, UM_PROGRESS),
              0);
    EXPECT_EQ(std::string(text), message_text(TEXT_COULD_NOT_OPEN_FOR_WRITING, path("target.bin")));
    EXPECT_TRUE(write_whole_file(path("other.ips"), text_bytes("PATCX")));
    EXPECT_EQ(apply_ips_patch(path("target.bin").c_str(), path("other.ips").c_str(), text,
                              nullptr, UM_PROGRESS),
              0);
    EXPECT_EQ(std::string(text), message_text(TEXT_ENGINE_NOT_AN_IPS_FILE, path("other.ips")));
    platform_close(held);

    /* A target that is a symbolic link is refused, and the file it names
     * keeps its bytes (natively; the Windows tests make no links). */
    if (make_symbolic_link(path("target.bin"), path("link.bin"))) {
        // Unlike the bare PATCHEOF used above, this patch would turn ABCD into zBCD, so the
        // comparison at the end of the test would reveal a write made through the link.
        ASSERT_TRUE(
            write_whole_file(path("change.ips"), with_header(hex("000000 0001 7A . 454F46"))));
        EXPECT_EQ(apply_ips_patch(path("link.bin").c_str(), path("change.ips").c_str(), text,
                                  nullptr, UM_PROGRESS),
                  0);
        EXPECT_EQ(std::string(text),
                  message_text(TEXT_COULD_NOT_OPEN_FOR_WRITING, path("link.bin")));
    }

    /* A patch that another holder writes. */
    ASSERT_TRUE(platform_open_exclusive_update(path("patch.ips").c_str(), &held));
    EXPECT_EQ(apply_ips_patch(path("target.bin").c_str(), path("patch.ips").c_str(), text,
                              nullptr, UM_PROGRESS),
              0);
    EXPECT_EQ(std::string(text), message_text(TEXT_COULD_NOT_BE_OPENED, path("patch.ips")));
    platform_close(held);

    /* Nothing of the failures touched the target. */
    EXPECT_TRUE(contents(path("target.bin")) == abcd);
}

TEST_F(engine_test, files_of_4_gib_are_refused_and_one_byte_less_is_not)
{
    // 2 to the power 32 is the first size that does not fit in 32 bits; one byte less, 0xFFFFFFFF,
    // is the largest that does.
    const uint64_t four_gib = 0x100000000ull;
    ASSERT_TRUE(make_sparse_file(path("huge.bin"), four_gib));
    ASSERT_TRUE(write_whole_file(path("patch.ips"), text_bytes("PATCHEOF")));
    EXPECT_EQ(apply_ips_patch(path("huge.bin").c_str(), path("patch.ips").c_str(), text, nullptr,
                              UM_PROGRESS),
              0);
    EXPECT_EQ(std::string(text), message_text(TEXT_FILE_LARGER_THAN_4GB));

    ASSERT_TRUE(make_sparse_file(path("huge.ips"), four_gib));
    // With a valid header in place the patch is refused for its size and not as a file of another
    // kind.
    ASSERT_TRUE(write_file_at(path("huge.ips"), 0, text_bytes("PATCH")));
    ASSERT_TRUE(write_whole_file(path("target.bin"), text_bytes("ABCD")));
    EXPECT_EQ(apply_ips_patch(path("target.bin").c_str(), path("huge.ips").c_str(), text, nullptr,
                              UM_PROGRESS),
              0);
    EXPECT_EQ(std::string(text), message_text(TEXT_FILE_LARGER_THAN_4GB));

    /* A target of 4 GiB - 1 is patched, cut and kept at its length. */
    ASSERT_TRUE(make_sparse_file(path("huge.bin"), four_gib - 1));
    // FFFFFF is the largest truncation that three bytes can spell, so the file shrinks from 4 GiB
    // - 1 to 16777215 bytes.
    ASSERT_TRUE(write_whole_file(path("patch.ips"),
                                 with_header(hex("000002 0001 41 . 454F46 FFFFFF"))));
    EXPECT_EQ(apply_ips_patch(path("huge.bin").c_str(), path("patch.ips").c_str(), text, nullptr,
                              UM_PROGRESS),
              1)
        << text;
    uint64_t size = 0;
    EXPECT_TRUE(file_size_of(path("huge.bin"), &size));
    EXPECT_EQ(size, 0xFFFFFFull);
    // The run before cut the file, so it is made anew at full length; without a truncation the
    // record at offset 2 must leave that length as it is.
    ASSERT_TRUE(make_sparse_file(path("huge.bin"), four_gib - 1));
    ASSERT_TRUE(write_whole_file(path("patch.ips"), with_header(hex("000002 0001 41 . 454F46"))));
    EXPECT_EQ(apply_ips_patch(path("huge.bin").c_str(), path("patch.ips").c_str(), text, nullptr,
                              UM_PROGRESS),
              1)
        << text;
    EXPECT_TRUE(file_size_of(path("huge.bin"), &size));
    EXPECT_EQ(size, four_gib - 1);
}

TEST_F(engine_test, only_a_readable_file_starting_with_the_header_is_an_ips_file)
{
    // Just the first five bytes count. A lone PATCH and PATCH followed by other text pass here,
    // although applying the former fails for want of an end marker.
    struct row {
        const char *name;
        const char *content; /* null: no such file */
        int result;
    } rows[] = {
        {"patch", "PATCHEOF", 1},
        {"header alone", "PATCH", 1},
        {"header and anything", "PATCH and more", 1},
        {"four bytes", "PATC", 0},
        {"empty", "", 0},
        {"lower case", "patchEOF", 0},
        {"missing", nullptr, 0},
    };
    for (const row &r : rows) {
        // Each row has a file of its own, named after the row. The first one, patch.ips, stays in
        // the folder and is the file held open further down.
        std::string file = path((std::string(r.name) + ".ips").c_str());
        if (r.content != nullptr) {
            ASSERT_TRUE(write_whole_file(file, text_bytes(r.content)));
        }
        EXPECT_EQ(is_ips_file(file.c_str()), r.result) << r.name;
    }
    EXPECT_EQ(is_ips_file(folder.c_str()), 0) << "a folder";

    platform_file held = PLATFORM_NO_FILE;
    // While it is held for exclusive update the file counts as not being a patch, although its
    // header is intact; a holder that shares reading does not get in the way.
    ASSERT_TRUE(platform_open_exclusive_update(path("patch.ips").c_str(), &held));
    EXPECT_EQ(is_ips_file(path("patch.ips").c_str()), 0) << "held for writing";
    platform_close(held);
    ASSERT_TRUE(platform_open_shared_read(path("patch.ips").c_str(), &held));
    EXPECT_EQ(is_ips_file(path("patch.ips").c_str()), 1) << "held for reading";
    platform_close(held);
}

} // namespace
