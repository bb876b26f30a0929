/* The record encoder: the worked examples record for record, exact bytes,
 * refusal beyond the addressable offsets, and the round trip through the
 * real applier for random inputs with repeats of every critical length. */
#include "tests/engine/engine_test.h"

#include <stdlib.h>

#include "engine/ips_format.h"
#include "engine/record_encoder.h"

namespace {

/* 70,000 bytes with no two adjacent equal. */
bytes never_repeating(size_t length)
{
    bytes out(length);
    for (size_t i = 0; i < length; i++)
        out[i] = (uint8_t)(i % 251);
    return out;
}

/* "01 02, AA*14, 03 04": hexadecimal bytes; XX*N is N bytes of XX, ~N is N
 * bytes with no two adjacent equal. */
bytes spelled(const char *text)
{
    bytes out;
    const char *p = text;
    while (*p != '\0') {
        char *end = nullptr;
        if (*p == ' ' || *p == ',') {
            p++;
            continue;
        }
        if (*p == '~') {
            bytes varied = never_repeating(strtoul(p + 1, &end, 10));
            out.insert(out.end(), varied.begin(), varied.end());
            p = end;
            continue;
        }
        unsigned long value = strtoul(p, &end, 16);
        p = end;
        if (*p == '*') {
            unsigned long count = strtoul(p + 1, &end, 10);
            out.insert(out.end(), count, (uint8_t)value);
            p = end;
        } else {
            out.push_back((uint8_t)value);
        }
    }
    return out;
}

/* The modified file's byte in front of every encoded input: the encoder
 * reads it when the input starts at 0x454F46. */
const uint8_t BYTE_BEFORE = 0x5A;

struct shape_row;

class encoder_test : public engine_test {
protected:
    void expect_shapes(const shape_row &r);

