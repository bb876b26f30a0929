/* Creating patches: exact patch bytes and progress for the edge cases, the
 * failures and what they leave, the limits of what a patch can reach, and
 * the round trip through the applier. */
#include "tests/engine/engine_test.h"

#include "engine/file_view.h"
#include "engine/ips_format.h"
#include "engine/job_stop.h"

namespace {

bytes text_bytes(const char *t) { return from_text(t); }
bytes hex(const char *h) { return from_hex(h); }

/* The first length bytes of b. */
bytes cut(const bytes &b, uint32_t length) { return bytes(b.begin(), b.begin() + length); }

std::vector<std::string> fixed_progress(std::vector<unsigned> steps, int complete)
{
    std::vector<std::string> lines = {progress_line(0, TEXT_GETTING_FILE_INFORMATION),
                                      progress_line(0, TEXT_CREATING)};
    for (unsigned step : steps)
        lines.push_back(progress_line(step, TEXT_CREATING));
    if (complete)
        lines.push_back(progress_line(100, TEXT_COMPLETE));
    return lines;
}

/* Every 5 % step from 5 up to last: what a scan by compared position sends
 * over equal bytes. */
std::vector<unsigned> every_fifth_up_to(unsigned last)
{
    std::vector<unsigned> steps;
    for (unsigned step = 5; step <= last; step += 5)
        steps.push_back(step);
    return steps;
}

TEST_F(engine_test, created_patches_hold_exactly_the_differences)
{
    bytes hundred(100, 0x20);
    bytes hundred_changed = hundred;
    for (size_t at : {1, 3, 10, 50, 98})
        hundred_changed[at] = 0x21;
    bytes hundred_changed_at_4 = hundred;
    hundred_changed_at_4[4] = 0x21;

    struct row {
        const char *name;
        bytes unmodified;
        bytes modified;
        const char *patch;
        std::vector<unsigned> steps;
    } rows[] = {
        {"two runs", text_bytes("ABCDEFGH"), text_bytes("ABxDEyyH"),
         "50 41 54 43 48 . 00 00 02 00 01 78 . 00 00 05 00 02 79 79 . 45 4F 46", {37, 87}},
        {"identical", text_bytes("ABCD"), text_bytes("ABCD"), "50 41 54 43 48 45 4F 46", {}},
        {"both empty", bytes(), bytes(), "50 41 54 43 48 45 4F 46", {}},
        {"shorter", text_bytes("ABCDEFGH"), text_bytes("ABCD"), "50 41 54 43 48 . 45 4F 46 . 00 00 04",
         {}},
        {"longer", text_bytes("ABCD"), text_bytes("ABCDEFGH"),
         "50 41 54 43 48 . 00 00 04 00 04 45 46 47 48 . 45 4F 46", {}},
        {"run open at the end joins the added bytes", text_bytes("ABCD"), text_bytes("ABxyEFGH"),
         "50 41 54 43 48 . 00 00 02 00 06 78 79 45 46 47 48 . 45 4F 46", {}},
        {"added zeros", text_bytes("ABCD"), joined(text_bytes("ABCD"), bytes(100, 0)),
         "50 41 54 43 48 . 00 00 04 00 00 00 64 00 . 45 4F 46", {}},
        {"from empty", bytes(), text_bytes("ABCD"),
         "50 41 54 43 48 . 00 00 00 00 04 41 42 43 44 . 45 4F 46", {}},
        {"to empty", text_bytes("ABCD"), bytes(), "50 41 54 43 48 . 45 4F 46 . 00 00 00", {}},
        {"five scattered bytes", hundred, hundred_changed,
         "50 41 54 43 48 . 000001 0001 21 . 000003 0001 21 . 00000A 0001 21 . 000032 0001 21 ."
         " 000062 0001 21 . 45 4F 46",
         {11, 51, 99}},
        /* The run ends before position 5, the first 5 % step: it is sent. */
        {"run ending exactly at a step", hundred, hundred_changed_at_4,
         "50 41 54 43 48 . 000004 0001 21 . 45 4F 46", {5}},
        {"last compared byte differs and file shrinks", text_bytes("ABCDEF"), text_bytes("ABCx"),
         "50 41 54 43 48 . 000003 0001 78 . 45 4F 46 . 000004", {}},
        /* Where a repeat becomes a run-length record: at 9 bytes when it
         * begins the differing run, with 6 bytes saved after others. */
        {"repeat of 8 bytes at the start stays plain", bytes(10, 0), joined(bytes(8, 0xAA), hex("01 02")),
         "50 41 54 43 48 . 000000 000A AAAAAAAAAAAAAAAA 0102 . 45 4F 46", {}},
        {"repeat of 9 bytes at the start is a run", bytes(11, 0), joined(bytes(9, 0xAA), hex("01 02")),
         "50 41 54 43 48 . 000000 0000 0009 AA . 000009 0002 0102 . 45 4F 46", {}},
        {"repeat of 13 bytes inside stays plain", bytes(17, 0), joined(joined(hex("01 02"), bytes(13, 0xAA)), hex("03 04")),
         "50 41 54 43 48 . 000000 0011 0102 AAAAAAAAAAAAAAAAAAAAAAAAAA 0304 . 45 4F 46", {}},
        {"repeat of 14 bytes inside is a run", bytes(18, 0), joined(joined(hex("01 02"), bytes(14, 0xAA)), hex("03 04")),
         "50 41 54 43 48 . 000000 0002 0102 . 000002 0000 000E AA . 000010 0002 0304 . 45 4F 46",
         {}},
    };
    for (const row &r : rows) {
        EXPECT_EQ(create(r.unmodified, r.modified), 1) << r.name << ": " << text;
        EXPECT_EQ(to_hex(contents(path("patch.ips"))), to_hex(hex(r.patch))) << r.name;
        EXPECT_EQ(std::string(text), message_text(TEXT_IPS_FILE_CREATED, path("patch.ips")))
            << r.name;
        EXPECT_EQ(recording_front_end_progress(front), fixed_progress(r.steps, 1)) << r.name;

        /* The same patch with no window and no buffer. */
        ASSERT_TRUE(write_whole_file(path("patch.ips"), text_bytes("old content, replaced")));
        EXPECT_EQ(create_ips_patch(path("unmodified.bin").c_str(), path("modified.bin").c_str(),
                                   path("patch.ips").c_str(), nullptr, nullptr, UM_PROGRESS),
                  1)
            << r.name;
        EXPECT_EQ(to_hex(contents(path("patch.ips"))), to_hex(hex(r.patch))) << r.name;
    }
}

TEST_F(engine_test, creation_failures_name_the_file_and_leave_what_was_written)
{
    const bytes abcd = text_bytes("ABCD");
    ASSERT_TRUE(write_whole_file(path("unmodified.bin"), abcd));
    ASSERT_TRUE(write_whole_file(path("modified.bin"), text_bytes("ABxD")));
    auto run = [this](const std::string &unmodified, const std::string &modified,
                      const std::string &patch) {
        text[0] = '\0';
        recording_front_end_clear(front);
        return create_ips_patch(unmodified.c_str(), modified.c_str(), patch.c_str(), text,
                                recording_front_end_window(front), UM_PROGRESS);
    };
    const std::vector<std::string> opening_only = {
        progress_line(0, TEXT_GETTING_FILE_INFORMATION)};

    EXPECT_EQ(run(path("missing.bin"), path("modified.bin"), path("patch.ips")), 0);
    EXPECT_EQ(std::string(text), message_text(TEXT_COULD_NOT_BE_OPENED, path("missing.bin")));
    EXPECT_EQ(recording_front_end_progress(front), opening_only);
    EXPECT_FALSE(file_exists(path("patch.ips")));

    EXPECT_EQ(run(path("unmodified.bin"), path("missing.bin"), path("patch.ips")), 0);
    EXPECT_EQ(std::string(text), message_text(TEXT_COULD_NOT_BE_OPENED, path("missing.bin")));
    EXPECT_FALSE(file_exists(path("patch.ips")));

    /* An input that another holder is writing cannot be opened. */
    platform_file held = PLATFORM_NO_FILE;
    ASSERT_TRUE(platform_open_exclusive_update(path("modified.bin").c_str(), &held));
    EXPECT_EQ(run(path("unmodified.bin"), path("modified.bin"), path("patch.ips")), 0);
    EXPECT_EQ(std::string(text), message_text(TEXT_COULD_NOT_BE_OPENED, path("modified.bin")));
    platform_close(held);

    /* A folder in the patch's place, and a patch file held by another: both
     * refused, and the held file keeps its contents. */
    EXPECT_EQ(run(path("unmodified.bin"), path("modified.bin"), folder), 0);
    EXPECT_EQ(std::string(text), message_text(TEXT_COULD_NOT_CREATE_NEW_FILE));
    EXPECT_EQ(recording_front_end_progress(front), opening_only);
    ASSERT_TRUE(write_whole_file(path("held.ips"), abcd));
    ASSERT_TRUE(platform_open_shared_read(path("held.ips").c_str(), &held));
    EXPECT_EQ(run(path("unmodified.bin"), path("modified.bin"), path("held.ips")), 0);
    EXPECT_EQ(std::string(text), message_text(TEXT_COULD_NOT_CREATE_NEW_FILE));
    platform_close(held);
    EXPECT_TRUE(contents(path("held.ips")) == abcd);

    /* One file as both inputs: two readers that let others read coexist. */
    EXPECT_EQ(run(path("unmodified.bin"), path("unmodified.bin"), path("patch.ips")), 1) << text;
}

/* Records can start at 0xFFFFFF at the latest and reach 0x100FFFD; the
 * files here are just past the mapped heads, so the reading beyond them is
 * used too. */
TEST_F(engine_test, creation_reaches_exactly_as_far_as_a_record_can)
{
    const uint32_t size = FILE_VIEW_HEAD_SIZE + 3 * 65536 + 123;
    bytes base(size);
    uint32_t seed = 99;
    for (uint8_t &b : base)
        b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);
    auto changed = [&base](uint32_t from, uint32_t count) {
        bytes out = base;
        for (uint32_t i = from; i < from + count; i++)
            out[i] = (uint8_t)(out[i] + 1 + i % 2);
        return out;
    };
    auto flipped = [](bytes b, uint32_t at) {
        b[at] ^= 0xFF;
        return b;
    };

