/* libFuzzer target for moving a patch by a copier header's 512 bytes
 * (engine/patch_rebase.h). Each input is turned into a patch whose records
 * cluster where moving them matters: around the header's edge, around the
 * offset that spells "EOF" once moved, and at the top of what IPS can
 * address. The patch is moved both ways, and:
 *   - whether the move succeeds, what it refuses and how many bytes it
 *     leaves out agree with a model of the rules;
 *   - the moved patch applied to a file gives what the applier's own shift
 *     gives with the patch as it was, and what a model applier gives, byte
 *     for byte, failures included;
 *   - the moved patch has a record at the offset that spells "EOF" only
 *     when the move said so;
 *   - moved back, a patch that lost nothing and needed no record rewritten
 *     around that offset is the patch given, byte for byte. */
#include "engine/ips_apply.h"
#include "engine/ips_format.h"
#include "engine/patch_rebase.h"
#include "engine/progress.h"
#include "fuzz/fuzz_files.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

static const int32_t HEADER = 512;

enum { GIVEN_FILE, MOVED_FILE, BACK_FILE, TARGET_FILE, WORK_FILE_COUNT };
static const char *const WORK_FILE_NAMES[WORK_FILE_COUNT] = {"given.ips", "moved.ips",
                                                             "back.ips", "target.bin"};
static char work_files[WORK_FILE_COUNT][FUZZ_PATH_SIZE];

static void fail_check(const char *what)
{
    fprintf(stderr, "patch rebase check failed: %s\n", what);
    abort();
}

/* The input, read a byte at a time; zeros once it is used up. */
struct input_bytes {
    const uint8_t *data;
    size_t size;
    size_t next;
};

static uint32_t take(input_bytes *in)
{
    return in->next < in->size ? in->data[in->next++] : 0;
}

static uint32_t take16(input_bytes *in)
{
    uint32_t high = take(in);
    return high << 8 | take(in);
}

/* One record of the patch made from the input. */
struct record {
    uint32_t offset;
    int run;                    /* a run-length record */
    std::vector<uint8_t> data;  /* a plain record's bytes */
    uint32_t count;             /* a run's count */
    uint8_t value;
};

struct patch {
    std::vector<record> records;
    int has_truncation;
    uint32_t truncation;
};

/* An offset where moving by shift matters. */
static uint32_t offset_from(input_bytes *in, int32_t shift)
{
    uint32_t where = take(in) % 8;
    uint32_t near = take16(in) % 1100;

    if (where < 4) /* around the header's edge */
        return near;
    if (where < 6) /* where the move lands on the offset that spells "EOF", or a few bytes off */
        return (uint32_t)((int32_t)EOF_AS_OFFSET - shift) - (near & 1 ? 0 : 8 - near / 2 % 16);
    if (where == 6) /* the top of what IPS can address */
        return MAX_IPS_OFFSET - 1099 + near;
    return take16(in) << 8 | take(in);
}

static void make_patch(input_bytes *in, int32_t shift, patch *made)
{
    uint32_t count = take(in) % 12;
    made->records.clear();
    for (uint32_t i = 0; i < count; i++) {
        record one;
        uint32_t kind = take(in);
        one.offset = offset_from(in, shift);
        one.run = kind & 1;
        one.count = 0;
        one.value = 0;
        if (kind & 2) {
            /* Right behind the record before, as a creator cuts long runs. */
            if (!made->records.empty()) {
                const record &last = made->records.back();
                one.offset = last.offset + (last.run ? last.count : (uint32_t)last.data.size());
                if (one.offset > MAX_IPS_OFFSET)
                    one.offset = MAX_IPS_OFFSET;
            }
        }
        /* Lengths: short, any, or at the largest a record holds. */
        uint32_t length = kind & 4 ? (kind & 0x40 ? MAX_IPS_CHUNK - take(in) % 3 : take16(in))
                                   : take(in) % 40 + 1;
        /* Ending where the move lands on the offset that spells "EOF", so
         * that the next record, right behind it, starts there. */
        const uint32_t landing = (uint32_t)((int32_t)EOF_AS_OFFSET - shift);
        if ((kind & 0x30) == 0x10 && length <= landing)
            one.offset = landing - length;
        if (one.run) {
            one.count = kind & 8 ? 0 : length;
            one.value = (uint8_t)take(in);
        } else {
            if (length == 0)
                length = 1;
            one.data.resize(length);
            for (uint32_t j = 0; j < length; j++)
                one.data[j] = (uint8_t)(take(in) ^ j);
        }
        made->records.push_back(one);
    }
    made->has_truncation = take(in) & 1;
    made->truncation = made->has_truncation ? offset_from(in, shift) : 0;
}