    /* Header, encode_run, end marker; the patch file's bytes afterwards. */
    int encode(uint32_t offset, const bytes &input, bytes *patch, int with_end = 1)
    {
        platform_file file = PLATFORM_NO_FILE;
        patch_writer out;
        int result;
        EXPECT_TRUE(platform_create_exclusive(path("encoded.ips").c_str(), &file));
        patch_writer_open(&out, file);
        write_ips_header(&out);
        bytes framed = joined(bytes(1, BYTE_BEFORE), input);
        result = encode_run(offset, (uint32_t)input.size(), framed.data() + 1, &out);
        if (with_end)
            write_ips_end(&out);
        EXPECT_TRUE(patch_writer_flush(&out));
        patch_writer_close(&out);
        platform_close(file);
        EXPECT_TRUE(read_whole_file(path("encoded.ips"), patch));
        return result;
    }
};

/* Records must cover the input once, in order, without gap, and hold its
 * bytes; a table row that got the shapes right but the data wrong fails here.
 * The one exception: no record starts at 0x454F46, and the one due there
 * starts a byte earlier with the byte there (BYTE_BEFORE when the input
 * starts at 0x454F46). */
void expect_covers(const bytes &patch, uint32_t offset, const bytes &input, const char *row)
{
    const uint32_t eof_offset = 0x454F46;
    size_t at = 5;
    uint32_t next = offset;
    bytes rebuilt;
    while (at + 3 <= patch.size() && !(patch.size() - at == 3)) {
        uint32_t record = patch[at] << 16 | patch[at + 1] << 8 | patch[at + 2];
        uint32_t size = patch[at + 3] << 8 | patch[at + 4];
        EXPECT_NE(record, eof_offset) << row;
        if (next == eof_offset && record == eof_offset - 1 && size != 0) {
            uint8_t before = offset == eof_offset ? BYTE_BEFORE : input[eof_offset - 1 - offset];
            EXPECT_EQ(patch[at + 5], before) << row;
            rebuilt.insert(rebuilt.end(), patch.begin() + at + 6, patch.begin() + at + 5 + size);
            at += 5 + size;
            size--;
            record++;
        } else if (size != 0) {
            EXPECT_EQ(record, next) << row;
            rebuilt.insert(rebuilt.end(), patch.begin() + at + 5, patch.begin() + at + 5 + size);
            at += 5 + size;
        } else {
            EXPECT_EQ(record, next) << row;
            size = patch[at + 5] << 8 | patch[at + 6];
            EXPECT_GE(size, 4u) << row;
            rebuilt.insert(rebuilt.end(), size, patch[at + 7]);
            at += 8;
        }
        EXPECT_GT(size, 0u) << row;
        next = record + size;
    }
    EXPECT_TRUE(rebuilt == input) << row;
}

/* An input at an offset and the records it must give, as list_patch spells them. */
struct shape_row {
    uint32_t offset;
    const char *input;
    std::vector<std::string> shapes;
};

/* Encodes the row's input and checks its records and what they cover. */
void encoder_test::expect_shapes(const shape_row &r)
{
    bytes input = spelled(r.input);
    bytes patch;
    EXPECT_EQ(encode(r.offset, input, &patch), 1) << r.input;
    patch_listing listing = list_patch(patch);
    EXPECT_TRUE(listing.ok) << r.input;
    EXPECT_EQ(listing.shapes, r.shapes) << r.input;
    expect_covers(patch, r.offset, input, r.input);
}

TEST_F(encoder_test, worked_examples_give_their_records)
{
    const std::string seventy_thousand = "never repeating 70000";
    const shape_row rows[] = {
        {0x100, "41", {"plain 100 1"}},
        {0x100, "01 02 03 04 05", {"plain 100 5"}},
        {0x100, "AA*3", {"plain 100 3"}},
        {0x100, "AA*4", {"run 100 x4 AA"}},
        {0x100, "AA*8", {"run 100 x8 AA"}},
        {0x100, "AA*9", {"run 100 x9 AA"}},
        {0x100, "01 02, AA*8, 03 04", {"plain 100 12"}},
        {0x100, "01 02, AA*9, 03 04", {"plain 100 13"}},
        {0x100, "01 02, AA*13, 03 04", {"plain 100 17"}},
        {0x100, "01 02, AA*14, 03 04", {"plain 100 2", "run 102 x14 AA", "plain 110 2"}},
        {0x100, "AA*9, 01 02", {"run 100 x9 AA", "plain 109 2"}},
        {0x100, "AA*5, 01 02", {"plain 100 7"}},
        {0x100, "01, AA*10, BB*10, 02", {"plain 100 22"}},
        {0x100, "01, AA*11, BB*11, 02",
         {"plain 100 1", "run 101 x11 AA", "run 10C x11 BB", "plain 117 1"}},
        {0x100, "01, AA*10, BB*10, CC*10, 02",
         {"plain 100 1", "run 101 x10 AA", "run 10B x10 BB", "run 115 x10 CC", "plain 11F 1"}},
        {0x100, "01, AA*14, 02, BB*9, 03", {"plain 100 1", "run 101 x14 AA", "plain 10F 11"}},
        {0x100, "01 02 03, CC*5", {"plain 100 8"}},
        {0x100, "01 02 03, CC*9", {"plain 100 3", "run 103 x9 CC"}},
        {0x100, "01, AA*14, CC*4", {"plain 100 1", "run 101 x14 AA", "run 10F x4 CC"}},
        {0x100, "01, AA*14, CC*3", {"plain 100 1", "run 101 x14 AA", "plain 10F 3"}},
        {0x100, "01, AA*9, CC*4", {"plain 100 14"}},
        {0x100, "01, AA*9, BB*9", {"plain 100 1", "run 101 x9 AA", "run 10A x9 BB"}},
        {0x100, "AA*65535", {"run 100 x65535 AA"}},
        {0x100, "AA*65536", {"run 100 x65535 AA", "plain 100FF 1"}},
        {0x100, "AA*65537", {"run 100 x65535 AA", "plain 100FF 2"}},
        {0, "AA*65540", {"run 0 x65535 AA", "run FFFF x5 AA"}},
        {0x100, "01, AA*65536, 02", {"plain 100 1", "run 101 x65535 AA", "plain 10100 2"}},
        {0x100, "01, AA*70000, 02",
         {"plain 100 1", "run 101 x65535 AA", "run 10100 x4465 AA", "plain 11271 1"}},
        {0x100, "", {}},
        {4, "00*100", {"run 4 x100 00"}},
        {0xFFFFF0, "01 02 03 04", {"plain FFFFF0 4"}},
        {0xFFFFFF, "01", {"plain FFFFFF 1"}},
        {0xFFFFFF, "01 02 03", {"plain FFFFFF 3"}},
        {0xFFFFFF, "01 02 03 04", {"plain FFFFFF 4"}},
    };
    for (const shape_row &r : rows)
        expect_shapes(r);

    bytes input = never_repeating(70000);
    bytes patch;
    EXPECT_EQ(encode(0x100, input, &patch), 1);
    EXPECT_EQ(list_patch(patch).shapes,
              (std::vector<std::string>{"plain 100 65535", "plain 100FF 4465"}))
        << seventy_thousand;
    expect_covers(patch, 0x100, input, seventy_thousand.c_str());
}

/* The record that would start at 0x454F46, whose offset field reads "EOF",
 * starts at 0x454F45 with the byte there; the records around it are those
 * of any other offset. */
TEST_F(encoder_test, no_record_starts_where_its_offset_reads_eof)
{
    const shape_row rows[] = {
        {0x454F46, "41", {"plain 454F45 2"}},
        {0x454F46, "01 02 03", {"plain 454F45 4"}},
        {0x454F46, "01 02 03 04 05", {"plain 454F45 6"}},
        {0x454F45, "01 02 03", {"plain 454F45 3"}},
        {0x454F47, "01 02 03", {"plain 454F47 3"}},
        {0x454F46, "AA*4", {"plain 454F45 5"}},
        {0x454F46, "AA*5", {"plain 454F45 2", "run 454F47 x4 AA"}},
        {0x454F46, "AA*9, 01 02", {"plain 454F45 2", "run 454F47 x8 AA", "plain 454F4F 2"}},
        {0x454F44, "01 02, AA*14, 03 04",
         {"plain 454F44 2", "plain 454F45 2", "run 454F47 x13 AA", "plain 454F54 2"}},
        {0x454F45, "01, AA*14, 02",
         {"plain 454F45 1", "plain 454F45 2", "run 454F47 x13 AA", "plain 454F54 1"}},
        {0x454F3D, "AA*9, BB*9, 01",
         {"run 454F3D x9 AA", "plain 454F45 2", "run 454F47 x8 BB", "plain 454F4F 1"}},
        {0x454F44, "01 02, AA*9, 03", {"plain 454F44 12"}},
        {0x454F44, "01 02, AA*14, CC*4",
         {"plain 454F44 2", "plain 454F45 2", "run 454F47 x13 AA", "run 454F54 x4 CC"}},
        {0x444F47, "AA*65540", {"run 444F47 x65535 AA", "plain 454F45 2", "run 454F47 x4 AA"}},
        {0x444F47, "AA*65539", {"run 444F47 x65535 AA", "plain 454F45 5"}},
        {0x454F46, "AA*65535", {"plain 454F45 2", "run 454F47 x65534 AA"}},
        {0x454F46, "~65534", {"plain 454F45 65535"}},
        {0x454F46, "~65535", {"plain 454F45 65535", "plain 464F44 1"}},
        {0x454F46, "~65536", {"plain 454F45 65535", "plain 464F44 1", "plain 464F45 1"}},
        {0x444F47, "~70000", {"plain 444F47 65535", "plain 454F45 4466"}},
        {0x444F46, "~140000",
         {"plain 444F46 65535", "plain 454F45 65535", "plain 464F44 8930"}},
        {0x444F47, "~140000",
         {"plain 444F47 65535", "plain 454F45 65535", "plain 464F44 1", "plain 464F45 8930"}},
    };
    for (const shape_row &r : rows)
        expect_shapes(r);
}

TEST_F(encoder_test, worked_examples_give_their_exact_bytes)
{
    struct row {
        uint32_t offset;
        const char *input;
        const char *records;
    } rows[] = {
        {0x100, "01 02, AA*14, 03 04",
         "00 01 00 00 02 01 02 . 00 01 02 00 00 00 0E AA . 00 01 10 00 02 03 04"},
        {0x100, "AA*9, 01 02", "00 01 00 00 00 00 09 AA . 00 01 09 00 02 01 02"},
        {0x100, "01, AA*14, CC*3",
         "00 01 00 00 01 01 . 00 01 01 00 00 00 0E AA . 00 01 0F 00 03 CC CC CC"},
        {0x454F44, "01 02, AA*14, 03 04",
         "45 4F 44 00 02 01 02 . 45 4F 45 00 02 02 AA . 45 4F 47 00 00 00 0D AA ."
         " 45 4F 54 00 02 03 04"},
        {0x454F46, "01 02", "45 4F 45 00 03 5A 01 02"},
        {0xFFFFFF, "41", "FF FF FF 00 01 41"},
    };
    for (const row &r : rows) {
        bytes patch;
        EXPECT_EQ(encode(r.offset, spelled(r.input), &patch, 0), 1) << r.input;
        EXPECT_EQ(to_hex(patch), to_hex(joined(from_text("PATCH"), from_hex(r.records))))
            << r.input;
    }
}

/* Records may start at 0xFFFFFF at the latest; what was written before a
 * refused record stays. */
TEST_F(encoder_test, records_beyond_the_addressable_offsets_are_refused)
{
    struct row {
        uint32_t offset;
        const char *input;
        const char *left; /* the bytes after "PATCH" */
    } rows[] = {
        {0x1000000, "01 02 03", ""},
        {0x1000000, "AA*20", ""},
        {0xFFFFFE, "01 02, AA*20, 03", "FF FF FE 00 02 01 02"},
        {0xFFFFFF, "AA*65540", "FF FF FF 00 00 FF FF AA"},
    };
    for (const row &r : rows) {
        bytes patch;
        EXPECT_EQ(encode(r.offset, spelled(r.input), &patch, 0), 0) << r.input;
        EXPECT_EQ(to_hex(patch), to_hex(joined(from_text("PATCH"), from_hex(r.left)))) << r.input;
    }
}

/* Random inputs built from repeats of the lengths where the rules change,
 * encoded and then applied by the real applier over random target bytes:
 * the input must come back at its offset, the rest untouched. */
TEST_F(encoder_test, encoding_then_applying_gives_the_input_back)
{
    const uint32_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 13, 14, 65534, 65535, 65536, 65537};
    uint32_t seed = 12345;
    auto next = [&seed]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };

    for (int trial = 0; trial < 40; trial++) {
        bytes input;
        int pieces = 1 + (int)(next() % 12);
        for (int piece = 0; piece < pieces; piece++) {
            uint32_t length = lengths[next() % (sizeof lengths / sizeof lengths[0])];
            if (length > 1000 && next() % 3 != 0)
                length = 1 + next() % 20;
            if (next() % 2)
                input.insert(input.end(), length, (uint8_t)(next() % 4));
            else
                for (uint32_t i = 0; i < length; i++)
                    input.push_back((uint8_t)(next() % 3));
        }
        /* Every fourth input starts at or a little before 0x454F46, where
         * no record starts. */
        uint32_t offset = trial % 8 == 3   ? 0x454F46
                          : trial % 8 == 7 ? 0x454F46 - next() % 300
                          : next() % 3 == 0 ? 0
                                            : next() % 5000;
        bytes patch;
        ASSERT_EQ(encode(offset, input, &patch), 1) << "trial " << trial;
        patch_listing listing = list_patch(patch);
        for (const std::string &shape : listing.shapes)
            EXPECT_EQ(shape.find(" 454F46 "), std::string::npos) << "trial " << trial << ": " << shape;

        bytes target(offset + input.size() + 17);
        for (uint8_t &b : target)
            b = (uint8_t)next();
        if (offset > 0)
            target[offset - 1] = BYTE_BEFORE;
        bytes expected = target;
        std::copy(input.begin(), input.end(), expected.begin() + offset);
        ASSERT_EQ(apply(target, patch), 1) << "trial " << trial << ": " << text;
        EXPECT_TRUE(contents(path("target.bin")) == expected) << "trial " << trial;
    }
}

} // namespace