    struct row {
        const char *name;
        bytes unmodified;
        bytes modified;
        int result;
        std::vector<std::string> shapes; /* of a successful patch */
        std::string truncation;
        uint32_t beyond; /* of a failed one: the offset it names, 0 for none */
    } rows[] = {
        {"identical beyond 16 MiB", base, base, 1, {}, "", 0},
        {"run from the last offset to the last reachable byte", base, changed(0xFFFFFF, 0xFFFF), 1,
         {"plain FFFFFF 65535"}, "", 0},
        {"early run and one at the last offset", base, flipped(changed(0xFFFFFF, 0xFFFF), 5), 1,
         {"plain 5 1", "plain FFFFFF 65535"}, "", 0},
        {"run one byte too long", base, changed(0xFFFFFF, 0x10000), 0, {}, "", 0x1000000},
        {"run from below 16 MiB one byte too long", base, changed(0xFFFF00, 0x10100), 0, {}, "",
         0x1000000},
        {"difference just above the last offset", base, changed(0x1000000, 1), 0, {}, "",
         0x1000000},
        {"a run across 16 MiB that fits, then one beyond", base,
         flipped(changed(0xFFFFFF, 0xFFFF), 0x100FFFF), 0, {}, "", 0x100FFFF},
        {"difference at the first unreachable byte", base, changed(IPS_REACH, 1), 0, {}, "",
         IPS_REACH},
        {"difference in the last byte of the head", base, changed(FILE_VIEW_HEAD_SIZE - 1, 1), 0,
         {}, "", FILE_VIEW_HEAD_SIZE - 1},
        {"difference beyond the head", base, changed(FILE_VIEW_HEAD_SIZE + 65536 + 7, 1), 0, {},
         "", FILE_VIEW_HEAD_SIZE + 65536 + 7},
        {"difference in the very last byte", base, changed(size - 1, 1), 0, {}, "", size - 1},
        {"added bytes up to the last reachable byte", cut(base, 0xFFFFFF), cut(base, IPS_REACH), 1,
         {"plain FFFFFF 65535"}, "", 0},
        {"added bytes one beyond", cut(base, 0xFFFFFF), cut(base, IPS_REACH + 1), 0, {}, "",
         0x1000000},
        {"added bytes beyond the head", cut(base, 0xFFFFFF), base, 0, {}, "", 0x1000000},
        {"added bytes past a longer equal stretch", cut(base, FILE_VIEW_HEAD_SIZE + 5), base, 0,
         {}, "", FILE_VIEW_HEAD_SIZE + 5},
        {"added bytes after a run open at the end", cut(base, 0x1000010),
         cut(changed(0x1000008, 8), 0x1000020), 0, {}, "", 0x1000008},
        {"shorter but still above the largest truncation", base, cut(base, 0x1000000), 0, {}, "",
         0x1000000},
        {"shorter, far above the largest truncation", base, cut(base, IPS_REACH + 9), 0, {}, "",
         IPS_REACH + 9},
        {"shorter down to the largest truncation", base, cut(base, 0xFFFFFF), 1, {}, "FFFFFF", 0},
    };
    for (const row &r : rows) {
        EXPECT_EQ(create(r.unmodified, r.modified), r.result) << r.name;
        bytes patch = contents(path("patch.ips"));
        if (r.result) {
            EXPECT_EQ(result.beyond_reach, 0) << r.name;
            EXPECT_EQ(result.first_beyond, 0u) << r.name;
            patch_listing listing = list_patch(patch);
            EXPECT_TRUE(listing.ok) << r.name;
            EXPECT_EQ(listing.shapes, r.shapes) << r.name;
            EXPECT_EQ(listing.truncation, r.truncation) << r.name;
            EXPECT_EQ(apply(r.unmodified, patch), 1) << r.name << ": " << text;
            EXPECT_TRUE(contents(path("target.bin")) == r.modified) << r.name;
        } else {
            EXPECT_EQ(std::string(text), message_text(TEXT_ERROR_DURING_CREATION)) << r.name;
            /* The sentence stays the same; the offset is the front end's
             * to add. */
            EXPECT_EQ(result.beyond_reach, 1) << r.name;
            EXPECT_EQ(result.first_beyond, r.beyond)
                << r.name << std::hex << ": 0x" << result.first_beyond;
            std::vector<std::string> progress = recording_front_end_progress(front);
            ASSERT_FALSE(progress.empty()) << r.name;
            EXPECT_NE(progress.back(), progress_line(100, TEXT_COMPLETE)) << r.name;
        }
    }
}