static void put3(std::vector<uint8_t> *out, uint32_t value)
{
    out->push_back((uint8_t)(value >> 16));
    out->push_back((uint8_t)(value >> 8));
    out->push_back((uint8_t)value);
}

static void put2(std::vector<uint8_t> *out, uint32_t value)
{
    out->push_back((uint8_t)(value >> 8));
    out->push_back((uint8_t)value);
}

static void write_patch(const patch &made, std::vector<uint8_t> *out)
{
    out->assign((const uint8_t *)"PATCH", (const uint8_t *)"PATCH" + 5);
    for (const record &one : made.records) {
        put3(out, one.offset);
        if (one.run) {
            put2(out, 0);
            put2(out, one.count);
            out->push_back(one.value);
        } else {
            put2(out, (uint32_t)one.data.size());
            out->insert(out->end(), one.data.begin(), one.data.end());
        }
    }
    out->insert(out->end(), {'E', 'O', 'F'});
    if (made.has_truncation)
        put3(out, made.truncation);
}

/* What the move must do: refuse (the problem), or succeed leaving out
 * left_out bytes, with or without a record to rewrite from the byte
 * before the offset that spells "EOF". */
struct expected_move {
    enum rebase_problem problem;
    uint32_t left_out;
    uint32_t dropped;  /* records left out whole, runs of count 0 too */
    int rewritten; /* a record was written from one byte earlier */
    int at_end_marker;
};

static expected_move model_move(const patch &made, int32_t shift)
{
    expected_move move = {REBASE_FINE, 0, 0, 0, 0};
    int has_last = 0;
    int64_t last_end = 0;

    for (const record &one : made.records) {
        int64_t start = (int64_t)one.offset + shift;
        int64_t length = one.run ? one.count : (int64_t)one.data.size();
        if (start < 0 && start + length <= 0) {
            move.left_out += (uint32_t)length;
            move.dropped++;
            continue;
        }
        if (start < 0) {
            move.left_out += (uint32_t)-start;
            length += start;
            start = 0;
        }
        if (start > (int64_t)MAX_IPS_OFFSET) {
            move.problem = REBASE_RECORD_BEYOND_REACH;
            return move;
        }
        if (start == EOF_AS_OFFSET && has_last && last_end == EOF_AS_OFFSET && length > 0)
            move.rewritten = 1;
        else if (start == EOF_AS_OFFSET)
            move.at_end_marker++;
        has_last = length > 0;
        last_end = start + length;
    }
    if (made.has_truncation && (int64_t)made.truncation + shift < 0)
        move.problem = REBASE_TRUNCATION_INSIDE_HEADER;
    else if (made.has_truncation && (int64_t)made.truncation + shift > (int64_t)MAX_IPS_OFFSET)
        move.problem = REBASE_TRUNCATION_BEYOND_REACH;
    return move;
}

/* The patch applied with every offset and its truncation size moved by
 * shift, as the format says, on memory: 0 where applying fails. */
