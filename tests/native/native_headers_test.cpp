// The native program's apply beneath a copier header (--header=skip), as if
// one stood in front (--header=assume), and of several patches in a chain:
// against a model that cuts and glues by hand and applies one patch at a
// time, with the outputs written whole or not at all, and the options
// that every apply takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/operations/operation_files.h"
#include "tests/native/native_run.h"
#include "tests/support/program_folder.h"
#include "tests/support/test_files.h"

namespace {

using native_headers_test = program_folder;

const size_t HEADER = 512;

uint32_t number(const bytes &patch, size_t at, int width)
{
    uint32_t value = 0;
    for (int i = 0; i < width; i++)
        value = value << 8 | patch[at + i];
    return value;
}

// A patch applied as the format says, record by record: the result, or
// false where the truncation lies beyond the file and every record. Counts
// in *below the bytes written before offset `header`. The patches here are
// whole: no corner of the end-marker rule is needed.
bool model_apply(bytes *target, const bytes &patch, size_t header = 0, size_t *below = nullptr)
{
    size_t tracked = target->size();
    for (size_t at = 5; at + 3 <= patch.size();) {
        uint32_t offset = number(patch, at, 3);
        at += 3;
        if (offset == 0x454F46 && (patch.size() - at == 0 || patch.size() - at == 3)) {
            if (patch.size() - at == 3) {
                uint32_t cut = number(patch, at, 3);
                if (cut > tracked)
                    return false;
                target->resize(cut, 0);
            }
            return true;
        }
        uint32_t size = number(patch, at, 2);
        at += 2;
        bytes data;
        if (size != 0) {
            data.assign(patch.begin() + at, patch.begin() + at + size);
            at += size;
        } else {
            data.assign(number(patch, at, 2), patch[at + 2]);
            at += 3;
        }
        if (target->size() < offset + data.size())
            target->resize(offset + data.size(), 0);
        std::copy(data.begin(), data.end(), target->begin() + offset);
        if (below != nullptr && offset < header)
            *below += std::min(data.size(), header - offset);
        tracked = std::max(tracked, offset + data.size());
    }
    return false;
}

// What cutting and gluing by hand gives: beneath the header, the patch
// applied to what follows it and the header put back; as if one were
// there, the patch applied behind 512 bytes of any kind, which are cut off
// again. False where that cannot be done.
bool by_hand(const std::string &header_mode, const bytes &file, const bytes &patch, bytes *out,
             size_t *left_out)
{
    *left_out = 0;
    if (header_mode == "skip") {
        if (file.size() <= HEADER)
            return false;
        bytes body(file.begin() + HEADER, file.end());
        if (!model_apply(&body, patch))
            return false;
        *out = joined(bytes(file.begin(), file.begin() + HEADER), body);
        return true;
    }
    bytes whole = joined(bytes(HEADER, 0xEE), file);
    if (!model_apply(&whole, patch, HEADER, left_out) || whole.size() < HEADER)
        return false;
    *out = bytes(whole.begin() + HEADER, whole.end());
    return true;
}

bytes patch_of(const char *records)
{
    return joined(from_text("PATCH"), from_hex(records));
}

// Bitwise CRC32 (the zlib polynomial), for --expect.
std::string crc32_of(const bytes &data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; bit++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    char text[9];
    snprintf(text, sizeof text, "%08X", crc ^ 0xFFFFFFFFu);
    return text;
}

TEST_F(native_headers_test, header_forms_give_what_cutting_and_gluing_by_hand_gives)
{
    const bytes headered = joined(pattern(HEADER, 3), pattern(2048, 4));
    const bytes plain = pattern(2048, 5);
    const struct {
        const char *name;
        const char *mode;
        bytes file;
        const char *records;
        const char *refusal; // "" when it works: the line's end after the file's name
    } rows[] = {
        {"skip: a record at the body's start", "skip", headered, "000000 0002 4142 . 454F46", ""},
        {"skip: records and a run past the end", "skip", headered,
         "000010 0001 41 . 000900 0000 0010 55 . 454F46", ""},
        {"skip: a truncating patch", "skip", headered, "000010 0001 41 . 454F46 000100", ""},
        {"skip: a truncation to nothing", "skip", headered, "454F46 000000", ""},
        {"skip: one byte beyond the header", "skip", bytes(HEADER + 1, 0x33),
         "000000 0001 41 . 454F46", ""},
        {"skip: a file of just a header", "skip", bytes(HEADER, 0x33), "000000 0001 41 . 454F46",
         ": 512 bytes, too short for --header=skip (it needs more than the 512-byte header); "
         "nothing written"},
        {"skip: a short file", "skip", bytes(100, 0x33), "000000 0001 41 . 454F46",
         ": 100 bytes, too short for --header=skip (it needs more than the 512-byte header); "
         "nothing written"},
        {"assume: a record past the header", "assume", plain, "000210 0002 4142 . 454F46", ""},
        {"assume: a record inside the missing header", "assume", plain,
         "000010 0003 414243 . 000300 0001 44 . 454F46", ""},
        {"assume: records across its edge", "assume", plain,
         "0001FE 0004 41424344 . 0001F0 0000 0020 55 . 454F46", ""},
        {"assume: a truncating patch", "assume", plain, "000210 0001 41 . 454F46 000300", ""},
        {"assume: a truncation to the header's end", "assume", plain, "454F46 000200", ""},
        {"assume: an empty file grows", "assume", bytes(), "000204 0001 41 . 454F46", ""},
        {"assume: a truncation inside the missing header", "assume", plain,
         "000210 0001 41 . 454F46 0001FF",
         ": cuts the file to 511 bytes, inside the 512-byte header that --header=assume "
         "supposes; nothing written"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        const bytes patch = patch_of(row.records);
        ASSERT_TRUE(write_whole_file(at("p", "fix.ips"), patch));
        ASSERT_TRUE(write_whole_file(at("r", "game.smc"), row.file));
        const std::vector<std::string> before = tree_with_contents();
        const outcome result =
            run_program(folder, {"apply", std::string("--header=") + row.mode, "p/fix.ips",
                                 "r/game.smc"});
        bytes expected;
        size_t left_out = 0;
        const bool works = by_hand(row.mode, row.file, patch, &expected, &left_out);
        EXPECT_EQ(works, row.refusal[0] == '\0') << "the model and the row disagree";
        if (row.refusal[0] != '\0') {
            const std::string named = std::string(row.mode) == "skip" ? "r/game.smc" : "p/fix.ips";
            EXPECT_EQ(1, result.exit_code);
            EXPECT_EQ("", result.out);
            EXPECT_EQ("tavrix: " + named + row.refusal + "\n", result.err);
            EXPECT_EQ(before, tree_with_contents());
            continue;
        }
        EXPECT_EQ(0, result.exit_code);
        EXPECT_EQ("p/fix.smc was patched successfully.\n", result.out);
        EXPECT_EQ(left_out > 0 ? "tavrix: " + std::to_string(left_out) +
                                     " bytes that the patch writes inside the missing 512-byte "
                                     "header were left out\n"
                               : std::string(),
                  result.err);
        bytes written;
        ASSERT_TRUE(read_whole_file(at("p", "fix.smc"), &written));
        EXPECT_EQ(to_hex(expected), to_hex(written));
    }
}

// Three patches: one that lengthens, one that writes over the first's
// bytes, one that cuts. The chain's output is what applying them one by
// one gives, with and without a header; its name comes from the last
// patch, in that patch's folder.
TEST_F(native_headers_test, a_chain_gives_what_applying_one_by_one_gives)
{
    const bytes patches[] = {
        patch_of("000010 0004 41424344 . 000A00 0000 0100 66 . 454F46"),
        patch_of("000012 0003 58595A . 000000 0000 0008 77 . 000B00 0001 21 . 454F46"),
        patch_of("000005 0001 2E . 454F46 000A80"),
    };
    const char *names[] = {"p/one.ips", "p/two.ips", "q/three.ips"};
    ASSERT_TRUE(make_folder(at("q")));
    for (const char *mode : {"", "--header=skip", "--header=assume"}) {
        SCOPED_TRACE(mode);
        const bytes file = std::string(mode) == "--header=skip"
                               ? joined(pattern(HEADER, 8), pattern(2048, 9))
                               : pattern(2048, 9);
        ASSERT_TRUE(write_whole_file(at("r", "game.smc"), file));
        std::vector<std::string> arguments = {"apply", "-f"};
        if (mode[0] != '\0')
            arguments.push_back(mode);
        // One by one, through the program, each on the one before's output.
        std::string input = "r/game.smc";
        for (int i = 0; i < 3; i++) {
            ASSERT_TRUE(write_whole_file(at(names[i]), patches[i]));
            std::vector<std::string> one = arguments;
            const std::string step = "r/step" + std::to_string(i) + ".smc";
            one.insert(one.end(), {"-o", step, names[i], input});
            ASSERT_EQ(0, run_program(folder, one).exit_code);
            input = step;
        }
        bytes one_by_one;
        ASSERT_TRUE(read_whole_file(at(input), &one_by_one));
        // The same through the model, for the header forms.
        bytes model = file;
        if (mode[0] != '\0') {
            size_t left_out = 0;
            for (const bytes &patch : patches)
                ASSERT_TRUE(by_hand(std::string(mode).substr(9), bytes(model), patch, &model,
                                    &left_out));
            EXPECT_EQ(to_hex(model), to_hex(one_by_one));
        }

        std::vector<std::string> chain = arguments;
        chain.insert(chain.end(), {names[0], names[1], names[2], "r/game.smc"});
        const outcome result = run_program(folder, chain);
        EXPECT_EQ(0, result.exit_code) << result.err;
        EXPECT_EQ("q/three.smc was patched successfully.\n", result.out);
        bytes chained;
        ASSERT_TRUE(read_whole_file(at("q", "three.smc"), &chained));
        EXPECT_EQ(to_hex(one_by_one), to_hex(chained));
        EXPECT_FALSE(file_exists(at("p", "one.smc")));
        EXPECT_FALSE(file_exists(at("p", "two.smc")));
    }
}

// A patch of the chain that fails, at any place in it, leaves the old
// output as it was and nothing beside it; a missing or non-IPS patch is
// refused before anything is copied. The line names the patch at fault.
TEST_F(native_headers_test, a_failure_in_the_chain_keeps_the_old_output)
{
    ASSERT_TRUE(write_whole_file(at("p", "one.ips"), patch_of("000001 0001 41 . 454F46")));
    ASSERT_TRUE(write_whole_file(at("p", "three.ips"), patch_of("000002 0001 42 . 454F46")));
    ASSERT_TRUE(write_whole_file(at("p", "long.ips"), patch_of("454F46 000100")));
    ASSERT_TRUE(write_whole_file(at("p", "plain.txt"), from_text("no patch")));
    ASSERT_TRUE(write_whole_file(at("r", "out.smc"), from_text("old output")));
    const struct {
        const char *name;
        std::vector<std::string> patches;
        std::string output;
        std::string err;
    } rows[] = {
        {"the second cut short", {"p/one.ips", "p/cut.ips", "p/three.ips"}, "r/out.smc",
         "tavrix: p/cut.ips: EOF not found.\n"},
        {"the third cuts beyond the file", {"p/one.ips", "p/three.ips", "p/long.ips"},
         "r/out.smc", "tavrix: p/long.ips: Truncate information is invalid.\n"},
        {"the second missing", {"p/one.ips", "p/none.ips", "p/three.ips"}, "r/out.smc",
         "tavrix: p/none.ips doesn't exist.\n"},
        {"the third no patch", {"p/one.ips", "p/three.ips", "p/plain.txt"}, "r/out.smc",
         "tavrix: p/plain.txt is not an IPS file.\n"},
        {"the second the output", {"p/one.ips", "p/three.ips", "p/long.ips"}, "p/three.ips",
         "tavrix: The two file paths p/three.ips are the same.\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> before = tree_with_contents();
        std::vector<std::string> arguments = {"apply", "-o", row.output};
        arguments.insert(arguments.end(), row.patches.begin(), row.patches.end());
        arguments.push_back("r/game.smc");
        const outcome result = run_program(folder, arguments);
        EXPECT_EQ(1, result.exit_code);
        EXPECT_EQ("", result.out);
        EXPECT_EQ(row.err, result.err);
        EXPECT_EQ(before, tree_with_contents());
    }
}

// -n, -f, -o, -q and --expect with a header form and a chain: the derived
// name refused without -f and replaced with it, -n refusing a named
// output, --expect checking the file as given (headered, or before the
// first patch), -q silencing the left-out line with the result.
TEST_F(native_headers_test, options_hold_for_header_forms_and_chains)
{
    // A header as copiers write it: a few bytes, then zeros.
    const bytes headered =
        joined(joined(from_hex("40 00 00 00 00 00 00 00"), bytes(HEADER - 8, 0)),
               pattern(1024, 12));
    const bytes after_skip = [&] {
        bytes out;
        size_t left_out = 0;
        by_hand("skip", headered, from_hex(PATCH_HEX), &out, &left_out);
        return out;
    }();
    ASSERT_TRUE(write_whole_file(at("r", "game.smc"), headered));
    ASSERT_TRUE(write_whole_file(at("p", "two.ips"), patch_of("000003 0001 7A . 454F46")));
    ASSERT_TRUE(write_whole_file(at("p", "inside.ips"), patch_of("000003 0001 7A . 454F46")));
    const std::string crc = crc32_of(headered);
    const std::string body_crc = crc32_of(bytes(headered.begin() + HEADER, headered.end()));
    const std::string taken = "tavrix: p/two.smc exists; use -f to replace it or -o to name "
                              "another file\n";
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        int exit_code;
        std::string out;
        std::string err;
        const char *written; // the file that holds the result, or null for none written
    } rows[] = {
        {"skip, --expect of the file as given", {"--header=skip", "--expect=" + crc,
         "p/fix.ips", "r/game.smc"}, 0, "p/fix.smc was patched successfully.\n", "",
         "p/fix.smc"},
        {"skip, --expect of the file without its header",
         {"--header=skip", "--expect=" + body_crc, "-o", "r/x.smc", "p/fix.ips", "r/game.smc"}, 1,
         "", "tavrix: r/game.smc: CRC32 is " + crc + ", expected " + body_crc +
                 ", which is the CRC32 of the file without its first 512 bytes (a copier "
                 "header); nothing written\n",
         nullptr},
        {"a chain's --expect, of the file before the first patch",
         {"--expect=" + crc, "p/fix.ips", "p/two.ips", "r/game.smc"}, 0,
         "p/two.smc was patched successfully.\n", "", "p/two.smc"},
        {"a chain's derived name, taken", {"p/fix.ips", "p/two.ips", "r/game.smc"}, 1, "", taken,
         nullptr},
        {"a chain's derived name, replaced with -f",
         {"-f", "--header=skip", "p/fix.ips", "p/two.ips", "r/game.smc"}, 0,
         "p/two.smc was patched successfully.\n", "", "p/two.smc"},
        {"-n with a named output that exists",
         {"-n", "--header=skip", "-o", "p/two.smc", "p/fix.ips", "r/game.smc"}, 1, "",
         "tavrix: p/two.smc already exists. Not replaced (--no-clobber).\n", nullptr},
        {"-o over an old output", {"--header=skip", "-o", "p/two.smc", "p/fix.ips", "r/game.smc"},
         0, "p/two.smc was patched successfully.\n", "", "p/two.smc"},
        {"assume with bytes left out", {"--header=assume", "-o", "r/a.smc", "p/fix.ips",
         "r/game.smc"}, 0, "r/a.smc was patched successfully.\n",
         "tavrix: 3 bytes that the patch writes inside the missing 512-byte header were left "
         "out\n", "r/a.smc"},
        {"assume, one byte left out", {"--header=assume", "-o", "r/c.smc", "p/inside.ips",
         "r/game.smc"}, 0, "r/c.smc was patched successfully.\n",
         "tavrix: 1 byte that the patch writes inside the missing 512-byte header was left "
         "out\n", "r/c.smc"},
        {"assume, quiet", {"-q", "--header=assume", "-o", "r/b.smc", "p/fix.ips", "p/inside.ips",
         "r/game.smc"}, 0, "", "", "r/b.smc"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> before = tree_with_contents();
        std::vector<std::string> arguments = {"apply"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const outcome result = run_program(folder, arguments);
        EXPECT_EQ(row.exit_code, result.exit_code);
        EXPECT_EQ(row.out, result.out);
        EXPECT_EQ(row.err, result.err);
        if (row.written == nullptr) {
            EXPECT_EQ(before, tree_with_contents());
            continue;
        }
        bytes written;
        ASSERT_TRUE(read_whole_file(at(row.written), &written));
        EXPECT_EQ(written.size(), headered.size());
        if (std::string(row.name).find("skip, --expect") == 0) {
            EXPECT_EQ(to_hex(after_skip), to_hex(written));
        }
    }
}

} // namespace