/* Failures after the patch file was made leave it as written so far: the
 * records before a difference at 0x1000000, or the end marker before a
 * truncation that cannot be stored. */
TEST_F(engine_test, failed_creation_leaves_the_records_before_the_failure)
{
    bytes unmodified(0x1000001, 0);
    bytes modified = unmodified;
    modified[0x10] = 1;
    modified[0x1000000] = 1;
    EXPECT_EQ(create(unmodified, modified), 0);
    EXPECT_EQ(std::string(text), message_text(TEXT_ERROR_DURING_CREATION));
    EXPECT_EQ(to_hex(contents(path("patch.ips"))), to_hex(hex("50 41 54 43 48 000010 0001 01")));
    /* More than 16 MiB compared: progress by position, up to the failure. */
    EXPECT_EQ(recording_front_end_progress(front), fixed_progress(every_fifth_up_to(95), 0));

    /* At the far limit: records and progress up to the failure, nothing
     * after it. */
    modified = unmodified;
    modified[0x200000] = 1;
    modified[0x800000] = 2;
    modified[0x1000000] = 3;
    EXPECT_EQ(create(unmodified, modified), 0);
    EXPECT_EQ(std::string(text), message_text(TEXT_ERROR_DURING_CREATION));
    EXPECT_EQ(to_hex(contents(path("patch.ips"))),
              to_hex(hex("50 41 54 43 48 200000 0001 01 800000 0001 02")));
    EXPECT_EQ(recording_front_end_progress(front), fixed_progress(every_fifth_up_to(95), 0));

    modified = bytes(0x1000000, 0);
    EXPECT_EQ(create(unmodified, modified), 0);
    EXPECT_EQ(to_hex(contents(path("patch.ips"))), to_hex(hex("50 41 54 43 48 45 4F 46")));
    EXPECT_EQ(std::string(text), message_text(TEXT_ERROR_DURING_CREATION));
}