static int model_apply(const patch &made, int32_t shift, std::vector<uint8_t> *target)
{
    int64_t tracked = (int64_t)target->size();

    for (const record &one : made.records) {
        int64_t start = (int64_t)one.offset + shift;
        int64_t length = one.run ? one.count : (int64_t)one.data.size();
        if (start + length > tracked)
            tracked = start + length;
        for (int64_t i = 0; i < length; i++) {
            if (start + i < 0)
                continue;
            if ((int64_t)target->size() <= start + i)
                target->resize((size_t)(start + i + 1), 0);
            (*target)[(size_t)(start + i)] = one.run ? one.value : one.data[(size_t)i];
        }
    }
    if (made.has_truncation) {
        int64_t truncation = (int64_t)made.truncation + shift;
        if (truncation < 0 || truncation > tracked)
            return 0;
        target->resize((size_t)truncation, 0);
    }
    return 1;
}

/* The engine's apply of the patch at patch_path to a fresh copy of target,
 * shifted: 1 with its bytes in *result, or 0. */
static int engine_apply(const char *patch_path, int32_t shift, const std::vector<uint8_t> &target,
                        std::vector<uint8_t> *result)
{
    apply_settings settings = APPLY_SETTINGS_PLAIN;
    engine_result outcome = ENGINE_RESULT_EMPTY;
    const char *target_path = work_files[TARGET_FILE];
    int applied = 0;

    if (!write_whole_file(target_path, target.data(), target.size()))
        fail_check("cannot write the target");
    settings.shift = shift;
    applied = apply_ips_patch_set(target_path, target_path, patch_path, &settings, &outcome, NULL,
                                  UM_PROGRESS);
    if (applied && !read_whole_file(target_path, result))
        fail_check("cannot read the target back");
    return applied;
}

/* A patch the move wrote, read back by the format's rule; 1 when one of
 * its records starts at the offset that spells "EOF". */
