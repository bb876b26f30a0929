// The native program's rebase: a patch written anew for the file without
// the copier header it was made for (--header=strip) or with one it was not
// made for (--header=add). What the new patch does to a file is what the
// apply's own header forms do with the patch given; its bytes are the
// records moved; the way back gives the patch again; a patch that cannot
// be moved is refused with nothing written; and the output is written as
// create writes its patch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/operations/operation_files.h"
#include "tests/native/native_run.h"
#include "tests/support/program_folder.h"
#include "tests/support/test_files.h"

namespace {

using native_rebase_test = program_folder;

const size_t HEADER = 512;

bytes patch_of(const char *records)
{
    return joined(from_text("PATCH"), from_hex(records));
}

// The apply form that does with the patch given what the rebased patch
// does with a file.
const char *apply_form_of(const std::string &header)
{
    return header == "--header=strip" ? "--header=assume" : "--header=skip";
}

// The patch, rebased, is what the test's table says, byte for byte; applied
// to a file, it gives what the patch given gives under the apply's header
// form, and the line on standard error counts what was left out.
TEST_F(native_rebase_test, the_rebased_patch_does_what_the_header_forms_of_apply_do)
{
    const bytes headered = joined(pattern(HEADER, 21), pattern(3000, 22));
    const bytes plain = pattern(3000, 23);
    const struct {
        const char *name;
        const char *header;
        const char *records;
        const char *rebased; // the new patch's records
        unsigned left_out;
    } rows[] = {
        {"strip: records past the header", "--header=strip",
         "000210 0002 4142 . 000800 0000 0010 55 . 454F46",
         "000010 0002 4142 . 000600 0000 0010 55 . 454F46", 0},
        {"strip: a record inside the header", "--header=strip",
         "000010 0003 414243 . 0001FF 0001 44 . 000A00 0001 45 . 454F46",
         "000800 0001 45 . 454F46", 4},
        {"strip: a record and a run across its edge", "--header=strip",
         "0001FE 0004 41424344 . 0001F0 0000 0020 55 . 454F46",
         "000000 0002 4344 . 000000 0000 0010 55 . 454F46", 18},
        {"strip: a truncation", "--header=strip", "000300 0001 41 . 454F46 000A00",
         "000100 0001 41 . 454F46 000800", 0},
        {"strip: a truncation to the header's end", "--header=strip", "454F46 000200",
         "454F46 000000", 0},
        {"strip: a run of count 0", "--header=strip", "000300 0000 0000 41 . 454F46",
         "000100 0000 0000 41 . 454F46", 0},
        {"strip: no records", "--header=strip", "454F46", "454F46", 0},
        {"add: records and a run", "--header=add",
         "000000 0002 4142 . 000800 0000 0010 55 . 454F46",
         "000200 0002 4142 . 000A00 0000 0010 55 . 454F46", 0},
        {"add: a truncation", "--header=add", "000010 0001 41 . 454F46 000400",
         "000210 0001 41 . 454F46 000600", 0},
        {"add: a truncation to nothing", "--header=add", "454F46 000000", "454F46 000200", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        const std::string header = row.header;
        const bytes file = header == "--header=add" ? headered : plain;
        ASSERT_TRUE(write_whole_file(at("p", "fix.ips"), patch_of(row.records)));
        ASSERT_TRUE(write_whole_file(at("r", "game.smc"), file));

        const outcome rebased = run_program(folder, {"rebase", header, "-o", "p/new.ips",
                                                     "p/fix.ips"});
        EXPECT_EQ(0, rebased.exit_code) << rebased.err;
        EXPECT_EQ("IPS file p/new.ips was created.\n", rebased.out);
        EXPECT_EQ(row.left_out > 0 ? "tavrix: " + std::to_string(row.left_out) +
                                         " bytes that the patch writes inside the 512-byte "
                                         "header were left out\n"
                                   : std::string(),
                  rebased.err);
        bytes written;
        ASSERT_TRUE(read_whole_file(at("p", "new.ips"), &written));
        EXPECT_EQ(to_hex(patch_of(row.rebased)), to_hex(written));

        ASSERT_EQ(0, run_program(folder, {"apply", "-o", "r/by_new.smc", "p/new.ips",
                                          "r/game.smc"})
                         .exit_code);
        ASSERT_EQ(0, run_program(folder, {"apply", apply_form_of(header), "-o",
                                          "r/by_form.smc", "p/fix.ips", "r/game.smc"})
                         .exit_code);
        bytes by_new, by_form;
        ASSERT_TRUE(read_whole_file(at("r", "by_new.smc"), &by_new));
        ASSERT_TRUE(read_whole_file(at("r", "by_form.smc"), &by_form));
        EXPECT_EQ(to_hex(by_form), to_hex(by_new));
    }
}

// Adding the header and stripping it again gives the patch given, byte for
// byte, and so does the reverse for a patch that writes nothing below 512:
// records keep their kind, size and order.
TEST_F(native_rebase_test, both_ways_and_back_give_the_same_patch)
{
    const char *const patches[] = {
        "000200 0003 414243 . 000210 0000 0100 66 . 000205 0001 7A . 454F46",
        "FFFD00 0002 4142 . 454F46 FFFD80",
        "000400 FFFF " /* a record of the largest size, its bytes below */,
    };
    bytes largest = patch_of(patches[2]);
    largest.insert(largest.end(), 0xFFFF, 0x5A);
    largest = joined(largest, from_hex("454F46"));
    const bytes given[] = {patch_of(patches[0]), patch_of(patches[1]), largest};
    for (const std::vector<std::string> &ways :
         {std::vector<std::string>{"--header=add", "--header=strip"},
          std::vector<std::string>{"--header=strip", "--header=add"}}) {
        for (const bytes &patch : given) {
            SCOPED_TRACE(ways[0] + " " + to_hex(bytes(patch.begin(), patch.begin() + 16)));
            ASSERT_TRUE(write_whole_file(at("p", "given.ips"), patch));
            ASSERT_EQ(0, run_program(folder, {"rebase", "-f", ways[0], "-o", "p/there.ips",
                                              "p/given.ips"})
                             .exit_code);
            ASSERT_EQ(0, run_program(folder, {"rebase", "-f", ways[1], "-o", "p/back.ips",
                                              "p/there.ips"})
                             .exit_code);
            bytes there, back;
            ASSERT_TRUE(read_whole_file(at("p", "there.ips"), &there));
            ASSERT_TRUE(read_whole_file(at("p", "back.ips"), &back));
            EXPECT_NE(to_hex(patch), to_hex(there));
            EXPECT_EQ(to_hex(patch), to_hex(back));
        }
    }
}

// A record that would start at offset 0x454F46 ("EOF") is written from the
// byte before it where the record in front ends there and wrote that byte:
// the new patch has no record at that offset. Without such a record in
// front it is written where it falls, with a warning, even with -q. Either
// way the new patch does what the header form does.
TEST_F(native_rebase_test, a_record_moved_onto_the_end_marker_starts_one_byte_earlier)
{
    const struct {
        const char *name;
        const char *records;
        const char *rebased;
        bool warned;
    } rows[] = {
        {"a plain record after one that ends there",
         "455144 0002 4142 . 455146 0003 58595A . 454F46",
         "454F44 0002 4142 . 454F45 0004 42 58595A . 454F46", false},
        {"a run after one that ends there", "455145 0001 41 . 455146 0000 0010 66 . 454F46",
         "454F45 0001 41 . 454F45 0002 41 66 . 454F47 0000 000F 66 . 454F46", false},
        {"a run of one after a run that ends there",
         "455140 0000 0006 77 . 455146 0000 0001 66 . 454F46",
         "454F40 0000 0006 77 . 454F45 0002 77 66 . 454F46", false},
        {"a plain record with no record in front", "455146 0003 58595A . 454F46",
         "454F46 0003 58595A . 454F46", true},
        {"a plain record after one that ends earlier",
         "455140 0002 4142 . 455146 0003 58595A . 454F46",
         "454F40 0002 4142 . 454F46 0003 58595A . 454F46", true},
        {"a run of count 0 after one that ends there",
         "455144 0002 4142 . 455146 0000 0000 66 . 454F46",
         "454F44 0002 4142 . 454F46 0000 0000 66 . 454F46", true},
        {"a run, the last record", "455146 0000 0004 66 . 454F46 455148",
         "454F46 0000 0004 66 . 454F46 454F48", true},
    };
    ASSERT_TRUE(write_whole_file(at("r", "game.smc"), pattern(3000, 24)));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(write_whole_file(at("p", "fix.ips"), patch_of(row.records)));
        const outcome result = run_program(folder, {"rebase", "-q", "-f", "--header=strip", "-o",
                                                    "p/new.ips", "p/fix.ips"});
        EXPECT_EQ(0, result.exit_code) << result.err;
        EXPECT_EQ("", result.out);
        EXPECT_EQ(row.warned ? "tavrix: warning: p/new.ips has a record at offset 0x454F46, "
                               "whose offset field reads \"EOF\"; readers that take it for the "
                               "end marker stop there\n"
                             : "",
                  result.err);
        bytes written;
        ASSERT_TRUE(read_whole_file(at("p", "new.ips"), &written));
        EXPECT_EQ(to_hex(patch_of(row.rebased)), to_hex(written));
        ASSERT_EQ(0, run_program(folder, {"apply", "-f", "-o", "r/by_new.smc", "p/new.ips",
                                          "r/game.smc"})
                         .exit_code);
        ASSERT_EQ(0, run_program(folder, {"apply", "-f", "--header=assume", "-o",
                                          "r/by_form.smc", "p/fix.ips", "r/game.smc"})
                         .exit_code);
        bytes by_new, by_form;
        ASSERT_TRUE(read_whole_file(at("r", "by_new.smc"), &by_new));
        ASSERT_TRUE(read_whole_file(at("r", "by_form.smc"), &by_form));
        EXPECT_TRUE(by_new == by_form) << "the two applies differ";
    }
}

// What IPS cannot hold after the move, and a truncation inside the header
// that is stripped, refuse the patch; a damaged patch is refused as apply
// refuses it. Nothing is written, and nothing is left beside the output.
TEST_F(native_rebase_test, a_patch_that_cannot_be_moved_is_refused_with_nothing_written)
{
    ASSERT_TRUE(write_whole_file(at("p", "old.ips"), from_text("old output")));
    const struct {
        const char *name;
        const char *header;
        bytes patch;
        std::string err;
    } rows[] = {
        {"add: a record beyond reach", "--header=add",
         patch_of("000010 0001 41 . FFFE01 0001 42 . 454F46"),
         "tavrix: p/fix.ips: the record at offset 0xFFFE01 would start at 0x1000001, beyond "
         "the 16 MiB that IPS can address; nothing written\n"},
        {"add: a truncation beyond reach", "--header=add", patch_of("454F46 FFFE00"),
         "tavrix: p/fix.ips: cuts the file to 16776704 bytes, which would be 16777216, beyond "
         "the 16 MiB that IPS can address; nothing written\n"},
        {"strip: a truncation inside the header", "--header=strip",
         patch_of("000010 0001 41 . 454F46 0001FF"),
         "tavrix: p/fix.ips: cuts the file to 511 bytes, inside the 512-byte header that "
         "--header=strip removes; nothing written\n"},
        {"strip: a damaged patch", "--header=strip", patch_of("000210 0004 4142"),
         "tavrix: p/fix.ips: EOF not found.\n"},
        {"add: no patch", "--header=add", from_text("no patch here"),
         "tavrix: p/fix.ips is not an IPS file.\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(write_whole_file(at("p", "fix.ips"), row.patch));
        const std::vector<std::string> before = tree_with_contents();
        for (const char *output : {"p/old.ips", "p/new.ips"}) {
            const outcome result =
                run_program(folder, {"rebase", row.header, "-o", output, "p/fix.ips"});
            EXPECT_EQ(1, result.exit_code);
            EXPECT_EQ("", result.out);
            EXPECT_EQ(row.err, result.err);
            EXPECT_EQ(before, tree_with_contents());
        }
    }
}

// The output as create writes it: a derived name beside the patch, never
// replaced without -f; -o's file replaced unless -n; -q silent; no input
// that is missing or is the output.
TEST_F(native_rebase_test, the_output_is_written_as_create_writes_a_patch)
{
    ASSERT_TRUE(write_whole_file(at("p", "fix.ips"), patch_of("000010 0001 41 . 000300 0001 42 . 454F46")));
    const bytes stripped = patch_of("000100 0001 42 . 454F46");
    const bytes added = patch_of("000210 0001 41 . 000500 0001 42 . 454F46");
    const std::string left = "tavrix: 1 byte that the patch writes inside the 512-byte header "
                             "was left out\n";
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        int exit_code;
        std::string out;
        std::string err;
        const char *written; // the file that holds the new patch, or null
        const bytes *content;
    } rows[] = {
        {"strip, the derived name", {"--header=strip", "p/fix.ips"}, 0,
         "IPS file p/fix.unheadered.ips was created.\n", left, "p/fix.unheadered.ips",
         &stripped},
        {"the derived name, taken", {"--header=strip", "p/fix.ips"}, 1, "",
         "tavrix: p/fix.unheadered.ips exists; use -f to replace it or -o to name another "
         "file\n",
         nullptr, nullptr},
        {"add, the derived name", {"--header=add", "p/fix.ips"}, 0,
         "IPS file p/fix.headered.ips was created.\n", "", "p/fix.headered.ips", &added},
        {"-f replaces the derived name", {"-f", "--header=add", "p/fix.ips"}, 0,
         "IPS file p/fix.headered.ips was created.\n", "", "p/fix.headered.ips", &added},
        {"-o replaces", {"--header=add", "-o", "p/fix.unheadered.ips", "p/fix.ips"}, 0,
         "IPS file p/fix.unheadered.ips was created.\n", "", "p/fix.unheadered.ips", &added},
        {"-n refuses -o's file", {"-n", "--header=strip", "-o", "p/fix.headered.ips",
                                  "p/fix.ips"},
         1, "",
         "tavrix: p/fix.headered.ips already exists. Not replaced (--no-clobber).\n", nullptr,
         nullptr},
        {"-q", {"-q", "--header=strip", "-o", "r/quiet.ips", "p/fix.ips"}, 0, "", "",
         "r/quiet.ips", &stripped},
        {"a missing patch", {"--header=strip", "p/none.ips"}, 1, "",
         "tavrix: p/none.ips doesn't exist.\n", nullptr, nullptr},
        {"the patch as the output", {"--header=strip", "-o", "p/../p/fix.ips", "p/fix.ips"}, 1,
         "", "tavrix: The two file paths p/fix.ips are the same.\n", nullptr, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> arguments = {"rebase"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const std::vector<std::string> before = tree_with_contents();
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
        EXPECT_EQ(to_hex(*row.content), to_hex(written));
    }
}

// The command lines of rebase that are refused: exit 2, the reason and the
// pointer to --help, nothing written.
TEST_F(native_rebase_test, wrong_command_lines_are_refused)
{
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } rows[] = {
        {{"rebase", "p/fix.ips"}, "rebase needs --header=strip or --header=add"},
        {{"rebase", "--header=skip", "p/fix.ips"},
         "--header=skip is for apply; rebase takes strip or add"},
        {{"apply", "--header=strip", "p/fix.ips", "r/game.smc"},
         "--header=strip is for rebase; apply takes skip or assume"},
        {{"rebase", "--header=none", "p/fix.ips"},
         "--header=none: not skip or assume (apply), strip or add (rebase)"},
        {{"rebase", "p/fix.ips", "--header"},
         "option --header needs skip or assume (apply), strip or add (rebase)"},
        {{"rebase", "--header=add"}, "missing operand PATCH"},
        {{"rebase", "--header=add", "p/fix.ips", "p/cut.ips"}, "extra operand 'p/cut.ips'"},
        {{"rebase", "--header=add", "--expect=00000000", "p/fix.ips"},
         "option --expect is for apply only"},
        {{"rebase", "--header=add", "-r", "p/fix.ips"}, "option -r (--records) is for info only"},
        {{"create", "--header=add", "m m/orig.smc", "m m/game.smc"},
         "option --header is for apply and rebase only"},
        {{"info", "--header=strip", "p/fix.ips"}, "option --header is for apply and rebase only"},
        {{"rebased", "p/fix.ips"}, "'rebased' is not a job: create, apply, info or rebase"},
    };
    const std::vector<std::string> before = tree_with_contents();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.reason);
        const outcome result = run_program(folder, row.arguments);
        EXPECT_EQ(2, result.exit_code);
        EXPECT_EQ("", result.out);
        EXPECT_EQ("tavrix: " + row.reason + "\nTry 'tavrix --help' for more information.\n",
                  result.err);
        EXPECT_EQ(before, tree_with_contents());
    }
}

} // namespace