/* Up to 16 MiB compared, progress follows the ends of runs alone; above
 * it, also the compared position, so equal bytes move the bar as well.
 * The step at each run's end comes first where both fall together. */
TEST_F(engine_test, creation_above_16_mib_sends_progress_by_compared_position)
{
    struct row {
        const char *name;
        uint32_t size;
        std::vector<uint32_t> changed; /* positions of one-byte differences */
        std::vector<unsigned> steps;
    } rows[] = {
        {"16 MiB, equal", 0x1000000, {}, {}},
        {"16 MiB, one run in the middle", 0x1000000, {0x800000}, {50}},
        {"16 MiB and one byte, equal", 0x1000001, {}, every_fifth_up_to(95)},
        {"16 MiB and one byte, runs too", 0x1000001, {0x10, 0x900000}, every_fifth_up_to(95)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        bytes unmodified(r.size, 0);
        bytes modified = unmodified;
        for (uint32_t at : r.changed)
            modified[at] = 1;
        ASSERT_EQ(create(unmodified, modified), 1) << text;
        EXPECT_EQ(recording_front_end_progress(front), fixed_progress(r.steps, 1));
    }
}

/* A stop requested from another thread ends a run at its next look, every
 * few MiB, as a failure with no message: the engine leaves the result text
 * empty and sends no "Complete". A cleared request lets the next run go. */
TEST_F(engine_test, a_requested_stop_ends_the_run_without_a_message)
{
    bytes unmodified(0x400000, 0);
    bytes modified = unmodified;
    modified[0x300000] = 1;
    request_job_stop();
    EXPECT_EQ(create(unmodified, modified), 0);
    EXPECT_EQ(std::string(text), "");
    EXPECT_EQ(recording_front_end_progress(front), fixed_progress({}, 0));

    EXPECT_EQ(apply(text_bytes("abcdefgh"), hex("50 41 54 43 48 000002 0003 58595A 45 4F 46")), 0);
    EXPECT_EQ(std::string(text), "");
    EXPECT_EQ(recording_front_end_progress(front),
              (std::vector<std::string>{progress_line(0, TEXT_GETTING_FILE_INFORMATION)}));
    EXPECT_EQ(to_hex(contents(path("target.bin"))), to_hex(text_bytes("abcdefgh")));

    clear_job_stop();
    EXPECT_EQ(create(unmodified, modified), 1) << text;
    EXPECT_EQ(apply(text_bytes("abcdefgh"), hex("50 41 54 43 48 000002 0003 58595A 45 4F 46")), 1)
        << text;
}

/* What a reader does that takes the first "EOF" where a record could start
 * for the end marker, as many other patchers do: records until then, the 3
 * bytes after it as the truncation size when they are there. */
int apply_stopping_at_first_eof(const bytes &patch, bytes *target)
{
    size_t at = 5;
    int ok = patch.size() >= 5 && std::string(patch.begin(), patch.begin() + 5) == "PATCH";
    int ended = 0;

    while (ok && !ended) {
        ok = patch.size() - at >= 3;
        if (ok && std::string(patch.begin() + at, patch.begin() + at + 3) == "EOF") {
            ended = 1;
            at += 3;
            if (patch.size() - at >= 3)
                target->resize(patch[at] << 16 | patch[at + 1] << 8 | patch[at + 2]);
        } else if (ok && (ok = patch.size() - at >= 5)) {
            uint32_t offset = patch[at] << 16 | patch[at + 1] << 8 | patch[at + 2];
            uint32_t size = patch[at + 3] << 8 | patch[at + 4];
            bytes data;
            at += 5;
            if (size != 0 && (ok = patch.size() - at >= size)) {
                data.assign(patch.begin() + at, patch.begin() + at + size);
                at += size;
            } else if (size == 0 && (ok = patch.size() - at >= 3)) {
                data.assign(patch[at] << 8 | patch[at + 1], patch[at + 2]);
                at += 3;
            }
            if (ok && target->size() < offset + data.size())
                target->resize(offset + data.size(), 0);
            if (ok)
                std::copy(data.begin(), data.end(), target->begin() + offset);
        }
    }
    return ok;
}

/* No created record starts at 0x454F46, where its offset field would read
 * "EOF": the record due there starts a byte earlier with the modified byte
 * there. Readers that stop at the first "EOF" then apply the whole patch,
 * and so does ours. */
TEST_F(engine_test, created_patches_have_no_record_whose_offset_reads_eof)
{
    const uint32_t eof_offset = 0x454F46;
    bytes base(eof_offset + 0x20000);
    uint32_t seed = 7;
    for (uint8_t &b : base) {
        b = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);
        if (b == 0x77)
            b = 0x78;
    }
    auto changed = [](bytes b, uint32_t from, uint32_t count) {
        for (uint32_t i = from; i < from + count; i++)
            b[i] = (uint8_t)(b[i] + 1 + i % 2);
        return b;
    };
    auto repeated = [](bytes b, uint32_t from, uint32_t count) {
        std::fill(b.begin() + from, b.begin() + from + count, 0x77);
        return b;
    };

    struct row {
        const char *name;
        bytes unmodified;
        bytes modified;
        std::vector<std::string> shapes;
        std::string truncation;
    } rows[] = {
        {"difference starting at 0x454F46", base, changed(base, eof_offset, 3),
         {"plain 454F45 4"}, ""},
        {"difference from 0x454F45 on through 0x454F46", base, changed(base, eof_offset - 1, 3),
         {"plain 454F45 3"}, ""},
        {"repeat starting at 0x454F46", base, repeated(base, eof_offset, 20),
         {"plain 454F45 2", "run 454F47 x19 77"}, ""},
        {"repeat at 0x454F46 after a plain record", base,
         repeated(changed(base, eof_offset - 6, 6), eof_offset, 20),
         {"plain 454F40 6", "plain 454F45 2", "run 454F47 x19 77"}, ""},
        {"plain record cut at 0xFFFF bytes just before 0x454F46", base,
         changed(base, eof_offset - 0xFFFF, 0xFFFF + 11),
         {"plain 444F47 65535", "plain 454F45 12"}, ""},
        {"full plain record due at 0x454F46", base, changed(base, eof_offset, 0xFFFF + 2),
         {"plain 454F45 65535", "plain 464F44 1", "plain 464F45 2"}, ""},
        {"modified file grows to end at 0x454F47", cut(base, eof_offset),
         changed(cut(base, eof_offset + 1), eof_offset, 1), {"plain 454F45 2"}, ""},
        {"modified file cut to end at 0x454F47", base,
         changed(cut(base, eof_offset + 1), eof_offset, 1), {"plain 454F45 2"}, "454F47"},
        {"modified file cut at 0x454F46", base, changed(cut(base, eof_offset), eof_offset - 2, 1),
         {"plain 454F44 1"}, "454F46"},
    };
    for (const row &r : rows) {
        ASSERT_EQ(create(r.unmodified, r.modified), 1) << r.name << ": " << text;
        bytes patch = contents(path("patch.ips"));
        patch_listing listing = list_patch(patch);
        EXPECT_TRUE(listing.ok) << r.name;
        EXPECT_EQ(listing.shapes, r.shapes) << r.name;
        EXPECT_EQ(listing.truncation, r.truncation) << r.name;

        bytes target = r.unmodified;
        EXPECT_TRUE(apply_stopping_at_first_eof(patch, &target)) << r.name;
        EXPECT_TRUE(target == r.modified) << r.name << ": a reader that stops at \"EOF\"";
        EXPECT_EQ(apply(r.unmodified, patch), 1) << r.name << ": " << text;
        EXPECT_TRUE(contents(path("target.bin")) == r.modified) << r.name;
    }
}

