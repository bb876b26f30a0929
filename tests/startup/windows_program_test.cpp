// The real tavrix.exe started with exact command lines (CreateProcessA):
// exit codes of batch runs and malformed lines, files written and files
// never written, quoted and unquoted paths. Lines without /a or /c would
// open the window and are left to the window's tests.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/operations/operation_files.h"
#include "tests/startup/program_folder.h"
#include "tests/support/test_files.h"

namespace {

// The program lands at the top of the build tree, two folders above this test.
std::string program_path()
{
    char self[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(NULL, self, sizeof self);
    std::string path(self, length < sizeof self ? length : 0);
    path = path.substr(0, path.rfind('\\'));
    return path + "\\..\\..\\tavrix.exe";
}

// Starts the program with the argument text after its quoted name and
// waits for it; -1 when it could not start or did not end within a minute.
long run_program(const std::string &arguments)
{
    const std::string program = program_path();
    std::string line = "\"" + program + "\" " + arguments;
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup = {};
    PROCESS_INFORMATION process = {};
    DWORD exit_code = 0;
    long result = -1;

    startup.cb = sizeof startup;
    if (CreateProcessA(program.c_str(), buffer.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                       &process)) {
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process.hProcess, &exit_code))
            result = (long)exit_code;
        else
            TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return result;
}

using WindowsProgram = program_folder;

TEST_F(WindowsProgram, BatchRunsAndMalformedLinesEndWithTheirExitCodes)
{
    // "{}" stands for the test's folder.
    const struct {
        const char *arguments;
        long exit_code;
        const char *written; // file written, or null when nothing may change
        const char *written_hex;
    } rows[] = {
        {"/c \"{}\\m m\\orig.smc\" \"{}\\m m\\game.smc\"", 0, "m m\\game.ips", PATCH_HEX},
        {"/i /c \"{}\\m m\\orig.smc\" \"{}\\m m\\game.smc\"", 0, "m m\\game.ips", PATCH_HEX},
        {"/a/c\"{}\\m m\\orig.smc\"\"{}\\m m\\game.smc\"", 0, "m m\\game.ips", PATCH_HEX},
        {"/a \"{}\\p\\fix.ips\" \"{}\\r\\game.smc\"", 0, "p\\fix.smc", "41 42 78 44 45 79 79 48"},
        {"\"{}\\p\\fix.ips\" /a \"{}\\r\\game.smc\"", 0, "p\\fix.smc", "41 42 78 44 45 79 79 48"},
        {"\"{}\\p\\fix.ips\" \"{}\\r\\game.smc\" /a", 0, "p\\fix.smc", "41 42 78 44 45 79 79 48"},
        {"/a \"{}\\p\\none.ips\" \"{}\\r\\game.smc\"", 1, nullptr, nullptr},
        {"/a \"{}\\p\\cut.ips\" \"{}\\r\\game.smc\"", 1, nullptr, nullptr},
        {"/a {}\\p\\fix.ips {}\\r\\game.smc", 1, nullptr, nullptr},
        {"/a {}\\p\\fix.ips", 1, nullptr, nullptr},
        {"/apply \"{}\\p\\fix.ips\" \"{}\\r\\game.smc\"", 1, nullptr, nullptr},
        {"/a \"{}\\p\\fix.ips", 1, nullptr, nullptr},
        {"/a", 1, nullptr, nullptr},
        {"/a\t\"{}\\p\\fix.ips\" \"{}\\r\\game.smc\"", 1, nullptr, nullptr},
        // malformed: refused before anything runs, though an operation is named
        {"/a \"{}\\p\\fix.ips\" \"{}\\r\\game.smc\" \"z\"", 1, nullptr, nullptr},
        {"\"{}\\p\\fix.ips\" {}\\r\\game.smc", 1, nullptr, nullptr},
        {"/c \"{}\\m m\\orig.smc\" \"{}\\m m\\game.smc\" \"{}\\m m\\game.smc\"", 1, nullptr,
         nullptr},
        // the unmodified file spelled in other letter case is the patch file
        {"/c \"{}\\m m\\GAME.IPS\" \"{}\\m m\\game.smc\"", 1, nullptr, nullptr},
        {"/a \"{}\\p\\fix.ips\" \"{}\\P\\FIX.IPS\"", 1, nullptr, nullptr},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        std::string arguments = row.arguments;
        for (size_t brace; (brace = arguments.find("{}")) != std::string::npos;)
            arguments.replace(brace, 2, folder);
        const std::vector<std::string> before = tree_with_contents();

        EXPECT_EQ(row.exit_code, run_program(arguments)) << row.arguments;
        if (row.written != nullptr) {
            bytes content;
            EXPECT_TRUE(read_whole_file(at(row.written), &content)) << row.arguments;
            EXPECT_EQ(to_hex(from_hex(row.written_hex)), to_hex(content)) << row.arguments;
        } else {
            EXPECT_EQ(before, tree_with_contents()) << row.arguments;
        }
    }
}

// Under code page 932 (run with a Japanese locale): double-byte names on
// the command line, the copy keeping an extension that ends in a trail byte
// 0x5C (表 is 95 5C, ソ is 83 5C).
TEST_F(WindowsProgram, Cp932NamesOnTheCommandLine)
{
    ASSERT_EQ(932u, GetACP()) << "run this test with LC_ALL=ja_JP.UTF-8";
    ASSERT_TRUE(write_whole_file(at("r\\\x83\x5c.\x95\x5c"), from_text(ORIGINAL)));
    ASSERT_TRUE(write_whole_file(at("m m\\\x95\x5c.\x83\x5c"), from_text(MODIFIED)));

    EXPECT_EQ(0, run_program("/a \"" + at("p\\fix.ips") + "\" \"" + at("r\\\x83\x5c.\x95\x5c") + "\""));
    bytes content;
    EXPECT_TRUE(read_whole_file(at("p\\fix.\x95\x5c"), &content));
    EXPECT_EQ(to_hex(from_text(MODIFIED)), to_hex(content));

    EXPECT_EQ(0, run_program("/c \"" + at("m m\\orig.smc") + "\" \"" + at("m m\\\x95\x5c.\x83\x5c") + "\""));
    EXPECT_TRUE(read_whole_file(at("m m\\\x95\x5c.ips"), &content));
    EXPECT_EQ(to_hex(from_hex(PATCH_HEX)), to_hex(content));
}

} // namespace