static int read_patch(const std::vector<uint8_t> &bytes, patch *read)
{
    size_t at = 5;
    int at_end_marker = 0;

    read->records.clear();
    read->has_truncation = 0;
    read->truncation = 0;
    if (bytes.size() < 8 || memcmp(bytes.data(), "PATCH", 5) != 0)
        fail_check("the moved patch has no header");
    for (;;) {
        if (at + 3 > bytes.size())
            fail_check("the moved patch has no end marker");
        uint32_t offset = (uint32_t)bytes[at] << 16 | (uint32_t)bytes[at + 1] << 8 | bytes[at + 2];
        size_t left = bytes.size() - at - 3;
        if (offset == EOF_AS_OFFSET && (left == 0 || left == 3)) {
            read->has_truncation = left == 3;
            if (left == 3)
                read->truncation = (uint32_t)bytes[at + 3] << 16 |
                                   (uint32_t)bytes[at + 4] << 8 | bytes[at + 5];
            return at_end_marker;
        }
        if (left < 2)
            fail_check("the moved patch is cut short");
        at_end_marker |= offset == EOF_AS_OFFSET;
        record one;
        one.offset = offset;
        uint32_t size = (uint32_t)bytes[at + 3] << 8 | bytes[at + 4];
        one.run = size == 0;
        one.count = 0;
        one.value = 0;
        at += 5;
        if (one.run) {
            if (at + 3 > bytes.size())
                fail_check("the moved patch is cut short");
            one.count = (uint32_t)bytes[at] << 8 | bytes[at + 1];
            one.value = bytes[at + 2];
            at += 3;
        } else {
            if (at + size > bytes.size())
                fail_check("the moved patch is cut short");
            one.data.assign(bytes.begin() + (long)at, bytes.begin() + (long)(at + size));
            at += size;
        }
        read->records.push_back(one);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready = 0;
    static const uint32_t TARGET_SIZES[] = {0, 100, 512, 513, 1536, 3000};
    input_bytes in = {data, size, 0};
    patch made, moved_patch;
    std::vector<uint8_t> given, moved, back, target, by_moved, by_shift, by_model;

    if (!ready) {
        if (!make_work_files(WORK_FILE_NAMES, work_files, WORK_FILE_COUNT))
            fail_check("cannot make a work folder");
        ready = 1;
    }
    uint32_t first = take(&in);
    const int32_t shift = first & 1 ? HEADER : -HEADER;
    target.resize(TARGET_SIZES[(first >> 1) % 6]);
    for (size_t i = 0; i < target.size(); i++)
        target[i] = (uint8_t)(i * 7 + first);
    make_patch(&in, shift, &made);
    write_patch(made, &given);
    if (!write_whole_file(work_files[GIVEN_FILE], given.data(), given.size()))
        fail_check("cannot write the patch");

    rebase_settings settings = new_rebase_settings(shift);
    engine_result outcome = ENGINE_RESULT_EMPTY;
    const int done = rebase_ips_patch(work_files[GIVEN_FILE], work_files[MOVED_FILE],
                                      work_files[MOVED_FILE], &settings, &outcome, NULL,
                                      UM_PROGRESS);
    const expected_move expected = model_move(made, shift);
    if (done != (expected.problem == REBASE_FINE))
        fail_check("the move's result differs from the model");
    if (settings.problem != expected.problem)
        fail_check("the move's problem differs from the model");
    if (!done)
        return 0;
    if (settings.left_out != expected.left_out || settings.records_left_out != expected.dropped)
        fail_check("the bytes or records left out differ from the model");
    if (settings.at_end_marker != (uint32_t)expected.at_end_marker)
        fail_check("the records at the end marker's offset differ from the model");
    if (!read_whole_file(work_files[MOVED_FILE], &moved))
        fail_check("cannot read the moved patch");
    if (read_patch(moved, &moved_patch) != (expected.at_end_marker > 0))
        fail_check("a record at the end marker's offset that the move did not tell of");
    if (moved_patch.has_truncation != made.has_truncation ||
        (made.has_truncation && moved_patch.truncation != made.truncation + (uint32_t)shift))
        fail_check("the truncation size was not moved");

    /* Applying the moved patch is applying the given one shifted. */
    by_model = target;
    const int model_applied = model_apply(made, shift, &by_model);
    const int moved_applied = engine_apply(work_files[MOVED_FILE], 0, target, &by_moved);
    if (moved_applied != model_applied)
        fail_check("applying the moved patch succeeds where the model fails, or fails");
    if (model_applied && by_moved != by_model)
        fail_check("the moved patch's bytes differ from the model's");
    /* Beneath a header only where there is more than one: the program
     * refuses shorter files for it, and the applier's shift reads such a
     * file's length as nothing at all. */
    if (shift < 0 || target.size() > (size_t)HEADER) {
        const int shift_applied = engine_apply(work_files[GIVEN_FILE], shift, target, &by_shift);
        if (shift_applied != model_applied)
            fail_check("applying with the shift succeeds where the model fails, or fails");
        if (model_applied && by_shift != by_model)
            fail_check("the shifted apply's bytes differ from the model's");
    }

    /* The way back: as the model says, and where neither way lost or
     * rewrote anything, the patch given. */
    rebase_settings back_settings = new_rebase_settings(-shift);
    const expected_move back_expected = model_move(moved_patch, -shift);
    const int back_done = rebase_ips_patch(work_files[MOVED_FILE], work_files[BACK_FILE],
                                           work_files[BACK_FILE], &back_settings, &outcome, NULL,
                                           UM_PROGRESS);
    if (back_done != (back_expected.problem == REBASE_FINE))
        fail_check("the way back's result differs from the model");
    const int lost = expected.left_out > 0 || expected.dropped > 0 || expected.rewritten;
    if (!lost && !back_done)
        fail_check("a patch that lost nothing cannot go back");
    if (!back_done)
        return 0;
    if (!read_whole_file(work_files[BACK_FILE], &back))
        fail_check("cannot read the patch moved back");
    if (!lost && back_expected.left_out == 0 && back_expected.dropped == 0 &&
        !back_expected.rewritten && back != given)
        fail_check("moved back, the patch is not the one given");
    return 0;
}
