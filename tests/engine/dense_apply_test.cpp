/* Large patches of many records, checked against a model that writes each
 * record at once: the target's bytes, the result, the message and every
 * progress message, with a window and without. The patches are several
 * read buffers and write spans long and mix the shapes that the applier
 * takes by different paths: one-byte records every other byte, records of
 * 2 to 3 bytes and of hundreds, run-length records (empty ones too),
 * adjacent and overlapping records, gaps on both sides of the gap-fill
 * limit, jumps back and far ahead, records past the end of the target, a
 * record at the end marker's offset, records cut by the end of the read
 * buffer at every place, truncations, and a patch cut short. */
#include "tests/engine/engine_test.h"

#include <algorithm>

#include "engine/patch_reader.h"
#include "engine/target_span.h"

namespace {

const uint32_t EOF_OFFSET = 0x454F46;

struct model_run {
    int result;
    bytes target;
    std::string text;
    std::vector<std::string> progress;
};

uint32_t number(const bytes &patch, size_t at, int width)
{
    uint32_t value = 0;
    for (int i = 0; i < width; i++)
        value = value << 8 | patch[at + i];
    return value;
}

void write_at(bytes *target, uint32_t offset, const uint8_t *data, uint32_t length)
{
    if (length == 0)
        return;
    if (target->size() < (size_t)offset + length)
        target->resize((size_t)offset + length, 0);
    std::copy(data, data + length, target->begin() + offset);
}

/* Applies the patch to the target as the rules say, record by record;
 * counts in *below, when given, the bytes that records write before
 * offset `header`. */
model_run model_apply(bytes target, const bytes &patch, const std::string &target_path,
                      uint32_t header = 0, uint32_t *below = nullptr)
{
    model_run run = {0, target, "", {progress_line(0, TEXT_GETTING_FILE_INFORMATION)}};
    const size_t length = patch.size();
    uint32_t tracked = (uint32_t)target.size();
    unsigned last = 0;
    size_t at = 5;

    run.text = message_text(TEXT_EOF_NOT_FOUND);
    for (;;) {
        if (length - at < 3)
            return run;
        uint32_t offset = number(patch, at, 3);
        at += 3;
        unsigned percent = (unsigned)((uint64_t)at * 100 / length);
        if (percent >= last + 5) {
            run.progress.push_back(progress_line(percent, TEXT_PROCESSING_PATCH));
            last = percent;
        }
        size_t left = length - at;
        if (offset == EOF_OFFSET && (left == 0 || left == 3)) {
            if (left == 3) {
                uint32_t cut = number(patch, at, 3);
                if (cut > tracked) {
                    run.text = message_text(TEXT_TRUNCATE_INVALID);
                    return run;
                }
                run.target.resize(cut, 0);
            }
            run.progress.push_back(progress_line(100, TEXT_COMPLETE));
            run.result = 1;
            run.text = message_text(TEXT_PATCHED_SUCCESSFULLY, target_path);
            return run;
        }
        if (left < 2)
            return run;
        uint32_t size = number(patch, at, 2);
        at += 2;
        uint32_t count = size;
        if (size != 0) {
            if (length - at < size)
                return run;
            write_at(&run.target, offset, &patch[at], size);
            if (below != nullptr && offset < header)
                *below += std::min(size, header - offset);
            at += size;
        } else {
            if (length - at < 3)
                return run;
            count = number(patch, at, 2);
            bytes run_bytes(count, patch[at + 2]);
            write_at(&run.target, offset, run_bytes.data(), count);
            if (below != nullptr && offset < header)
                *below += std::min(count, header - offset);
            at += 3;
        }
        tracked = std::max(tracked, offset + count);
    }
}

/* Patches made from a seed, one shape per kind. */
struct patch_maker {
    bytes patch;
    uint32_t seed;

    explicit patch_maker(uint32_t s) : patch(from_text("PATCH")), seed(s) {}