TEST_F(engine_test, inputs_of_4_gib_are_refused)
{
    ASSERT_TRUE(make_sparse_file(path("huge.bin"), 0x100000000ull));
    ASSERT_TRUE(write_whole_file(path("small.bin"), text_bytes("ABCD")));
    EXPECT_EQ(create_ips_patch(path("huge.bin").c_str(), path("small.bin").c_str(),
                               path("patch.ips").c_str(), text, nullptr, UM_PROGRESS),
              0);
    EXPECT_EQ(std::string(text), message_text(TEXT_COULD_NOT_BE_OPENED, path("huge.bin")));
    EXPECT_EQ(create_ips_patch(path("small.bin").c_str(), path("huge.bin").c_str(),
                               path("patch.ips").c_str(), text, nullptr, UM_PROGRESS),
              0);
    EXPECT_EQ(std::string(text), message_text(TEXT_COULD_NOT_BE_OPENED, path("huge.bin")));
    EXPECT_FALSE(file_exists(path("patch.ips")));
}

/* The records of a patch below 0x454F46 one after another: each starts at
 * or after the end of the one before, and covers only positions where the
 * modified file differs from the unmodified one or goes beyond its end.
 * The first record that breaks either rule, as text; empty when none does. */
std::string record_breaking_the_scan(const bytes &patch, const bytes &unmodified,
                                     const bytes &modified)
{
    size_t at = 5;
    uint64_t end_of_last = 0;
    while (at + 3 <= patch.size() &&
           std::string(patch.begin() + at, patch.begin() + at + 3) != "EOF") {
        if (patch.size() - at < 8)
            return "cut record at " + std::to_string(at);
        uint32_t offset = patch[at] << 16 | patch[at + 1] << 8 | patch[at + 2];
        uint32_t size = patch[at + 3] << 8 | patch[at + 4];
        uint32_t covered = size != 0 ? size : patch[at + 5] << 8 | patch[at + 6];
        at += size != 0 ? 5 + size : 8;
        std::string name = "record at " + std::to_string(offset);
        if (offset < end_of_last)
            return name + " starts before the end of the one before";
        for (uint64_t q = offset; q < (uint64_t)offset + covered; q++)
            if (q >= modified.size() || (q < unmodified.size() && unmodified[q] == modified[q]))
                return name + " covers the equal or missing byte at " + std::to_string(q);
        end_of_last = (uint64_t)offset + covered;
    }
    return std::string();
}

