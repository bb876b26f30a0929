// The native command line read in process: which form a line is in, what
// each option sets, the job word, and what is refused with which status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startup/native_options.h"

namespace {

// Calls the argument reader directly, with no process started, and inspects the request it fills
// in. read turns a list of strings into an argument vector like the one main receives, and the
// tables pair such lists with the return value, action and fields expected. The return value is 1
// when there is a job to carry out and 0 for help, version, a refusal or no job. shown turns the
// arguments back into text, so that a failed check names its line.
struct read_result {
    int runs;
    native_request request;
};

read_result read(const std::vector<std::string> &arguments)
{
    // The program's name takes index 0, so the numbers in messages such as "argument 3 is too
    // long" count the user's arguments from 1.
    std::vector<std::string> owned = {"tavrix"};
    owned.insert(owned.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // The loop must go by reference: the pointers lead into the strings of owned, which may not
    // grow or change from here on. For an empty argument &argument[0] is its terminating zero, a
    // valid empty C string.
    for (std::string &argument : owned)
        argv.push_back(&argument[0]);
    // argv ends in a null pointer as main's does, but the count passed on is that of owned and
    // leaves it out.
    argv.push_back(nullptr);
    read_result result;
    // owned and argv end with this function, so the tests rely on the returned request holding
    // nothing that points into them.
    result.runs = read_native_arguments((int)owned.size(), argv.data(), &result.request);
    return result;
}

// The brackets keep empty arguments and spaces visible: "a" and "b c" become [a][b c]. An empty
// list gives an empty text.
std::string shown(const std::vector<std::string> &arguments)
{
    std::string text;
    for (const std::string &argument : arguments)
        text += "[" + argument + "]";
    return text;
}

TEST(native_options, jobs_and_their_paths_in_either_form)
{
    const struct {
        std::vector<std::string> arguments;
        int conventional;
        int mode;
        std::string first, second, output;
        int quiet, no_clobber;
    } rows[] = {
        {{"create", "a", "b"}, 1, MODE_CREATE, "a", "b", "", 0, 0},
        {{"apply", "p.ips", "t.smc"}, 1, MODE_APPLY, "p.ips", "t.smc", "", 0, 0},
        {{"-c", "a", "b"}, 1, MODE_CREATE, "a", "b", "", 0, 0},
        {{"--apply", "a", "b"}, 1, MODE_APPLY, "a", "b", "", 0, 0},
        {{"create", "-o", "out.ips", "a", "b"}, 1, MODE_CREATE, "a", "b", "out.ips", 0, 0},
        {{"create", "a", "b", "--output=o"}, 1, MODE_CREATE, "a", "b", "o", 0, 0},
        {{"create", "--output", "o", "-o", "p", "a", "b"}, 1, MODE_CREATE, "a", "b", "p", 0, 0},
        {{"apply", "-qn", "a", "b"}, 1, MODE_APPLY, "a", "b", "", 1, 1},
        {{"--quiet", "--no-clobber", "-a", "a", "b"}, 1, MODE_APPLY, "a", "b", "", 1, 1},
        {{"--qui", "create", "a", "b"}, 1, MODE_CREATE, "a", "b", "", 1, 0},
        {{"apply", "-oout", "--", "-p.ips", "-t"}, 1, MODE_APPLY, "-p.ips", "-t", "out", 0, 0},
        {{"create", "a", "with\"quote"}, 1, MODE_CREATE, "a", "with\"quote", "", 0, 0},
        {{"/c", "a", "b"}, 0, MODE_CREATE, "a", "b", "", 0, 0},
        {{"a", "/a", "b"}, 0, MODE_APPLY, "a", "b", "", 0, 0},
        {{"/c", "-o", "x"}, 0, MODE_CREATE, "-o", "x", "", 0, 0},
        {{"/a", "create", "b"}, 0, MODE_APPLY, "create", "b", "", 0, 0},
    };
    for (const auto &row : rows) {
        const read_result result = read(row.arguments);
        const native_request &request = result.request;
        EXPECT_EQ(1, result.runs) << shown(row.arguments);
        EXPECT_EQ(NATIVE_RUN, request.action) << shown(row.arguments);
        EXPECT_EQ(row.conventional, request.conventional) << shown(row.arguments);
        EXPECT_EQ(row.mode, request.mode) << shown(row.arguments);
        EXPECT_EQ(row.first, request.job.first_path) << shown(row.arguments);
        EXPECT_EQ(row.second, request.job.second_path) << shown(row.arguments);
        EXPECT_EQ(row.output, request.output_path) << shown(row.arguments);
        EXPECT_EQ(row.quiet, request.quiet) << shown(row.arguments);
        EXPECT_EQ(row.no_clobber, request.no_clobber) << shown(row.arguments);
        EXPECT_EQ(nullptr, request.job.window) << shown(row.arguments);
    }
}

TEST(native_options, help_version_and_the_lines_that_are_refused)
{
    const std::string long259(259, 'x');
    const std::string long260(260, 'x');
    const struct {
        std::vector<std::string> arguments;
        native_action action;
        int exit_code;     // when refused
        std::string error; // the start of the error line; "" for none
    } rows[] = {
        {{"-h"}, NATIVE_HELP, 0, ""},
        {{"create", "a", "--help"}, NATIVE_HELP, 0, ""},
        {{"-V"}, NATIVE_VERSION, 0, ""},
        {{"--version", "--bogus"}, NATIVE_VERSION, 0, ""},
        {{"--bogus", "--version"}, NATIVE_REFUSED, 2, "unknown option '--bogus'"},
        {{"create", "-x", "a", "b"}, NATIVE_REFUSED, 2, "unknown option '-x'"},
        {{"-qz", "create", "a", "b"}, NATIVE_REFUSED, 2, "unknown option '-z'"},
        {{"--quiet=yes", "create", "a", "b"}, NATIVE_REFUSED, 2, "unknown option '--quiet=yes'"},
        {{"create", "a", "b", "-o"}, NATIVE_REFUSED, 2, "option -o (--output) needs a file name"},
        {{"create", "--output=", "a", "b"}, NATIVE_REFUSED, 2,
         "option -o (--output) needs a file name"},
        {{"create"}, NATIVE_REFUSED, 2, "missing operands UNMODIFIED and MODIFIED"},
        {{"apply", "p.ips"}, NATIVE_REFUSED, 2, "missing operand TARGET"},
        {{"-c", "create", "b"}, NATIVE_REFUSED, 2, "missing operand MODIFIED"},
        {{"-a", "--", "apply", "b"}, NATIVE_REFUSED, 2, "missing operand TARGET"},
        {{"create", "a", "b", "c"}, NATIVE_REFUSED, 2, "extra operand 'c'"},
        {{"-q", "a", "b"}, NATIVE_REFUSED, 2, "'a' is not a job: create or apply"},
        {{"-q"}, NATIVE_REFUSED, 2, "no job given: create or apply"},
        {{"-c", "-a", "a", "b"}, NATIVE_REFUSED, 2, "create and apply exclude each other"},
        {{"-a", "create", "a", "b"}, NATIVE_REFUSED, 2, "create and apply exclude each other"},
        {{"-", "a"}, NATIVE_REFUSED, 2, "'-' is not a job"},
        {{"create", "a", long260}, NATIVE_REFUSED, 1, "argument 3 is too long (260 bytes"},
        {{"create", "-o", long260, "a", "b"}, NATIVE_REFUSED, 1, "argument 3 is too long"},
        {{"/c", long260, "b"}, NATIVE_REFUSED, 1, "argument 2 is too long"},
        {{long260, "--help"}, NATIVE_REFUSED, 1, "argument 1 is too long"},
        {{"create", "--output=" + long260, "a", "b"}, NATIVE_REFUSED, 1,
         "argument 2 is too long (260 bytes"},
        {{}, NATIVE_NO_JOB, 0, ""},
        {{"/i"}, NATIVE_NO_JOB, 0, ""},
        {{"a", "b"}, NATIVE_NO_JOB, 0, ""},
        {{"/a", "a", "b", "c"}, NATIVE_REFUSED, 1, ""},
        {{"/c", "a", "with\"quote"}, NATIVE_REFUSED, 1, ""},
    };
    for (const auto &row : rows) {
        const read_result result = read(row.arguments);
        const native_request &request = result.request;
        EXPECT_EQ(0, result.runs) << shown(row.arguments);
        EXPECT_EQ(row.action, request.action) << shown(row.arguments);
        if (row.action == NATIVE_REFUSED) {
            EXPECT_EQ(row.exit_code, request.exit_code) << shown(row.arguments);
        }
        if (row.error.empty()) {
            EXPECT_STREQ("", request.error) << shown(row.arguments);
        } else {
            EXPECT_EQ(0u, std::string(request.error).find(row.error))
                << shown(row.arguments) << ": " << request.error;
        }
    }
    // The longest argument taken, in either form, is a job's path.
    for (const auto &arguments : std::vector<std::vector<std::string>>{
             {"create", "a", long259}, {"/c", "a", long259}, {"apply", "-o", long259, "a", "b"},
             {"apply", "--output=" + long259, "a", "b"}}) {
        const read_result result = read(arguments);
        EXPECT_EQ(1, result.runs) << arguments.back().size();
    }
}

// The usage text names every option of the table, in the table's order.
TEST(native_options, usage_lists_every_option)
{
    const std::string usage = NATIVE_USAGE;
    size_t at = 0;
    for (const char *option : {"-c, --create", "-a, --apply", "-o, --output=FILE",
                               "-n, --no-clobber", "-q, --quiet", "-h, --help", "-V, --version",
                               "--  "}) {
        size_t found = usage.find(option, at);
        EXPECT_NE(std::string::npos, found) << option;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(0u, usage.find("usage: tavrix "));
}

} // namespace