    uint32_t random(uint32_t below)
    {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    }
    void put(uint32_t value, int width)
    {
        for (int i = width - 1; i >= 0; i--)
            patch.push_back((uint8_t)(value >> (8 * i)));
    }
    void plain(uint32_t offset, uint32_t size)
    {
        put(offset, 3);
        put(size, 2);
        for (uint32_t i = 0; i < size; i++)
            patch.push_back((uint8_t)random(256));
    }
    void run_length(uint32_t offset, uint32_t count)
    {
        put(offset, 3);
        put(0, 2);
        put(count, 2);
        patch.push_back((uint8_t)random(256));
    }
    void end(int cut, uint32_t size)
    {
        put(EOF_OFFSET, 3);
        if (cut)
            put(size, 3);
    }
};

bytes every_other_byte(uint32_t target_size)
{
    patch_maker m(1);
    for (uint32_t at = 0; at < target_size; at += 2)
        m.plain(at, 1);
    m.end(0, 0);
    return m.patch;
}

/* Records of every shape; returns the patch without its end marker, and
 * the largest end of a record in *tracked (from the target's size on). */
patch_maker mixed(uint32_t seed, uint32_t records, uint32_t target_size, uint32_t *tracked)
{
    patch_maker m(seed);
    uint32_t at = 0;

    *tracked = target_size;
    for (uint32_t i = 0; i < records; i++) {
        uint32_t pick = m.random(1000);
        uint32_t kind = m.random(1000);
        uint32_t size = 0;
        if (pick < 500)
            at += 1 + m.random(3);           /* a small gap, or adjacent */
        else if (pick < 700)
            at += 1;                          /* every other byte */
        else if (pick < 780)
            at += 4090 + m.random(12);       /* around the gap-fill limit */
        else if (pick < 900)
            at -= std::min(at, m.random(60)); /* overlapping what came before */
        else if (pick < 990)
            at += 5000 + m.random(300000);   /* beyond a span */
        else if (pick < 995)
            at = m.random(0x1000000 - 70000); /* anywhere */
        else
            at = EOF_OFFSET;                  /* a record, not the end */
        if (at > 0xFFFFFF - 70000)
            at = m.random(1u << 20);
        if (kind < 550) {
            size = 1;
        } else if (kind < 750) {
            size = 2 + m.random(2);
        } else if (kind < 850) {
            size = 4 + m.random(400);
        } else if (kind < 851) {
            size = 30000 + m.random(35536);
        } else {
            uint32_t count = kind < 870 ? 0 : 1 + m.random(kind < 980 ? 20 : 6000);
            m.run_length(at, count);
            *tracked = std::max(*tracked, at + count);
            at += count;
            continue;
        }
        m.plain(at, size);
        *tracked = std::max(*tracked, at + size);
        at += size;
    }
    return m;
}

struct dense_case {
    std::string name;
    bytes target;
    bytes patch;
};

/* The records of a patch, without its header. */
bytes records_of(const patch_maker &m)
{
    return bytes(m.patch.begin() + 5, m.patch.end());
}

enum span_end_kind { ONE_BYTE, PLAIN, RUN };

/* How the span is filled up to the end record: by records of a byte each
 * (the fast loop's own path, which leaves the reach as it was), or by a
 * record after a gap of a byte, which the span reads from the target (the
 * fast loop then starts anew right at the end record, its reach the
 * span's end). */
enum span_fill { BYTE_BY_BYTE, AFTER_A_GAP };

/* The end of the write span met by a record that ends on it or one byte
 * past it, right before a record whose data the end of the read buffer
 * cuts: gathered from two reads, that record's bytes pass through the
 * record room, which lies right behind the span in the applier's memory, so
 * a record let into the span one byte too far had that byte overwritten
 * before the span was written. Laid out to the byte: the span starts at the
 * first record, at start, and adjacent records fill it up to the end record
 * (span_fill says how they end); records that write over the first bytes
 * again pad the patch so that the cut record begins cut bytes before the
 * end of a read buffer. A tail of long records puts the first progress step
 * beyond it all, so that the span fills whole with a window too. */
bytes span_end_patch(uint32_t start, span_end_kind kind, uint32_t size, int past, uint32_t cut,
                     span_fill fill)
{
    const uint32_t end = start + TARGET_SPAN_SIZE + (past ? 1 : 0); /* where the end record ends */
    const uint32_t end_at = end - size;
    const uint32_t end_bytes = kind == RUN ? 8 : 5 + size;
    const uint32_t BIG = 4096;
    const uint32_t singles = fill == BYTE_BY_BYTE ? 600 : 0;
    const uint32_t last_record = fill == AFTER_A_GAP ? 100 : 0;
    patch_maker head(21);
    patch_maker rest(22);
    uint32_t at = start;

    /* 64 KiB and more first, for the padding to write over. */
    while (at < start + 65536) {
        head.plain(at, BIG);
        at += BIG;
    }
    const uint32_t filled_to = end_at - singles - (last_record > 0 ? last_record + 1 : 0);
    while (at < filled_to) {
        uint32_t piece = std::min(BIG, filled_to - at);
        rest.plain(at, piece);
        at += piece;
    }
    if (last_record > 0) {
        rest.plain(at + 1, last_record);
        at += 1 + last_record;
    }
    while (at < end_at)
        rest.plain(at++, 1);

    patch_maker tail(23);
    if (kind == RUN)
        tail.run_length(end_at, size);
    else
        tail.plain(end_at, size);
    /* Its first byte unlike the end record's last, which it would overwrite. */
    const uint8_t last = tail.patch.back();
    tail.plain(end, 16);
    tail.patch[tail.patch.size() - 16] = (uint8_t)~last;

    /* The read buffer whose end cuts the record after the end record. */
    const uint32_t fixed = (uint32_t)(head.patch.size() + records_of(rest).size()) + end_bytes;
    uint32_t boundary = PATCH_READ_BUFFER_SIZE;
    while (boundary < fixed + cut + 6)
        boundary += PATCH_READ_BUFFER_SIZE;
    uint32_t pad = boundary - cut - fixed;
    while (pad > 0) {
        uint32_t piece = pad <= 65540 ? pad - 5 : 60000;
        head.plain(start, piece);
        pad -= 5 + piece;
    }

    bytes patch = head.patch;
    for (const bytes &part : {records_of(rest), records_of(tail)})
        patch.insert(patch.end(), part.begin(), part.end());
    EXPECT_EQ(boundary - cut, (uint32_t)patch.size() - 21) << "the cut record's place";

    /* Progress steps come every 5 % of the patch: the first beyond all this. */
    patch_maker longer(24);
    for (uint32_t offset = 0x300000; patch.size() + longer.patch.size() < 21u * boundary;
         offset += 65535)
        longer.plain(offset, 65535);
    longer.end(0, 0);
    const bytes ending = records_of(longer);
    patch.insert(patch.end(), ending.begin(), ending.end());
    return patch;
}

std::vector<dense_case> dense_cases()
{
    std::vector<dense_case> cases;
    uint32_t tracked = 0;
    bytes target(3u << 20);
    for (size_t i = 0; i < target.size(); i++)
        target[i] = (uint8_t)(i * 131 + (i >> 9));

    cases.push_back({"every other byte", target, every_other_byte((uint32_t)target.size())});
    cases.push_back({"every other byte, growing the target", bytes(1000, 7),
                     every_other_byte((uint32_t)target.size())});
    for (uint32_t seed = 1; seed <= 3; seed++) {
        patch_maker m = mixed(seed, 60000, (uint32_t)target.size(), &tracked);
        bytes open_end = m.patch;
        m.end(0, 0);
        cases.push_back({"mixed " + std::to_string(seed), target, m.patch});
        patch_maker cut = mixed(seed, 60000, (uint32_t)target.size(), &tracked);
        cut.end(1, seed == 1 ? tracked : tracked - 12345 * seed);
        cases.push_back({"mixed and cut " + std::to_string(seed), target, cut.patch});
        /* Cut short far into the patch, inside a record or between two. */
        open_end.resize(open_end.size() * 2 / 3);
        cases.push_back({"mixed, cut short " + std::to_string(seed), target, open_end});
    }
    /* Records of 7 and 8 bytes in turn: the read buffer's end falls at
     * every place within them, one buffer after another. */
    patch_maker turns(5);
    for (uint32_t i = 0; i < 80000; i++) {
        turns.plain(3 * i, 2);
        turns.run_length(3 * i + 2, 1);
    }
    turns.end(0, 0);
    cases.push_back({"records of 7 and 8 bytes in turn", target, turns.patch});
    /* After two records whose gap made the bytes beyond the end known, an
     * empty run-length record past the end lengthens nothing, yet counts
     * for the truncation, which may lengthen up to it and no further. */
    for (int cut = 0; cut <= 2; cut++) {
        patch_maker m(4);
        m.plain(10, 1);
        m.plain(12, 1);
        m.run_length(150, 0);
        m.end(cut > 0, 149 + cut);
        cases.push_back({"empty run past the end, " +
                             (cut ? "cut to " + std::to_string(149 + cut) : std::string("not cut")),
                         bytes(100, 0x55), m.patch});
    }
    const struct {
        const char *name;
        uint32_t start;
        span_end_kind kind;
        uint32_t size;
        int past;
        uint32_t cut; /* bytes of the next record before the read buffer's end */
        span_fill fill;
    } span_ends[] = {
        {"a byte one past the span's end, after bytes one by one", 0, ONE_BYTE, 1, 1, 6,
         BYTE_BY_BYTE},
        {"a byte one past the span's end, after a gap", 0x1235, ONE_BYTE, 1, 1, 20, AFTER_A_GAP},
        {"2 bytes ending one past the span's end", 0, PLAIN, 2, 1, 6, BYTE_BY_BYTE},
        {"300 bytes ending one past the span's end", 0x1235, PLAIN, 300, 1, 13, AFTER_A_GAP},
        {"a run of 40 ending one past the span's end", 0, RUN, 40, 1, 20, BYTE_BY_BYTE},
        {"a byte ending on the span's end", 0, ONE_BYTE, 1, 0, 6, AFTER_A_GAP},
        {"300 bytes ending on the span's end", 0x1235, PLAIN, 300, 0, 6, BYTE_BY_BYTE},
    };
    for (const auto &row : span_ends)
        cases.push_back({std::string(row.name) + ", then a record the read buffer cuts", target,
                         span_end_patch(row.start, row.kind, row.size, row.past, row.cut,
                                        row.fill)});
    patch_maker bad = mixed(9, 60000, (uint32_t)target.size(), &tracked);
    bad.end(1, tracked + 1);
    cases.push_back({"mixed, truncation beyond the tracked length", target, bad.patch});
    return cases;
}

TEST_F(engine_test, dense_patches_give_what_writing_each_record_at_once_gives)
{
    for (const dense_case &c : dense_cases()) {
        SCOPED_TRACE(c.name);
        model_run expected = model_apply(c.target, c.patch, path("target.bin"));

        EXPECT_EQ(apply(c.target, c.patch), expected.result);
        EXPECT_EQ(std::string(text), expected.text);
        EXPECT_EQ(recording_front_end_progress(front), expected.progress);
        bytes after = contents(path("target.bin"));
        EXPECT_EQ(after.size(), expected.target.size());
        EXPECT_TRUE(after == expected.target);

        /* Without a window no progress step is ever due. */
        ASSERT_TRUE(write_whole_file(path("target.bin"), c.target));
        EXPECT_EQ(apply_ips_patch(path("target.bin").c_str(), path("patch.ips").c_str(), NULL,
                                  NULL, UM_PROGRESS),
                  expected.result);
        EXPECT_TRUE(contents(path("target.bin")) == expected.target);
    }
}

/* A patch applied beneath a header it was not made for (shift +512), or as
 * if a header it was made for stood in front (-512), gives what cutting
 * and gluing by hand gives: the model applied to the file without its
 * header, the header put back in front; or the model applied to the file
 * behind 512 bytes of its own, those cut off again, the bytes written
 * into them counted as left out. A truncation into the missing header
 * fails. The mixed patches write from offset 0 on, so records fall
 * wholly and partly inside the header, and their truncations cut. */
TEST_F(engine_test, shifted_patches_give_what_cutting_and_gluing_by_hand_gives)
{
    const bytes header = pattern(512, 77);
    for (const dense_case &c : dense_cases()) {
        for (int32_t shift : {512, -512}) {
            SCOPED_TRACE(c.name + (shift > 0 ? ", beneath a header" : ", as if one were there"));
            uint32_t below = 0;
            model_run expected;
            bytes given;
            if (shift > 0) {
                given = joined(header, c.target);
                expected = model_apply(c.target, c.patch, path("target.bin"));
                expected.target = joined(header, expected.target);
            } else {
                given = c.target;
                expected = model_apply(joined(header, c.target), c.patch, path("target.bin"), 512,
                                       &below);
                if (expected.result && expected.target.size() < 512) {
                    expected.result = 0;
                    expected.text = message_text(TEXT_TRUNCATE_INVALID);
                    expected.progress.pop_back();
                }
                expected.target.erase(expected.target.begin(),
                                       expected.target.begin() +
                                           std::min<size_t>(512, expected.target.size()));
            }
            ASSERT_TRUE(write_whole_file(path("target.bin"), given));
            ASSERT_TRUE(write_whole_file(path("patch.ips"), c.patch));
            recording_front_end_clear(front);
            apply_settings settings = APPLY_SETTINGS_PLAIN;
            settings.shift = shift;
            engine_result result = ENGINE_RESULT_EMPTY;
            char said[RESULT_TEXT_SIZE] = "";
            EXPECT_EQ(apply_ips_patch_set(path("target.bin").c_str(), path("target.bin").c_str(),
                                          path("patch.ips").c_str(), &settings, &result,
                                          recording_front_end_window(front), UM_PROGRESS),
                      expected.result);
            format_engine_result(said, &result);
            EXPECT_EQ(std::string(said), expected.text);
            EXPECT_EQ(recording_front_end_progress(front), expected.progress);
            if (expected.result) {
                bytes after = contents(path("target.bin"));
                EXPECT_EQ(after.size(), expected.target.size());
                EXPECT_TRUE(after == expected.target);
                EXPECT_EQ(settings.left_out, below);
            }
        }
    }
}

/* The records at the header's edge, one by one, with a shift of -512: a
 * record wholly inside it is left out, one across its end is written from
 * the end on, an empty run inside it still counts for the truncation, and
 * a truncation to 512 empties the file while one below fails. */
TEST_F(engine_test, records_at_the_edge_of_a_missing_header)
{
    const struct {
        const char *name;
        const char *records; /* after "PATCH" */
        const char *target;
        int result;
        const char *after;
        uint32_t left_out;
    } rows[] = {
        {"inside", "000010 0002 4142 . 454F46", "11 22 33", 1, "11 22 33", 2},
        {"ending on the edge", "0001FE 0002 4142 . 454F46", "11 22 33", 1, "11 22 33", 2},
        {"across the edge", "0001FE 0004 41424344 . 454F46", "11 22 33", 1, "43 44 33", 2},
        {"a run across the edge", "0001FF 0000 0003 55 . 454F46", "11 22 33", 1, "55 55 33", 1},
        {"at the edge", "000200 0001 41 . 454F46", "11 22 33", 1, "41 22 33", 0},
        {"past the end", "000205 0001 41 . 454F46", "11", 1, "11 00 00 00 00 41", 0},
        {"an empty run inside, then a cut to it", "000100 0000 0000 55 . 000210 0000 0000 55 . "
         "454F46 000206", "11", 1, "11 00 00 00 00 00", 0},
        {"cut to the edge", "454F46 000200", "11 22 33", 1, "", 0},
        {"cut into the header", "000200 0001 41 . 454F46 0001FF", "11 22 33", 0, "41 22 33", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(write_whole_file(path("target.bin"), from_hex(row.target)));
        ASSERT_TRUE(write_whole_file(path("patch.ips"),
                                     joined(from_text("PATCH"), from_hex(row.records))));
        apply_settings settings = APPLY_SETTINGS_PLAIN;
        settings.shift = -512;
        engine_result result = ENGINE_RESULT_EMPTY;
        EXPECT_EQ(apply_ips_patch_set(path("target.bin").c_str(), path("target.bin").c_str(),
                                      path("patch.ips").c_str(), &settings, &result, NULL,
                                      UM_PROGRESS),
                  row.result);
        EXPECT_EQ(result.sentence, row.result ? TEXT_PATCHED_SUCCESSFULLY : TEXT_TRUNCATE_INVALID);
        EXPECT_EQ(to_hex(contents(path("target.bin"))), to_hex(from_hex(row.after)));
        EXPECT_EQ(settings.left_out, row.left_out);
    }
}

/* One patch of several covers its share of the job's progress: each step
 * at its place in that share, the last one at the share's end, with
 * "Complete" only where the share ends the job. */
TEST_F(engine_test, a_run_covers_its_share_of_the_progress)
{
    const bytes target(3u << 20, 0x5A);
    const bytes patch = every_other_byte((uint32_t)target.size());
    const model_run whole = model_apply(target, patch, path("target.bin"));
    for (uint32_t to : {60u, 100u}) {
        SCOPED_TRACE(to);
        const uint32_t from = 20;
        ASSERT_TRUE(write_whole_file(path("target.bin"), target));
        ASSERT_TRUE(write_whole_file(path("patch.ips"), patch));
        recording_front_end_clear(front);
        apply_settings settings = APPLY_SETTINGS_PLAIN;
        settings.progress_from = from;
        settings.progress_to = to;
        engine_result result = ENGINE_RESULT_EMPTY;
        EXPECT_EQ(apply_ips_patch_set(path("target.bin").c_str(), path("target.bin").c_str(),
                                      path("patch.ips").c_str(), &settings, &result,
                                      recording_front_end_window(front), UM_PROGRESS),
                  1);
        std::vector<std::string> expected;
        expected.push_back(progress_line(from, TEXT_GETTING_FILE_INFORMATION));
        for (size_t i = 1; i + 1 < whole.progress.size(); i++) {
            unsigned percent = (unsigned)std::stoul(whole.progress[i]);
            expected.push_back(
                progress_line(from + percent * (to - from) / 100, TEXT_PROCESSING_PATCH));
        }
        expected.push_back(progress_line(to, to == 100 ? TEXT_COMPLETE : TEXT_PROCESSING_PATCH));
        EXPECT_EQ(recording_front_end_progress(front), expected);
    }
}

} // namespace
