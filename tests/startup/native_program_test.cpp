// The native tavrix program end to end: each argument one token, exit codes,
// the one line of result text, the usage text, files written and files
// never written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/operations/operation_files.h"
#include "tests/startup/program_folder.h"
#include "tests/support/test_files.h"
#include "texts/texts.h"

namespace {

// The program lands at the top of the build tree, two folders above this test.
std::string program_path()
{
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = length > 0 ? std::string(self, (size_t)length) : std::string();
    path = path.substr(0, path.rfind('/'));
    return path + "/../../tavrix";
}

std::string read_all(int fd)
{
    std::string text;
    char block[4096];
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0)
        text.append(block, (size_t)got);
    return text;
}

struct outcome {
    int exit_code;
    std::string out;
    std::string err;
};

// Runs the program with these arguments; the outputs go to files, so that
// neither can fill a pipe while the other is read.
outcome run_program(const std::string &folder, const std::vector<std::string> &arguments)
{
    outcome result = {-1, "", ""};
    const std::string out_path = path_in(folder, "stdout.txt");
    const std::string err_path = path_in(folder, "stderr.txt");
    const std::string program = program_path();
    pid_t child = fork();
    if (child == 0) {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    int out = open(out_path.c_str(), O_RDONLY);
    int err = open(err_path.c_str(), O_RDONLY);
    if (out >= 0) {
        result.out = read_all(out);
        close(out);
    }
    if (err >= 0) {
        result.err = read_all(err);
        close(err);
    }
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}

using NativeProgram = program_folder;

const char USAGE_START[] = "usage: tavrix ";

TEST_F(NativeProgram, RunsBothJobsAndTellsTheOutcomeByExitCodeAndOneLine)
{
    // "{}" in an argument stands for the test's folder.
    // The texts are the edition's; "{}" in them stands for the folder.
    auto said = [](enum text_role role, const char *path) {
        char text[1024];
        format_text(text, sizeof text, text_of(role), path);
        return std::string(text) + "\n";
    };
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        std::string out; // expected standard output
        std::string err;
        const char *written;     // file written, or null
        const char *written_hex; // its content
    } rows[] = {
        {{"/c", "{}/m m/orig.smc", "{}/m m/game.smc"}, 0,
         said(TEXT_IPS_FILE_CREATED, "{}/m m/game.ips"), "", "m m/game.ips", PATCH_HEX},
        {{"/i", "{}/m m/orig.smc", "{}/m m/game.smc", "/c"}, 0,
         said(TEXT_IPS_FILE_CREATED, "{}/m m/game.ips"), "", "m m/game.ips", PATCH_HEX},
        {{"/a", "{}/p/fix.ips", "{}/r/game.smc"}, 0,
         said(TEXT_PATCHED_SUCCESSFULLY, "{}/p/fix.smc"), "", "p/fix.smc",
         "41 42 78 44 45 79 79 48"},
        {{"{}/p/fix.ips", "/a", "{}/r/game.smc"}, 0,
         said(TEXT_PATCHED_SUCCESSFULLY, "{}/p/fix.smc"), "", "p/fix.smc",
         "41 42 78 44 45 79 79 48"},
        {{"/a", "{}/p/none.ips", "{}/r/game.smc"}, 1, "",
         said(TEXT_DOES_NOT_EXIST, "{}/p/none.ips"), nullptr, nullptr},
        {{"/a", "{}/p/cut.ips", "{}/r/game.smc"}, 1, "", said(TEXT_EOF_NOT_FOUND, ""), nullptr,
         nullptr},
        {{"/c", "{}/m m/./game.ips", "{}/m m/game.smc"}, 1, "",
         said(TEXT_PATHS_ARE_THE_SAME, "{}/m m/./game.ips"), nullptr, nullptr},
        {{"/a"}, 1, "", said(TEXT_DOES_NOT_EXIST, ""), nullptr, nullptr},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        auto expand = [&](std::string text) {
            for (size_t at_brace; (at_brace = text.find("{}")) != std::string::npos;)
                text.replace(at_brace, 2, folder);
            return text;
        };
        std::vector<std::string> arguments;
        std::string shown;
        for (const std::string &argument : row.arguments) {
            arguments.push_back(expand(argument));
            shown += "[" + argument + "]";
        }
        std::vector<std::string> before = tree_with_contents();
        const outcome result = run_program(folder, arguments);
        EXPECT_EQ(row.exit_code, result.exit_code) << shown;
        EXPECT_EQ(expand(row.out), result.out) << shown;
        EXPECT_EQ(expand(row.err), result.err) << shown;
        if (row.written != nullptr) {
            bytes content;
            EXPECT_TRUE(read_whole_file(at(row.written), &content)) << shown;
            EXPECT_EQ(to_hex(from_hex(row.written_hex)), to_hex(content)) << shown;
        } else {
            EXPECT_EQ(before, tree_with_contents()) << shown;
        }
    }
}

// No job: the usage text on standard output and the exit code of a run
// without an operation. A line the parser refuses, or a path with a double
// quote, which a quoted path cannot carry: the usage text on standard error,
// exit code 1, and nothing written.
TEST_F(NativeProgram, WithoutAJobOrWithAWrongLineItShowsTheUsage)
{
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
    } rows[] = {
        {{}, 0},
        {{"/i"}, 0},
        {{"{}/p/fix.ips", "{}/r/game.smc"}, 0},
        {{"/a", "{}/p/fix.ips", "{}/r/game.smc", "{}/r/game.smc"}, 1},
        {{"/A", "{}/p/fix.ips", "{}/r/game.smc"}, 1},
        {{"/a", "{}/p/fix.ips", "{}/r/ga\"me.smc"}, 1},
        {{"/c", "{}/m m/orig.smc", "\""}, 1},
    };
    const std::vector<std::string> before = tree_with_contents();
    for (const auto &row : rows) {
        std::vector<std::string> arguments;
        std::string shown;
        for (std::string argument : row.arguments) {
            shown += "[" + argument + "]";
            if (argument.compare(0, 2, "{}") == 0)
                argument.replace(0, 2, folder);
            arguments.push_back(argument);
        }
        const outcome result = run_program(folder, arguments);
        EXPECT_EQ(row.exit_code, result.exit_code) << shown;
        const std::string &usage = row.exit_code == 0 ? result.out : result.err;
        const std::string &other = row.exit_code == 0 ? result.err : result.out;
        EXPECT_EQ(0u, usage.find(USAGE_START)) << shown << ": " << usage;
        EXPECT_EQ("", other) << shown;
        EXPECT_EQ(before, tree_with_contents()) << shown;
    }
}

} // namespace
