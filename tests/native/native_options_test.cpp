// The native command line read in process: which form a line is in, what
// each option sets, the job word, and what is refused with which status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/native_options.h"

namespace {

// Feeds made-up command lines to read_native_arguments inside the test process and checks the
// request it fills in, so no job runs and no file is touched. Three tests are tables: each row
// goes through read, which builds an argument vector and makes the call, and the answer is
// compared field by field, with shown printing the line when a check fails. One test builds its
// own vector, because it looks at that vector after the call. The last checks only the usage text.
// The tests share no state and can run in any order.
struct read_result {
    // What read_native_arguments returned, unchanged. The tables expect 1 for a job to carry out,
    // info included, and 0 for help, version, a refused line and a lone /i, where the request's
    // action tells which of these it was.
    int runs;
    native_request request;
};

// Puts the program's name in front, as a real start does, so a row lists only what a user would
// type. An argument's index in the vector is then its number in the error texts: in create, a,
// long261 the long one is argv[3] and is reported as argument 3.
read_result read(const std::vector<std::string> &arguments)
{
    std::vector<std::string> owned = {"tavrix"};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    // The pointers are taken only once owned has its final size. Adding a string later could move
    // the others in memory and leave the pointers collected so far dangling.
    std::vector<char *> argv;
    // The loop variable must be a reference, since a copy would be gone after each round and its
    // pointer with it. An empty argument works too: element 0 of an empty string is its
    // terminating null, so the reader sees "".
    for (std::string &argument : owned)
        argv.push_back(&argument[0]);
    // A program's argument vector ends with a null pointer that the count leaves out. That is why
    // the call below passes owned.size() and not argv.size(), which is one more.
    argv.push_back(nullptr);
    read_result result;
    result.runs = read_native_arguments((int)owned.size(), argv.data(), &result.request);
    return result;
}

// Brackets around each argument keep the borders visible in a failure message: the line /c, an
// empty argument, b is printed as [/c][][b], where plain spaces would hide the empty one.
std::string shown(const std::vector<std::string> &arguments)
{
    std::string text;
    for (const std::string &argument : arguments)
        text += "[" + argument + "]";
    return text;
}

// Every row here must be accepted. The checks are EXPECT and not ASSERT, so one wrong row does not
// keep the later rows from being tested, and each check prints the line it belongs to.
TEST(native_options, jobs_and_their_paths_in_either_form)
{
    // A job named by an option leaves all operands as paths: in a, --force, -c, b the paths are a
    // and b. Without such an option the first operand is the job word. In -qfo, x, create, a, b
    // the cluster sets quiet and force, its o takes x as the output, create is the job, and a and
    // b remain.
    const struct {
        std::vector<std::string> arguments;
        // 1 for a line with a job word or dash options, 0 for the switch form. In the switch form
        // a dash has no meaning, so /c, -o, x gives the two paths -o and x and no output name.
        int conventional;
        int mode;
        // An empty string means that the request must hold an empty path. A lone /a expects both
        // paths empty and is still a line that runs, while apply without operands is refused.
        std::string first, second, output;
        int quiet, no_clobber, force;
    } rows[] = {
        {{"create", "a", "b"}, 1, MODE_CREATE, "a", "b", "", 0, 0, 0},
        {{"apply", "p.ips", "t.smc"}, 1, MODE_APPLY, "p.ips", "t.smc", "", 0, 0, 0},
        {{"-c", "a", "b"}, 1, MODE_CREATE, "a", "b", "", 0, 0, 0},
        {{"--apply", "a", "b"}, 1, MODE_APPLY, "a", "b", "", 0, 0, 0},
        {{"create", "-o", "out.ips", "a", "b"}, 1, MODE_CREATE, "a", "b", "out.ips", 0, 0, 0},
        {{"create", "a", "b", "--output=o"}, 1, MODE_CREATE, "a", "b", "o", 0, 0, 0},
        {{"create", "--output", "o", "-o", "p", "a", "b"}, 1, MODE_CREATE, "a", "b", "p", 0, 0, 0},
        {{"apply", "-qn", "a", "b"}, 1, MODE_APPLY, "a", "b", "", 1, 1, 0},
        {{"--quiet", "--no-clobber", "-a", "a", "b"}, 1, MODE_APPLY, "a", "b", "", 1, 1, 0},
        {{"--qui", "create", "a", "b"}, 1, MODE_CREATE, "a", "b", "", 1, 0, 0},
        {{"apply", "-f", "a", "b"}, 1, MODE_APPLY, "a", "b", "", 0, 0, 1},
        {{"a", "--force", "-c", "b"}, 1, MODE_CREATE, "a", "b", "", 0, 0, 1},
        {{"-qfo", "x", "create", "a", "b"}, 1, MODE_CREATE, "a", "b", "x", 1, 0, 1},
        {{"apply", "-oout", "--", "-p.ips", "-t"}, 1, MODE_APPLY, "-p.ips", "-t", "out", 0, 0, 0},
        {{"create", "a", "with\"quote"}, 1, MODE_CREATE, "a", "with\"quote", "", 0, 0, 0},
        {{"/c", "a", "b"}, 0, MODE_CREATE, "a", "b", "", 0, 0, 0},
        {{"a", "/a", "b"}, 0, MODE_APPLY, "a", "b", "", 0, 0, 0},
        {{"/c", "-o", "x"}, 0, MODE_CREATE, "-o", "x", "", 0, 0, 0},
        {{"/c", "-f", "x"}, 0, MODE_CREATE, "-f", "x", "", 0, 0, 0},
        {{"/a", "create", "b"}, 0, MODE_APPLY, "create", "b", "", 0, 0, 0},
        // The switch form: each argument one token, a switch only when it is
        // exactly /a, /c or /i, the later of /a and /c chosen, an empty
        // argument an empty path.
        {{"/a"}, 0, MODE_APPLY, "", "", "", 0, 0, 0},
        {{"/a", "/c", "x", "y"}, 0, MODE_CREATE, "x", "y", "", 0, 0, 0},
        {{"/c", "", "b"}, 0, MODE_CREATE, "", "b", "", 0, 0, 0},
        {{"/c", "/x", "/apply"}, 0, MODE_CREATE, "/x", "/apply", "", 0, 0, 0},
        {{"/i", "a", "/a", "--"}, 0, MODE_APPLY, "a", "--", "", 0, 0, 0},
        // -o takes the next argument whatever it looks like; the job named
        // twice the same way is one job.
        {{"create", "-o", "-q", "a", "b"}, 1, MODE_CREATE, "a", "b", "-q", 0, 0, 0},
        {{"create", "-o", "--", "a", "b"}, 1, MODE_CREATE, "a", "b", "--", 0, 0, 0},
        {{"-c", "--create", "a", "b"}, 1, MODE_CREATE, "a", "b", "", 0, 0, 0},
        {{"-a", "apply", "p", "t"}, 1, MODE_APPLY, "p", "t", "", 0, 0, 0},
        {{"create", "-", "b"}, 1, MODE_CREATE, "-", "b", "", 0, 0, 0},
    };
    for (const auto &row : rows) {
        const read_result result = read(row.arguments);
        const native_request &request = result.request;
        EXPECT_EQ(1, result.runs) << shown(row.arguments);
        EXPECT_EQ(NATIVE_RUN, request.action) << shown(row.arguments);
        EXPECT_EQ(row.conventional, request.conventional) << shown(row.arguments);
        EXPECT_EQ(row.mode, request.mode) << shown(row.arguments);
        // The row's side is a std::string, so this compares the characters of the path and not the
        // address of a buffer.
        EXPECT_EQ(row.first, request.job.first_path) << shown(row.arguments);
        EXPECT_EQ(row.second, request.job.second_path) << shown(row.arguments);
        EXPECT_EQ(row.output, request.output_path) << shown(row.arguments);
        EXPECT_EQ(row.quiet, request.quiet) << shown(row.arguments);
        EXPECT_EQ(row.no_clobber, request.no_clobber) << shown(row.arguments);
        EXPECT_EQ(row.force, request.force) << shown(row.arguments);
        // No command line sets a window. The helper read puts nothing into the request before the
        // call, so this null is not something the test itself supplied.
        EXPECT_EQ(nullptr, request.job.window) << shown(row.arguments);
    }
}

// Covers the lines that give no job to run, in one table, and after it the longest file names that
// are still accepted, so that the length limit is tested from both sides.
TEST(native_options, help_version_and_the_lines_that_are_refused)
{
    // The two sides of the limit: 260 bytes is the longest name taken and 261 the shortest one
    // refused.
    const std::string long260(260, 'x');
    const std::string long261(261, 'x');
    // The length reported depends on what the argument is. For --output= with 261 bytes behind it
    // only the file name counts, giving 261. For --expect= with 300 digits the whole argument
    // counts, 9 + 300 = 309.
    const struct {
        std::vector<std::string> arguments;
        native_action action;
        // In this table a conventional line that is wrong gives 2, while a too long argument in
        // either form and every refusal of the switch form give 1. An extra operand c is therefore
        // 2 after create, a, b but 1 after /a, a, b.
        int exit_code;    // when refused
        std::string error; // the start of the error line; "" for none
        // 0 for the too long arguments and 1 for every other refusal in the table, whichever form
        // the line is in.
        int suggest_help; // when refused: followed by the pointer to --help
    } rows[] = {
        {{"-h"}, NATIVE_HELP, 0, "", 0},
        {{"create", "a", "--help"}, NATIVE_HELP, 0, "", 0},
        {{"-V"}, NATIVE_VERSION, 0, "", 0},
        {{"--version", "--bogus"}, NATIVE_VERSION, 0, "", 0},
        {{"--bogus", "--version"}, NATIVE_REFUSED, 2, "unknown option '--bogus'", 1},
        {{"create", "-x", "a", "b"}, NATIVE_REFUSED, 2, "unknown option '-x'", 1},
        {{"-qz", "create", "a", "b"}, NATIVE_REFUSED, 2, "unknown option '-z'", 1},
        {{"create", "-:q", "a", "b"}, NATIVE_REFUSED, 2, "unknown option '-:'", 1},
        {{"--quiet=yes", "create", "a", "b"}, NATIVE_REFUSED, 2, "unknown option '--quiet=yes'",
         1},
        {{"create", "a", "b", "-o"}, NATIVE_REFUSED, 2, "option -o (--output) needs a file name",
         1},
        {{"create", "--output=", "a", "b"}, NATIVE_REFUSED, 2,
         "option -o (--output) needs a file name", 1},
        {{"create"}, NATIVE_REFUSED, 2, "missing operands UNMODIFIED and MODIFIED", 1},
        {{"apply", "p.ips"}, NATIVE_REFUSED, 2, "missing operand TARGET", 1},
        {{"-c", "create", "b"}, NATIVE_REFUSED, 2, "missing operand MODIFIED", 1},
        {{"-a", "--", "apply", "b"}, NATIVE_REFUSED, 2, "missing operand TARGET", 1},
        {{"create", "a", "b", "c"}, NATIVE_REFUSED, 2, "extra operand 'c'", 1},
        {{"-q", "a", "b"}, NATIVE_REFUSED, 2, "'a' is not a job: create, apply, info or rebase", 1},
        {{"-q"}, NATIVE_REFUSED, 2, "no job given: create, apply, info or rebase", 1},
        {{"-c", "-a", "a", "b"}, NATIVE_REFUSED, 2, "create and apply exclude each other", 1},
        {{"-a", "create", "a", "b"}, NATIVE_REFUSED, 2, "create and apply exclude each other", 1},
        {{"-", "a"}, NATIVE_REFUSED, 2, "'-' is not a job", 1},
        // No job word, or nothing at all: a wrong line, as in any other tool.
        {{}, NATIVE_REFUSED, 2, "no job given: create, apply, info or rebase", 1},
        {{"a", "b"}, NATIVE_REFUSED, 2, "'a' is not a job: create, apply, info or rebase", 1},
        {{"/home/a.smc", "/home/b.smc"}, NATIVE_REFUSED, 2, "'/home/a.smc' is not a job", 1},
        // Longer than a path may be, in every form of -o: counted on the
        // file name alone, and refused with 1, as a limit and not a wrong line.
        {{"create", "a", long261}, NATIVE_REFUSED, 1,
         "argument 3 is too long (261 bytes, at most 260)", 0},
        {{"create", "-o", long261, "a", "b"}, NATIVE_REFUSED, 1,
         "argument 3 is too long (261 bytes", 0},
        {{"create", "-o" + long261, "a", "b"}, NATIVE_REFUSED, 1,
         "argument 2 is too long (261 bytes", 0},
        {{"create", "-qo" + long261, "a", "b"}, NATIVE_REFUSED, 1,
         "argument 2 is too long (261 bytes", 0},
        {{"create", "--output=" + long261, "a", "b"}, NATIVE_REFUSED, 1,
         "argument 2 is too long (261 bytes", 0},
        {{"create", "--out=" + long261, "a", "b"}, NATIVE_REFUSED, 1,
         "argument 2 is too long (261 bytes", 0},
        // A file name that looks like -oFILE is counted whole where it is one.
        {{"create", "-o", "-o" + std::string(259, 'x'), "a", "b"}, NATIVE_REFUSED, 1,
         "argument 3 is too long (261 bytes", 0},
        {{"create", "a", "--", "-o" + std::string(259, 'x')}, NATIVE_REFUSED, 1,
         "argument 4 is too long (261 bytes", 0},
        {{"/c", long261, "b"}, NATIVE_REFUSED, 1, "argument 2 is too long (261 bytes", 0},
        {{long261, "--help"}, NATIVE_REFUSED, 1, "argument 1 is too long", 0},
        {{"/i"}, NATIVE_NO_JOB, 0, "", 0},
        {{"/i", "a", "b"}, NATIVE_NO_JOB, 0, "", 0},
        {{"/a", "a", "b", "c"}, NATIVE_REFUSED, 1, "extra operand 'c'", 1},
        {{"/c", "a", "with\"quote"}, NATIVE_REFUSED, 1,
         "argument 3 holds a double quote, which the switch form cannot take", 1},
        // The switch form's refusals in their order: a too long argument,
        // then the first one holding a double quote, then a third path, also
        // without /a or /c.
        {{"/a", "a", "b", "c", "d\"q"}, NATIVE_REFUSED, 1, "argument 5 holds a double quote", 1},
        {{"/a", "x\"", "y\""}, NATIVE_REFUSED, 1, "argument 2 holds a double quote", 1},
        {{"/a", "q\"", long261}, NATIVE_REFUSED, 1, "argument 3 is too long (261 bytes", 0},
        {{"/i", "a", "b", "c"}, NATIVE_REFUSED, 1, "extra operand 'c'", 1},
        {{"/i", "a\""}, NATIVE_REFUSED, 1, "argument 2 holds a double quote", 1},
        {{"/a", "", "b", "c"}, NATIVE_REFUSED, 1, "extra operand 'c'", 1},
        // A too long argument is refused before anything else is looked at,
        // whatever its role, the first one on the line named.
        {{"--bogus", long261}, NATIVE_REFUSED, 1, "argument 2 is too long (261 bytes", 0},
        {{"create", "a", "b", long261}, NATIVE_REFUSED, 1, "argument 4 is too long", 0},
        {{"apply", "--expect=" + std::string(300, '0'), "a", "b"}, NATIVE_REFUSED, 1,
         "argument 2 is too long (309 bytes", 0},
        {{"create", std::string(300, 'y'), long261}, NATIVE_REFUSED, 1,
         "argument 2 is too long (300 bytes", 0},
        {{"create", "-qo", long261, "a", "b"}, NATIVE_REFUSED, 1,
         "argument 3 is too long (261 bytes", 0},
        // The first wrong option in the order getopt_long meets them, before
        // the job and the operands are looked at.
        {{"create", "-o", "", "a", "b"}, NATIVE_REFUSED, 2,
         "option -o (--output) needs a file name", 1},
        {{"create", "a", "b", "--output"}, NATIVE_REFUSED, 2,
         "option -o (--output) needs a file name", 1},
        {{"bogus", "-x"}, NATIVE_REFUSED, 2, "unknown option '-x'", 1},
        {{"--expect=1", "-h"}, NATIVE_REFUSED, 2, "--expect=1: not a", 1},
        {{"-h", "--expect=1"}, NATIVE_HELP, 0, "", 0},
        {{"-c", "apply", "a", "b"}, NATIVE_REFUSED, 2, "create and apply exclude each other", 1},
        {{"-c", "info", "-o", "x", "p"}, NATIVE_REFUSED, 2, "create and info exclude each other",
         1},
        // Options of another job before the operands, in the usage's order.
        {{"info", "-q", "-o", "x", "p"}, NATIVE_REFUSED, 2,
         "option -o (--output) does not apply to info", 1},
        {{"info", "-q"}, NATIVE_REFUSED, 2, "option -q (--quiet) does not apply to info", 1},
        {{"create", "--expect=00000000", "-r", "a", "b"}, NATIVE_REFUSED, 2,
         "option -r (--records) is for info only", 1},
        // The info job and --expect: what each job does not take.
        {{"info"}, NATIVE_REFUSED, 2, "missing operand PATCH", 1},
        {{"info", "p", "f", "x"}, NATIVE_REFUSED, 2, "extra operand 'x'", 1},
        {{"info", "-o", "x", "p"}, NATIVE_REFUSED, 2, "option -o (--output) does not apply to info",
         1},
        {{"info", "-f", "p"}, NATIVE_REFUSED, 2, "option -f (--force) does not apply to info", 1},
        {{"-n", "info", "p"}, NATIVE_REFUSED, 2, "option -n (--no-clobber) does not apply", 1},
        {{"info", "p", "-q"}, NATIVE_REFUSED, 2, "option -q (--quiet) does not apply to info", 1},
        {{"info", "--expect=00000000", "p"}, NATIVE_REFUSED, 2, "missing operand FILE", 1},
        {{"info", "--json", "p", "f", "g"}, NATIVE_REFUSED, 2, "extra operand 'g'", 1},
        {{"info", "--json", "-r", "--expect=00000000", "p", "f"}, NATIVE_REFUSED, 2,
         "option -r (--records) does not apply to --expect", 1},
        {{"create", "-r", "a", "b"}, NATIVE_REFUSED, 2, "option -r (--records) is for info only",
         1},
        {{"--records", "apply", "a", "b"}, NATIVE_REFUSED, 2, "option -r (--records) is for info",
         1},
        {{"create", "--expect=00000000", "a", "b"}, NATIVE_REFUSED, 2,
         "option --expect is for apply only", 1},
        {{"-a", "info", "p"}, NATIVE_REFUSED, 2, "apply and info exclude each other", 1},
        {{"info", "-c", "p"}, NATIVE_REFUSED, 2, "create and info exclude each other", 1},
        {{"apply", "a", "b", "--expect"}, NATIVE_REFUSED, 2, "option --expect needs a checksum",
         1},
        {{"apply", "--expect=0000000", "a", "b"}, NATIVE_REFUSED, 2,
         "--expect=0000000: not a CRC32, MD5 or SHA-1 (8, 32 or 40 hex digits)", 1},
        {{"apply", "--expect=0000000g", "a", "b"}, NATIVE_REFUSED, 2, "--expect=0000000g: not a",
         1},
        {{"apply", "--expect=" + std::string(41, '0'), "a", "b"}, NATIVE_REFUSED, 2,
         "--expect=00000", 1},
        {{"apply", "--expect=1", "--expect=2", "--expect=3", "--expect=4", "--expect=5",
          "--expect=6", "--expect=7", "--expect=8", "--expect=9", "a", "b"},
         NATIVE_REFUSED, 2, "--expect=1: not a", 1},
        {{"apply", "--expect=00000001", "--expect=00000002", "--expect=00000003",
          "--expect=00000004", "--expect=00000005", "--expect=00000006", "--expect=00000007",
          "--expect=00000008", "--expect=00000009", "a", "b"},
         NATIVE_REFUSED, 2, "too many --expect options (at most 8)", 1},
    };
    for (const auto &row : rows) {
        const read_result result = read(row.arguments);
        const native_request &request = result.request;
        // Help, version and a lone /i must return 0 just as a refusal does, so the return value
        // alone cannot tell them apart and the action is checked next.
        EXPECT_EQ(0, result.runs) << shown(row.arguments);
        EXPECT_EQ(row.action, request.action) << shown(row.arguments);
        // The exit code and the pointer to help are compared for refused lines only; the zeros in
        // the other rows just fill the columns.
        if (row.action == NATIVE_REFUSED) {
            EXPECT_EQ(row.exit_code, request.exit_code) << shown(row.arguments);
            EXPECT_EQ(row.suggest_help, request.suggest_help) << shown(row.arguments);
        }
        // The empty case needs its own check. Searching for an empty string succeeds at position 0
        // in any text, so the check below would accept whatever error was left there.
        if (row.error.empty()) {
            EXPECT_STREQ("", request.error) << shown(row.arguments);
        } else {
            // Position 0 means that the error starts with the row's text; a match further in or
            // none at all fails. Rows can thus stop early, as "argument 3 is too long (261 bytes"
            // does, and leave the rest of the sentence open.
            EXPECT_EQ(0u, std::string(request.error).find(row.error))
                << shown(row.arguments) << ": " << request.error;
        }
    }
    // The longest path taken, 260 bytes as the Windows program takes it, in
    // either form and in every form of -o.
    for (const auto &arguments : std::vector<std::vector<std::string>>{
             {"create", "a", long260},
             {"/c", "a", long260},
             {"apply", "-o", long260, "a", "b"},
             {"apply", "-o" + long260, "a", "b"},
             {"apply", "-qno" + long260, "a", "b"},
             {"apply", "--output=" + long260, "a", "b"},
             {"apply", "--outp=" + long260, "a", "b"},
             {"apply", "a", "--", "-o" + std::string(258, 'x')}}) {
        const read_result result = read(arguments);
        // The label is cut to 80 characters because each of these lines carries a name of about
        // 260; the start is enough to tell the lines apart.
        EXPECT_EQ(1, result.runs) << shown(arguments).substr(0, 80);
        // The long name is the output in the lines that use -o as an option and the second path in
        // the others, so whichever one the line filled is measured. After -- the argument that
        // begins with -o is an operand and lands in the second path.
        const std::string taken = result.request.output_path[0] != '\0'
                                      ? result.request.output_path
                                      : result.request.job.second_path;
        // The full length shows that the name was not cut. With -qno in front the argument has 264
        // bytes, yet it is accepted, because only the 260 of the name count.
        EXPECT_EQ(260u, taken.size()) << shown(arguments).substr(0, 80);
    }
}

// The info job takes a patch and maybe a file, and -r; apply takes --expect,
// repeated, each kept in the form its checksum is printed in.
TEST(native_options, the_info_job_and_expected_checksums)
{
    const struct {
        std::vector<std::string> arguments;
        native_action action;
        std::string first, second;
        int records;
        // Checksums in the order given, also when operands stand between them. The 8 digit form is
        // kept in capitals, abcdef01 becoming ABCDEF01, and the 32 and 40 digit forms in small
        // letters, whatever case was typed.
        std::vector<std::string> expected;
    } rows[] = {
        {{"info", "p.ips"}, NATIVE_INFO, "p.ips", "", 0, {}},
        {{"info", "-r", "p.ips", "f.bin"}, NATIVE_INFO, "p.ips", "f.bin", 1, {}},
        {{"--records", "info", "--", "-p.ips"}, NATIVE_INFO, "-p.ips", "", 1, {}},
        {{"info", "-r", "--json", "p.ips"}, NATIVE_INFO, "p.ips", "", 1, {}},
        {{"info", "--json", "p.ips", "f.bin", "--records"}, NATIVE_INFO, "p.ips", "f.bin", 1, {}},
        {{"apply", "--expect=abcdef01", "p", "t"}, NATIVE_RUN, "p", "t", 0, {"ABCDEF01"}},
        {{"-a", "--expect", "D41D8CD98F00B204E9800998ECF8427E", "p", "t",
          "--expect=DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
         NATIVE_RUN,
         "p",
         "t",
         0,
         {"d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"}},
    };
    for (const auto &row : rows) {
        const read_result result = read(row.arguments);
        const native_request &request = result.request;
        EXPECT_EQ(1, result.runs) << shown(row.arguments);
        EXPECT_EQ(row.action, request.action) << shown(row.arguments) << request.error;
        EXPECT_EQ(row.first, request.job.first_path) << shown(row.arguments);
        EXPECT_EQ(row.second, request.job.second_path) << shown(row.arguments);
        EXPECT_EQ(row.records, request.records) << shown(row.arguments);
        // ASSERT and not EXPECT, because the loop below reads as many entries as the row lists.
        // With a smaller count in the request it would compare entries that were never filled in.
        ASSERT_EQ((int)row.expected.size(), request.expected_count) << shown(row.arguments);
        for (size_t i = 0; i < row.expected.size(); i++)
            EXPECT_EQ(row.expected[i], request.expected[i]) << shown(row.arguments);
    }
}

// The caller's argument vector keeps its order: getopt_long reorders a copy.
TEST(native_options, the_arguments_are_only_read)
{
    // Options stand behind operands here, which is what makes getopt_long move things: it would
    // turn this line into -q, -o, x, a, b, create. The first operand is then a, so the line is
    // refused, but only after the options have been read and any reordering done.
    std::vector<std::string> owned = {"tavrix", "a", "b", "-q", "create", "-o", "x"};
    std::vector<char *> argv;
    for (std::string &argument : owned)
        argv.push_back(&argument[0]);
    // Copied before the closing null is added, so that null has to come off again before the two
    // are compared. The elements are pointers, so equality means the same strings in the same
    // places.
    const std::vector<char *> before = argv;
    argv.push_back(nullptr);
    native_request request;
    EXPECT_EQ(0, read_native_arguments((int)owned.size(), argv.data(), &request));
    EXPECT_EQ(NATIVE_REFUSED, request.action); // 'a' is not a job
    argv.pop_back();
    EXPECT_EQ(before, argv);
}

// The usage text names every option of the table, in the table's order.
TEST(native_options, usage_lists_every_option)
{
    const std::string usage = NATIVE_USAGE;
    // Where the last option found starts. Each search begins there, so an option listed above its
    // predecessor is not found, which is how the order is checked and not just the presence.
    size_t at = 0;
    // Short and long name are searched for together, which a passing mention of one of them does
    // not match. The last entry has two spaces after the dashes, so that it finds the bare -- and
    // not the start of a long option.
    for (const char *option : {"-c, --create", "-a, --apply", "-o, --output=FILE",
                               "-f, --force", "-n, --no-clobber", "-q, --quiet",
                               "--expect=HASH", "-r, --records", "-h, --help",
                               "-V, --version", "--  "}) {
        size_t found = usage.find(option, at);
        EXPECT_NE(std::string::npos, found) << option;
        // After a miss the position stays at the last hit. Taking over npos would make every later
        // search fail too, and one missing option would be reported as many.
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(0u, usage.find("usage: tavrix "));
}

} // namespace
