// The command-line parser: switches, quoted and unquoted paths, the length
// limits, and the lines it calls malformed.
#include <gtest/gtest.h>

#include <string>

#include "base/modes.h"
#include "operations/job_request.h"
#include "startup/command_line.h"

namespace {

// Runs the parser over a table of argument strings and compares its return value, mode, flag and
// two paths with the values in each row. Every row starts from a zeroed job_request, so no result
// carries over from the row before. A second test passes null for the mode and the flag and checks
// that the paths still arrive.
struct parse_row {
    std::string arguments;
    // Malformed rows still state the mode, flag and paths, because what was read before the fault
    // stays in the outputs.
    int malformed;
    int mode;
    int flag;
    std::string first;
    std::string second;
};

TEST(command_line, switches_and_paths_are_read_or_the_line_is_called_malformed)
{
    // An unquoted path of 258 characters is kept; one more makes the line malformed and stores
    // nothing.
    const std::string unquoted258(258, 'u');
    const std::string unquoted259(259, 'u');
    // A quoted path may hold 260. At 261 it is left empty without an error but still takes its
    // place: "y" lands second, and a further "z" is one path too many.
    const std::string quoted260(260, 'q');
    const std::string quoted261(261, 'q');
    // The last switch wins, so "/c /a" gives MODE_APPLY. An unquoted path runs to the end of the
    // line, switches and blanks included: "/a x /c  " yields "x /c  ".
    const parse_row rows[] = {
        {"/a \"C:\\p\\fix.ips\" \"D:\\r\\game.smc\"", 0, MODE_APPLY, 0, "C:\\p\\fix.ips",
         "D:\\r\\game.smc"},
        {"/c \"C:\\m\\orig.smc\" \"C:\\m\\game.smc\"", 0, MODE_CREATE, 0, "C:\\m\\orig.smc",
         "C:\\m\\game.smc"},
        {"\"C:\\p\\fix.ips\" /a \"D:\\r\\game.smc\"", 0, MODE_APPLY, 0, "C:\\p\\fix.ips",
         "D:\\r\\game.smc"},
        {"\"x\" \"y\" /c", 0, MODE_CREATE, 0, "x", "y"},
        {"/a/c\"x\"\"y\"", 0, MODE_CREATE, 0, "x", "y"},
        {"/c /a \"x\"", 0, MODE_APPLY, 0, "x", ""},
        {"/A \"x\" \"y\"", 0, MODE_NONE, 0, "x", "y"},
        {"/a C:\\p\\fix.ips D:\\r\\game.smc", 0, MODE_APPLY, 0, "C:\\p\\fix.ips D:\\r\\game.smc",
         ""},
        {"/apply \"x\" \"y\"", 0, MODE_APPLY, 0, "pply \"x\" \"y\"", ""},
        {"/a x /c  ", 0, MODE_APPLY, 0, "x /c  ", ""},
        {"/a \"x\" \"y\" \"z\"", 1, MODE_APPLY, 0, "x", "y"},
        {"\"x\" y", 1, MODE_NONE, 0, "x", ""},
        {"/c \"x\" y /i", 1, MODE_CREATE, 0, "x", ""},
        {"/a", 0, MODE_APPLY, 0, "", ""},
        {"", 0, MODE_NONE, 0, "", ""},
        {"   ", 0, MODE_NONE, 0, "", ""},
        {"/i", 0, MODE_NONE, 1, "", ""},
        {"/i /c \"x\" \"y\"", 0, MODE_CREATE, 1, "x", "y"},
        {"/x \"x\" /", 0, MODE_NONE, 0, "x", ""},
        {"/a \"x", 0, MODE_APPLY, 0, "x", ""},
        {"/a \"\" \"y\"", 0, MODE_APPLY, 0, "", "y"},
        {"/a\t\"x\" \"y\"", 0, MODE_APPLY, 0, "\t\"x\" \"y\"", ""},
        {unquoted258, 0, MODE_NONE, 0, unquoted258, ""},
        {unquoted259, 1, MODE_NONE, 0, "", ""},
        {"\"" + quoted260 + "\" \"y\"", 0, MODE_NONE, 0, quoted260, "y"},
        {"\"" + quoted261 + "\" \"y\"", 0, MODE_NONE, 0, "", "y"},
        {"\"" + quoted261 + "\" \"y\" \"z\"", 1, MODE_NONE, 0, "", "y"},
    };
    for (const parse_row &row : rows) {
        job_request job = {};
        int mode = 99;
        // No row expects 99, so the parser must write the flag even for an empty or malformed
        // line.
        int flag = 99;
        EXPECT_EQ(row.malformed, parse_command_line(row.arguments.c_str(), &mode, &flag, &job))
            << "[" << row.arguments << "]";
        EXPECT_EQ(row.mode, mode) << "[" << row.arguments << "]";
        EXPECT_EQ(row.flag, flag) << "[" << row.arguments << "]";
        EXPECT_EQ(row.first, job.first_path) << "[" << row.arguments << "]";
        EXPECT_EQ(row.second, job.second_path) << "[" << row.arguments << "]";
    }
}

TEST(command_line, the_mode_and_the_flag_may_be_left_out)
{
    job_request job = {};
    // Both switches are present, so the parser has a value for each null pointer.
    EXPECT_EQ(0, parse_command_line("/i /c \"x\" \"y\"", nullptr, nullptr, &job));
    EXPECT_STREQ("x", job.first_path);
    EXPECT_STREQ("y", job.second_path);
}

} // namespace