/* Random pairs of every shape: dense and sparse differences, repeats,
 * growing and shrinking. The patch must turn one into the other, and its
 * records must be ascending and never cover a byte that both files share. */
TEST_F(engine_test, created_patches_turn_the_unmodified_file_into_the_modified_one)
{
    uint32_t seed = 2024;
    auto next = [&seed]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };

    for (int trial = 0; trial < 30; trial++) {
        bytes unmodified(next() % 200000);
        for (uint8_t &b : unmodified)
            b = (uint8_t)(next() % 4);
        bytes modified = unmodified;
        modified.resize(trial % 3 == 0 ? next() % 200000 : unmodified.size());
        uint32_t density = 1 + next() % 100;
        for (size_t i = 0; i < modified.size(); i++)
            if (i >= unmodified.size() || next() % 100 < density)
                modified[i] = (uint8_t)(next() % (trial % 2 ? 2 : 256));
        if (trial % 5 == 0 && modified.size() > 70000)
            std::fill(modified.begin() + 100, modified.begin() + 70000, 0x77);

        ASSERT_EQ(create(unmodified, modified), 1) << "trial " << trial << ": " << text;
        bytes patch = contents(path("patch.ips"));
        ASSERT_TRUE(list_patch(patch).ok) << "trial " << trial;
        EXPECT_EQ(record_breaking_the_scan(patch, unmodified, modified), "") << "trial " << trial;
        ASSERT_EQ(apply(unmodified, patch), 1) << "trial " << trial << ": " << text;
        EXPECT_TRUE(contents(path("target.bin")) == modified) << "trial " << trial;
    }
}

} // namespace
