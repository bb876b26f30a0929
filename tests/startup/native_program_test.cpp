// The native tavrix program end to end: the switch form (each argument one
// token) and the conventional form with its options, exit codes, the one
// line of result text, the usage text, the progress line on a terminal,
// files written and files never written, outputs that are symbolic links.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/operations/operation_files.h"
#include "tests/startup/program_folder.h"
#include "startup/native_options.h"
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

// The program's argument vector: its path, then the arguments.
std::vector<char *> argument_vector(const std::string &program,
                                    const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Runs the program in folder with these arguments; the outputs go to files,
// so that neither can fill a pipe while the other is read.
outcome run_program(const std::string &folder, const std::vector<std::string> &arguments)
{
    outcome result = {-1, "", ""};
    const std::string out_path = path_in(folder, "stdout.txt");
    const std::string err_path = path_in(folder, "stderr.txt");
    const std::string program = program_path();
    pid_t child = fork();
    if (child == 0) {
        std::vector<char *> argv = argument_vector(program, arguments);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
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

using native_program_test = program_folder;

const char USAGE_START[] = "usage: tavrix ";

TEST_F(native_program_test, runs_both_jobs_and_tells_the_outcome_by_exit_code_and_one_line)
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

// Paths are bytes to the native program: names in any script, in UTF-8 as
// Linux keeps them, go through both jobs and show unchanged in the result
// line. Limits count bytes: a patch path of 260 bytes is written, one of
// 261 refused; an argument of 260 bytes is refused. The long names end in a
// four-byte character, which a cut by bytes would break.
TEST_F(native_program_test, names_in_any_script_are_taken_as_bytes)
{
    auto said = [](enum text_role role, const std::string &path) {
        char text[1024];
        format_text(text, sizeof text, text_of(role), path.c_str());
        return std::string(text) + "\n";
    };
    const std::string long_folder = at("Длинные имена");
    ASSERT_EQ(0, mkdir(long_folder.c_str(), 0755));
    const size_t stem_room = 256 - long_folder.size() - 1; // base of 256 bytes
    ASSERT_GT(stem_room, 20u);
    ASSERT_LT(stem_room, 250u);
    // "x" for an odd count, two-byte characters, then one emoji: exactly
    // length bytes.
    auto filler = [](size_t length) {
        std::string text = length % 2 != 0 ? "x" : "";
        for (size_t left = length - 4 - text.size(); left > 0; left -= 2)
            text += "Ж";
        return text + "🐉";
    };
    const struct {
        const char *name;
        std::string folder; // below the test's folder
        std::string modified;
        int create_exit;
        std::string patch; // "" when nothing may be written
        std::string target; // "" for no apply run
        std::string copy;
    } rows[] = {
        {"accented Latin", "Pokémon Édition", "Équipe à jour.smc", 0, "Équipe à jour.ips",
         "Données ü.sfç", "Équipe à jour.sfç"},
        {"Greek", "Ελληνικά", "Παιχνίδι.smc", 0, "Παιχνίδι.ips", "ρομ.σμκ", "Παιχνίδι.σμκ"},
        {"Cyrillic", "Игры", "Игра.smc", 0, "Игра.ips", "копия.бин", "Игра.бин"},
        {"Japanese", "ゲーム", "ドラゴン.sfc", 0, "ドラゴン.ips", "ドラゴン改.ロム", "ドラゴン.ロム"},
        {"Korean", "게임", "드래곤.smc", 0, "드래곤.ips", "롬.롬", "드래곤.롬"},
        {"emoji", "🐉 dragons", "🐲.smc", 0, "🐲.ips", "😀.sfc", "🐲.sfc"},
        {"patch path of 260 bytes", "Длинные имена", filler(stem_room) + ".s", 0,
         filler(stem_room) + ".ips", "", ""},
        {"patch path of 261 bytes", "Длинные имена", filler(stem_room + 1) + ".s", 1, "", "",
         ""},
        {"argument of 260 bytes", "Длинные имена", filler(stem_room) + ".smc", 1, "", "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string dir = at(row.folder);
        mkdir(dir.c_str(), 0755);
        const std::string unmodified = path_in(dir, "orig.smc");
        const std::string modified = path_in(dir, row.modified);
        ASSERT_TRUE(write_whole_file(unmodified, from_text(ORIGINAL)));
        ASSERT_TRUE(write_whole_file(modified, from_text(MODIFIED)));
        const std::vector<std::string> before = tree_with_contents();

        outcome result = run_program(folder, {"/c", unmodified, modified});
        EXPECT_EQ(row.create_exit, result.exit_code);
        bytes content;
        if (!row.patch.empty()) {
            EXPECT_EQ(said(TEXT_IPS_FILE_CREATED, path_in(dir, row.patch)), result.out);
            ASSERT_TRUE(read_whole_file(path_in(dir, row.patch), &content));
            EXPECT_EQ(to_hex(from_hex(PATCH_HEX)), to_hex(content));
        } else {
            EXPECT_EQ(before, tree_with_contents());
        }
        if (!row.target.empty()) {
            const std::string target = path_in(dir, row.target);
            ASSERT_TRUE(write_whole_file(target, from_text(ORIGINAL)));
            result = run_program(folder, {"/a", path_in(dir, row.patch), target});
            EXPECT_EQ(0, result.exit_code);
            EXPECT_EQ(said(TEXT_PATCHED_SUCCESSFULLY, path_in(dir, row.copy)), result.out);
            ASSERT_TRUE(read_whole_file(path_in(dir, row.copy), &content));
            EXPECT_EQ(to_hex(from_text(MODIFIED)), to_hex(content));
        }
        unlink(modified.c_str());
    }
}

// No job: the usage text on standard output and the exit code of a run
// without an operation. A line the parser refuses, or a path with a double
// quote, which a quoted path cannot carry: the usage text on standard error,
// exit code 1, and nothing written.
TEST_F(native_program_test, without_a_job_or_with_a_wrong_line_it_shows_the_usage)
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

// Every file and folder below the test's folder with its contents, by name,
// so that a run's one written file can be put into the tree before it.
std::map<std::string, std::string> tree_by_name(const std::string &folder)
{
    std::map<std::string, std::string> tree;
    for (const std::string &name : list_tree(folder)) {
        bytes content;
        tree[name] = read_whole_file(path_in(folder, name), &content) ? to_hex(content) : "";
    }
    return tree;
}

// The conventional form: each option, options in any place, the job word
// or -c/-a, -o onto a file of one's own and onto an input by another
// spelling, -n onto an existing file, -- before a path that begins with '-',
// help and version, and each usage error with status 2. Paths are relative
// to the test's folder, where the program runs. Apart from the file it
// writes, a run changes nothing.
TEST_F(native_program_test, conventional_form_runs_both_jobs_with_its_options)
{
    const std::string created = "IPS file m m/game.ips was created.\n";
    const std::string patched = "41 42 78 44 45 79 79 48";
    const std::string usage = NATIVE_USAGE;
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        std::string out;
        std::string err;   // followed by the usage text when usage is set
        bool usage;
        const char *written; // the one file written, or null for none
        std::string written_hex;
        const char *removed = nullptr; // a file the run deleted
    } rows[] = {
        {{"create", "m m/orig.smc", "m m/game.smc"}, 0, created, "", false, "m m/game.ips",
         PATCH_HEX},
        {{"m m/orig.smc", "--create", "m m/game.smc"}, 0, created, "", false, "m m/game.ips",
         PATCH_HEX},
        {{"-c", "-o", "new.ips", "m m/orig.smc", "m m/game.smc"}, 0,
         "IPS file new.ips was created.\n", "", false, "new.ips", PATCH_HEX},
        {{"apply", "--output=r/copy.smc", "p/fix.ips", "r/game.smc"}, 0,
         "r/copy.smc was patched successfully.\n", "", false, "r/copy.smc", patched},
        {{"p/fix.ips", "r/game.smc", "-a", "-o", "out.smc"}, 0,
         "out.smc was patched successfully.\n", "", false, "out.smc", patched},
        {{"apply", "p/fix.ips", "r/game.smc"}, 0, "p/fix.smc was patched successfully.\n", "",
         false, "p/fix.smc", patched},
        {{"-q", "create", "m m/orig.smc", "m m/game.smc"}, 0, "", "", false, "m m/game.ips",
         PATCH_HEX},
        {{"--quiet", "apply", "p/none.ips", "r/game.smc"}, 1, "", "p/none.ips doesn't exist.\n",
         false, nullptr, ""},
        {{"apply", "-q", "p/cut.ips", "r/game.smc"}, 1, "", "EOF not found.\n", false, nullptr,
         ""},
        // An existing output: replaced, or with -n refused and left alone.
        {{"create", "-o", "m m/orig.smc", "r/game.smc", "m m/game.smc"}, 0,
         "IPS file m m/orig.smc was created.\n", "", false, "m m/orig.smc",
         "50 41 54 43 48 000002 0001 78 000005 0002 7979 45 4F 46"},
        {{"-n", "create", "m m/orig.smc", "m m/game.smc"}, 1, "",
         "tavrix: m m/game.ips already exists. Not replaced (--no-clobber).\n", false, nullptr,
         ""},
        {{"apply", "--no-clobber", "-o", "m m/game.smc", "p/fix.ips", "r/game.smc"}, 1, "",
         "tavrix: m m/game.smc already exists. Not replaced (--no-clobber).\n", false, nullptr,
         ""},
        {{"-n", "-o", "new.ips", "create", "m m/orig.smc", "m m/game.smc"}, 0,
         "IPS file new.ips was created.\n", "", false, "new.ips", PATCH_HEX},
        // A job that fails leaves a file of the output's name as it was,
        // also where it had written its own output beside it.
        {{"create", "-o", "p/cut.ips", "m m", "m m/game.smc"}, 1, "", "m m could not be opened.\n",
         false, nullptr, ""},
        {{"apply", "-o", "m m/orig.smc", "p/cut.ips", "r/game.smc"}, 1, "", "EOF not found.\n",
         false, nullptr, ""},
        // -o onto an input, spelled differently: refused as the same path.
        {{"create", "-o", "m m/../m m/orig.smc", "m m/orig.smc", "m m/game.smc"}, 1, "",
         "The two file paths m m/orig.smc are the same.\n", false, nullptr, ""},
        {{"create", "-o", "./m m/game.smc", "m m/orig.smc", "m m/game.smc"}, 1, "",
         "The two file paths m m/game.smc are the same.\n", false, nullptr, ""},
        {{"apply", "-o", "r/./game.smc", "p/fix.ips", "r/game.smc"}, 1, "",
         "The two file paths r/game.smc are the same.\n", false, nullptr, ""},
        {{"apply", "-o", "p//fix.ips", "p/fix.ips", "r/game.smc"}, 1, "",
         "The two file paths p/fix.ips are the same.\n", false, nullptr, ""},
        // A path that begins with '-' needs "--" before it.
        {{"apply", "-o", "out.smc", "--", "-fix.ips", "r/game.smc"}, 0,
         "out.smc was patched successfully.\n", "", false, "out.smc", patched},
        {{"apply", "-o", "out.smc", "-fix.ips", "r/game.smc"}, 2, "",
         "tavrix: unknown option '-f'\n", true, nullptr, ""},
        // Help and version, and the usage errors.
        {{"-h"}, 0, usage, "", false, nullptr, ""},
        {{"apply", "p/fix.ips", "--help"}, 0, usage, "", false, nullptr, ""},
        {{"-V"}, 0, "tavrix 0.71\n", "", false, nullptr, ""},
        {{"--version"}, 0, "tavrix 0.71\n", "", false, nullptr, ""},
        {{"--frob", "create", "m m/orig.smc", "m m/game.smc"}, 2, "",
         "tavrix: unknown option '--frob'\n", true, nullptr, ""},
        {{"create", "m m/orig.smc"}, 2, "", "tavrix: missing operand MODIFIED\n", true, nullptr,
         ""},
        {{"create", "m m/orig.smc", "m m/game.smc", "x"}, 2, "", "tavrix: extra operand 'x'\n",
         true, nullptr, ""},
        {{"create", "m m/orig.smc", "m m/game.smc", "-o"}, 2, "",
         "tavrix: option -o (--output) needs a file name\n", true, nullptr, ""},
        {{"-q", "m m/orig.smc", "m m/game.smc"}, 2, "",
         "tavrix: 'm m/orig.smc' is not a job: create or apply\n", true, nullptr, ""},
        {{"-a", "create", "m m/orig.smc", "m m/game.smc"}, 2, "",
         "tavrix: create and apply exclude each other\n", true, nullptr, ""},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        ASSERT_TRUE(write_whole_file(at("-fix.ips"), from_hex(PATCH_HEX)));
        std::string shown;
        for (const std::string &argument : row.arguments)
            shown += "[" + argument + "]";
        std::map<std::string, std::string> expected = tree_by_name(folder);
        if (row.written != nullptr)
            expected[row.written] = to_hex(from_hex(row.written_hex.c_str()));
        if (row.removed != nullptr)
            expected.erase(row.removed);
        const outcome result = run_program(folder, row.arguments);
        EXPECT_EQ(row.exit_code, result.exit_code) << shown;
        EXPECT_EQ(row.out, result.out) << shown;
        EXPECT_EQ(row.err + (row.usage ? usage : ""), result.err) << shown;
        EXPECT_EQ(expected, tree_by_name(folder)) << shown;
    }
}

// An argument of 260 bytes or more is refused in either form before
// anything is done: a line naming it and the usage on standard error, exit
// status 1. One of 259 bytes is a path like any other.
TEST_F(native_program_test, arguments_of_260_bytes_or_more_are_refused)
{
    const std::string name259 = "m m/" + std::string(255, 'n');
    const std::string name260 = "m m/" + std::string(255, 'n') + "/";
    const std::string name4k = std::string(4096, '-');
    auto too_long = [](int place, const std::string &argument) {
        return "tavrix: argument " + std::to_string(place) + " is too long (" +
               std::to_string(argument.size()) + " bytes, at most 259): " +
               argument.substr(0, 60) + "...\n" + NATIVE_USAGE;
    };
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } rows[] = {
        {{"/c", "m m/orig.smc", name260}, too_long(3, name260)},
        {{name260, "/a", "r/game.smc"}, too_long(1, name260)},
        {{"create", "m m/orig.smc", name260}, too_long(3, name260)},
        {{"apply", "-o", name260, "p/fix.ips", "r/game.smc"}, too_long(3, name260)},
        {{"-V", name4k}, too_long(2, name4k)},
        {{"/c", "m m/orig.smc", name259}, name259 + " doesn't exist.\n"},
        {{"create", "m m/orig.smc", name259}, name259 + " doesn't exist.\n"},
    };
    const std::vector<std::string> before = tree_with_contents();
    for (const auto &row : rows) {
        const outcome result = run_program(folder, row.arguments);
        EXPECT_EQ(1, result.exit_code) << row.arguments.size();
        EXPECT_EQ("", result.out);
        EXPECT_EQ(row.err, result.err);
        EXPECT_EQ(before, tree_with_contents());
    }
}

// An output whose name is a symbolic link: the link goes and a new file
// takes its name, also when the link dangles; the file it pointed to keeps
// its bytes and its read-only mode. A job that fails leaves the link as it
// was.
TEST_F(native_program_test, outputs_that_are_links_are_replaced_never_written_through)
{
    const struct {
        std::vector<std::string> arguments;
        const char *link;        // made before the run, pointing at link_target
        const char *link_target; // relative to the link's folder
        int exit_code;
        const char *left_hex; // what the link's name holds afterwards; null: nothing
        bool link_kept = false; // the link itself is still there, unchanged
    } rows[] = {
        {{"/c", "m m/orig.smc", "m m/game.smc"}, "m m/game.ips", "../keep/precious.bin", 0,
         PATCH_HEX},
        {{"/a", "p/fix.ips", "r/game.smc"}, "p/fix.smc", "../keep/precious.bin", 0,
         "41 42 78 44 45 79 79 48"},
        {{"create", "-o", "out.ips", "m m/orig.smc", "m m/game.smc"}, "out.ips",
         "keep/precious.bin", 0, PATCH_HEX},
        {{"apply", "-o", "out.smc", "p/fix.ips", "r/game.smc"}, "out.smc", "keep/precious.bin", 0,
         "41 42 78 44 45 79 79 48"},
        {{"/c", "m m/orig.smc", "m m/game.smc"}, "m m/game.ips", "../keep/none.bin", 0, PATCH_HEX},
        {{"/a", "p/cut.ips", "r/game.smc"}, "p/cut.smc", "../keep/precious.bin", 1, nullptr, true},
        // A link to an input is that input: refused, and the link stays.
        {{"/a", "p/fix.ips", "r/game.smc"}, "p/fix.smc", "../r/game.smc", 1, nullptr, true},
        {{"create", "-o", "out.ips", "m m/orig.smc", "m m/game.smc"}, "out.ips", "m m/game.smc", 1,
         nullptr, true},
        // The engine fails before it opens the patch.
        {{"/c", "m m", "m m/game.smc"}, "m m/game.ips", "../keep/precious.bin", 1, nullptr, true},
        {{"create", "-o", "out.ips", "m m", "m m/game.smc"}, "out.ips", "keep/precious.bin", 1,
         nullptr, true},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        const std::string precious = at("keep", "precious.bin");
        ASSERT_TRUE(make_folder(at("keep")));
        ASSERT_TRUE(write_whole_file(precious, from_text("precious")));
        ASSERT_EQ(0, chmod(precious.c_str(), 0444));
        unlink(at(row.link).c_str());
        ASSERT_EQ(0, symlink(row.link_target, at(row.link).c_str()));

        const outcome result = run_program(folder, row.arguments);
        EXPECT_EQ(row.exit_code, result.exit_code) << row.link << ": " << result.err;
        struct stat info;
        bytes content;
        ASSERT_EQ(0, lstat(precious.c_str(), &info));
        EXPECT_EQ(0444u, info.st_mode & 07777) << row.link;
        EXPECT_TRUE(read_whole_file(precious, &content));
        EXPECT_EQ(to_hex(from_text("precious")), to_hex(content)) << row.link;
        EXPECT_FALSE(file_exists(at("keep", "none.bin"))) << row.link;
        EXPECT_TRUE(read_whole_file(at("r", "game.smc"), &content));
        EXPECT_EQ(to_hex(from_text(ORIGINAL)), to_hex(content)) << row.link;
        EXPECT_TRUE(read_whole_file(at("m m", "game.smc"), &content));
        EXPECT_EQ(to_hex(from_text(MODIFIED)), to_hex(content)) << row.link;
        if (row.link_kept) {
            char target[PATH_MAX] = {};
            ASSERT_EQ(0, lstat(at(row.link).c_str(), &info)) << row.link;
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << row.link;
            EXPECT_LT(0, readlink(at(row.link).c_str(), target, sizeof target - 1));
            EXPECT_STREQ(row.link_target, target);
        } else if (row.left_hex == nullptr) {
            EXPECT_NE(0, lstat(at(row.link).c_str(), &info)) << row.link;
        } else {
            ASSERT_EQ(0, lstat(at(row.link).c_str(), &info)) << row.link;
            EXPECT_TRUE(S_ISREG(info.st_mode)) << row.link;
            EXPECT_TRUE(read_whole_file(at(row.link), &content));
            EXPECT_EQ(to_hex(from_hex(row.left_hex)), to_hex(content)) << row.link;
        }
    }
}

// Reads everything from fd until its other end is closed; a terminal's
// master side reports EIO once the last program on it has ended.
std::string read_until_closed(int fd)
{
    std::string text;
    char block[4096];
    for (;;) {
        ssize_t got = read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(block, (size_t)got);
    }
    return text;
}

// Runs the program in folder on a new pseudo-terminal of the given width,
// which is its standard input, output and error; returns all it showed.
outcome run_on_terminal(const std::string &folder, const std::vector<std::string> &arguments,
                        unsigned short columns)
{
    outcome result = {-1, "", ""};
    const std::string program = program_path();
    std::vector<char *> argv = argument_vector(program, arguments);
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = columns;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (child < 0)
        return result;
    result.out = read_until_closed(master);
    close(master);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    return result;
}

// Runs the program with standard output and standard error on pipes.
outcome run_on_pipes(const std::string &folder, const std::vector<std::string> &arguments)
{
    outcome result = {-1, "", ""};
    const std::string program = program_path();
    std::vector<char *> argv = argument_vector(program, arguments);
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (pipe(out) != 0 || pipe(err) != 0)
        return result;
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    // The outputs are a few lines, well within a pipe's buffer.
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    result.out = read_until_closed(out[0]);
    result.err = read_until_closed(err[0]);
    close(out[0]);
    close(err[0]);
    return result;
}

const char CLEAR_LINE[] = "\r\033[K";

// The progress lines of a terminal's output, each as shown after its
// clearing sequence, and what follows the last one.
std::vector<std::string> progress_lines(const std::string &shown, std::string *rest)
{
    std::vector<std::string> lines;
    size_t at = shown.find(CLEAR_LINE);
    *rest = shown;
    while (at != std::string::npos) {
        size_t start = at + sizeof CLEAR_LINE - 1;
        size_t next = shown.find(CLEAR_LINE, start);
        lines.push_back(shown.substr(start, next == std::string::npos ? std::string::npos
                                                                       : next - start));
        at = next;
    }
    if (!lines.empty()) {
        *rest = lines.back();
        lines.pop_back();
    }
    return lines;
}

// On a terminal a job shows its progress on one line that is rewritten in
// place (percentage and step, the step kept while a message brings none),
// cut to the terminal's width, and cleared before the result line. With -q,
// or when standard error is a pipe, nothing of it is written.
TEST_F(native_program_test, progress_shows_on_a_terminal_only)
{
    // Changes spread over 2 MiB, so that both jobs pass many 5 % steps.
    bytes original = repeated(0x11, 2 << 20);
    bytes modified = original;
    for (size_t i = 0; i < modified.size(); i += 4096)
        modified[i] = 0x22;
    ASSERT_TRUE(make_folder(at("o")));
    ASSERT_TRUE(write_whole_file(at("o", "big.bin"), original));
    ASSERT_TRUE(write_whole_file(at("big.new"), modified));
    const std::string getting = text_of(TEXT_GETTING_FILE_INFORMATION);
    const struct {
        std::vector<std::string> arguments;
        std::string step; // the main step's text
        std::string result;
    } jobs[] = {
        {{"create", "o/big.bin", "big.new"}, text_of(TEXT_CREATING),
         "IPS file big.ips was created."},
        {{"/a", "big.ips", "o/big.bin"}, text_of(TEXT_PROCESSING_PATCH),
         "big.bin was patched successfully."},
    };
    for (const auto &job : jobs) {
        const outcome shown = run_on_terminal(folder, job.arguments, 80);
        EXPECT_EQ(0, shown.exit_code) << job.step;
        std::string rest;
        const std::vector<std::string> lines = progress_lines(shown.out, &rest);
        ASSERT_GE(lines.size(), 5u) << shown.out;
        EXPECT_EQ("  0% " + getting, lines.front());
        EXPECT_EQ("100% " + std::string(text_of(TEXT_COMPLETE)), lines.back());
        unsigned last = 0;
        int middle_steps = 0;
        for (const std::string &line : lines) {
            unsigned percent = (unsigned)std::stoul(line.substr(0, 3));
            EXPECT_LE(last, percent) << line;
            last = percent;
            if (percent > 0 && percent < 100) {
                EXPECT_EQ(job.step, line.substr(5)) << line;
                middle_steps++;
            }
        }
        EXPECT_GE(middle_steps, 3) << shown.out;
        // The line is cleared, then the result stands alone on its line.
        EXPECT_EQ(job.result + "\r\n", rest);

        const outcome quiet = run_on_terminal(folder, {"-q", "create", "o/big.bin", "big.new"}, 80);
        EXPECT_EQ(0, quiet.exit_code);
        EXPECT_EQ("", quiet.out);

        const outcome piped = run_on_pipes(folder, job.arguments);
        EXPECT_EQ(0, piped.exit_code);
        EXPECT_EQ(job.result + "\n", piped.out);
        EXPECT_EQ("", piped.err);
    }

    // A narrow terminal: every line stops one column short of its width.
    const outcome narrow = run_on_terminal(folder, {"create", "o/big.bin", "big.new"}, 12);
    std::string rest;
    const std::vector<std::string> lines = progress_lines(narrow.out, &rest);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(("  0% " + getting).substr(0, 11), lines.front());
    for (const std::string &line : lines)
        EXPECT_GE(11u, line.size()) << line;
    // A failure clears the line too; its text goes to standard error.
    const outcome failed = run_on_terminal(folder, {"apply", "p/cut.ips", "r/game.smc"}, 80);
    EXPECT_EQ(1, failed.exit_code);
    const std::vector<std::string> failed_lines = progress_lines(failed.out, &rest);
    EXPECT_FALSE(failed_lines.empty()) << failed.out;
    EXPECT_EQ(std::string(text_of(TEXT_EOF_NOT_FOUND)) + "\r\n", rest);
}

} // namespace
