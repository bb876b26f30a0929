// The native tavrix program end to end: the switch form (each argument one
// token) and the conventional form with its options, exit codes, the one
// line of result text, the failure lines with the system's reasons, the
// usage errors, the progress line on a terminal, standard output that
// cannot be written, files written and files never written, outputs that
// exist or are symbolic links.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <limits.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/operations/operation_files.h"
#include "tests/support/program_folder.h"
#include "native/native_options.h"
#include "tests/native/native_program_path.h"
#include "tests/native/native_run.h"
#include "tests/support/test_files.h"
#include "texts/texts.h"

namespace {

using native_program_test = program_folder;

TEST_F(native_program_test, runs_both_jobs_and_tells_the_outcome_by_exit_code_and_one_line)
{
    // "{}" in an argument stands for the test's folder.
    // The texts are the edition's; "{}" in them stands for the folder.
    auto said = [](enum text_role role, const char *path) {
        char text[1024];
        format_text(text, sizeof text, text_of(role), path);
        return std::string(text) + "\n";
    };
    // A failure: the program's name first.
    auto failed = [&](enum text_role role, const char *path) {
        return "tavrix: " + said(role, path);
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
         failed(TEXT_DOES_NOT_EXIST, "{}/p/none.ips"), nullptr, nullptr},
        // A sentence that names no file gets the file it is about in front.
        {{"/a", "{}/p/cut.ips", "{}/r/game.smc"}, 1, "",
         "tavrix: {}/p/cut.ips: " + said(TEXT_EOF_NOT_FOUND, ""), nullptr, nullptr},
        {{"/c", "{}/m m/./game.ips", "{}/m m/game.smc"}, 1, "",
         failed(TEXT_PATHS_ARE_THE_SAME, "{}/m m/./game.ips"), nullptr, nullptr},
        {{"/a"}, 1, "", failed(TEXT_DOES_NOT_EXIST, ""), nullptr, nullptr},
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
// 261 refused; an argument of 260 bytes is taken, as the Windows program
// takes it, and one of 261 refused. The long names end in a four-byte
// character, which a cut by bytes would break.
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
        {"argument of 260 bytes", "Длинные имена", filler(stem_room) + ".smc", 0,
         filler(stem_room) + ".ips", "", ""},
        {"argument of 261 bytes", "Длинные имена", filler(stem_room) + ".smcx", 1, "", "", ""},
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

// A wrong line says what is wrong in one line and points to --help, on
// standard error, and does nothing: exit status 2 in the conventional form
// (also with no arguments at all, or paths with no job word), 1 in the
// switch form, as the Windows program ends a malformed line. The switch form
// without /a or /c prints the usage text on standard output, exit 0.
TEST_F(native_program_test, a_wrong_line_says_what_is_wrong_and_points_to_help)
{
    const std::string try_help = NATIVE_TRY_HELP;
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        std::string err; // "" with the usage on standard output
    } rows[] = {
        {{}, 2, "tavrix: no job given: create, apply, info or rebase\n" + try_help},
        {{"{}/p/fix.ips", "{}/r/game.smc"}, 2,
         "tavrix: '{}/p/fix.ips' is not a job: create, apply, info or rebase\n" + try_help},
        {{"/A", "{}/p/fix.ips", "{}/r/game.smc"}, 2,
         "tavrix: '/A' is not a job: create, apply, info or rebase\n" + try_help},
        {{"--frob", "create", "m m/orig.smc", "m m/game.smc"}, 2,
         "tavrix: unknown option '--frob'\n" + try_help},
        {{"create", "m m/orig.smc"}, 2, "tavrix: missing operand MODIFIED\n" + try_help},
        {{"/a", "{}/p/fix.ips", "{}/r/game.smc", "{}/r/game.smc"}, 1,
         "tavrix: extra operand '{}/r/game.smc'\n" + try_help},
        {{"/a", "{}/p/fix.ips", "{}/r/ga\"me.smc"}, 1,
         "tavrix: argument 3 holds a double quote, which the switch form cannot take\n" +
             try_help},
        {{"/c", "{}/m m/orig.smc", "\""}, 1,
         "tavrix: argument 3 holds a double quote, which the switch form cannot take\n" +
             try_help},
        {{"/i"}, 0, ""},
        {{"/i", "{}/p/fix.ips", "{}/r/game.smc"}, 0, ""},
    };
    const std::vector<std::string> before = tree_with_contents();
    for (const auto &row : rows) {
        auto expand = [&](std::string text) {
            for (size_t at_brace; (at_brace = text.find("{}")) != std::string::npos;)
                text.replace(at_brace, 2, folder);
            return text;
        };
        std::vector<std::string> arguments;
        std::string shown;
        for (const std::string &argument : row.arguments) {
            shown += "[" + argument + "]";
            arguments.push_back(expand(argument));
        }
        const outcome result = run_program(folder, arguments);
        EXPECT_EQ(row.exit_code, result.exit_code) << shown;
        EXPECT_EQ(expand(row.err), result.err) << shown;
        EXPECT_EQ(row.err.empty() ? std::string(NATIVE_USAGE) : "", result.out) << shown;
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
// help and version, and each usage error with status 2. An output name
// that the program derived and that exists (the fixture's stale
// "m m/game.ips") is refused unless -f is given; one given with -o is
// replaced. Paths are relative to the test's folder, where the program
// runs. Apart from the file it writes, a run changes nothing.
TEST_F(native_program_test, conventional_form_runs_both_jobs_with_its_options)
{
    const std::string created = "IPS file m m/game.ips was created.\n";
    const std::string patched = "41 42 78 44 45 79 79 48";
    const std::string usage = NATIVE_USAGE;
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        std::string out;
        std::string err;   // followed by the pointer to --help when try_help is set
        bool try_help;
        const char *written; // the one file written, or null for none
        std::string written_hex;
        const char *removed = nullptr; // a file the run deleted
        const char *made = nullptr;    // a file holding "mine", made before the run
    } rows[] = {
        {{"create", "-f", "m m/orig.smc", "m m/game.smc"}, 0, created, "", false, "m m/game.ips",
         PATCH_HEX},
        {{"m m/orig.smc", "--create", "--force", "m m/game.smc"}, 0, created, "", false,
         "m m/game.ips", PATCH_HEX},
        {{"-c", "-o", "new.ips", "m m/orig.smc", "m m/game.smc"}, 0,
         "IPS file new.ips was created.\n", "", false, "new.ips", PATCH_HEX},
        {{"apply", "--output=r/copy.smc", "p/fix.ips", "r/game.smc"}, 0,
         "r/copy.smc was patched successfully.\n", "", false, "r/copy.smc", patched},
        {{"p/fix.ips", "r/game.smc", "-a", "-o", "out.smc"}, 0,
         "out.smc was patched successfully.\n", "", false, "out.smc", patched},
        {{"apply", "p/fix.ips", "r/game.smc"}, 0, "p/fix.smc was patched successfully.\n", "",
         false, "p/fix.smc", patched},
        {{"-qf", "create", "m m/orig.smc", "m m/game.smc"}, 0, "", "", false, "m m/game.ips",
         PATCH_HEX},
        {{"--quiet", "apply", "p/none.ips", "r/game.smc"}, 1, "",
         "tavrix: p/none.ips doesn't exist.\n", false, nullptr, ""},
        {{"apply", "-q", "p/cut.ips", "r/game.smc"}, 1, "", "tavrix: p/cut.ips: EOF not found.\n",
         false, nullptr, ""},
        // A derived name that exists: refused without -f, whoever made it.
        {{"create", "m m/orig.smc", "m m/game.smc"}, 1, "",
         "tavrix: m m/game.ips exists; use -f to replace it or -o to name another file\n", false,
         nullptr, ""},
        {{"apply", "p/fix.ips", "r/game.smc"}, 1, "",
         "tavrix: p/fix.smc exists; use -f to replace it or -o to name another file\n", false,
         nullptr, "", nullptr, "p/fix.smc"},
        {{"-a", "-f", "p/fix.ips", "r/game.smc"}, 0, "p/fix.smc was patched successfully.\n", "",
         false, "p/fix.smc", patched, nullptr, "p/fix.smc"},
        {{"-q", "apply", "p/fix.ips", "r/game.smc"}, 1, "",
         "tavrix: p/fix.smc exists; use -f to replace it or -o to name another file\n", false,
         nullptr, "", nullptr, "p/fix.smc"},
        // A name given with -o is replaced, as cp replaces its target; with
        // -n, as with -n and -f together, any existing output is refused.
        {{"create", "-o", "m m/orig.smc", "r/game.smc", "m m/game.smc"}, 0,
         "IPS file m m/orig.smc was created.\n", "", false, "m m/orig.smc",
         "50 41 54 43 48 000002 0001 78 000005 0002 7979 45 4F 46"},
        {{"-n", "create", "m m/orig.smc", "m m/game.smc"}, 1, "",
         "tavrix: m m/game.ips already exists. Not replaced (--no-clobber).\n", false, nullptr,
         ""},
        {{"-n", "-f", "create", "m m/orig.smc", "m m/game.smc"}, 1, "",
         "tavrix: m m/game.ips already exists. Not replaced (--no-clobber).\n", false, nullptr,
         ""},
        {{"apply", "--no-clobber", "-o", "m m/game.smc", "p/fix.ips", "r/game.smc"}, 1, "",
         "tavrix: m m/game.smc already exists. Not replaced (--no-clobber).\n", false, nullptr,
         ""},
        {{"-n", "-o", "new.ips", "create", "m m/orig.smc", "m m/game.smc"}, 0,
         "IPS file new.ips was created.\n", "", false, "new.ips", PATCH_HEX},
        // The switch form keeps replacing, as the Windows program does.
        {{"/a", "p/fix.ips", "r/game.smc"}, 0, "p/fix.smc was patched successfully.\n", "",
         false, "p/fix.smc", patched, nullptr, "p/fix.smc"},
        // A job that fails leaves a file of the output's name as it was,
        // also where it had written its own output beside it.
        {{"create", "-o", "p/cut.ips", "m m", "m m/game.smc"}, 1, "",
         "tavrix: m m could not be opened: Is a directory\n", false, nullptr, ""},
        {{"apply", "-o", "m m/orig.smc", "p/cut.ips", "r/game.smc"}, 1, "",
         "tavrix: p/cut.ips: EOF not found.\n", false, nullptr, ""},
        // -o onto an input, spelled differently: refused as the same path.
        {{"create", "-o", "m m/../m m/orig.smc", "m m/orig.smc", "m m/game.smc"}, 1, "",
         "tavrix: The two file paths m m/orig.smc are the same.\n", false, nullptr, ""},
        {{"create", "-o", "./m m/game.smc", "m m/orig.smc", "m m/game.smc"}, 1, "",
         "tavrix: The two file paths m m/game.smc are the same.\n", false, nullptr, ""},
        {{"apply", "-o", "r/./game.smc", "p/fix.ips", "r/game.smc"}, 1, "",
         "tavrix: The two file paths r/game.smc are the same.\n", false, nullptr, ""},
        {{"apply", "-o", "p//fix.ips", "p/fix.ips", "r/game.smc"}, 1, "",
         "tavrix: The two file paths p/fix.ips are the same.\n", false, nullptr, ""},
        // A path that begins with '-' needs "--" before it.
        {{"apply", "-o", "out.smc", "--", "-fix.ips", "r/game.smc"}, 0,
         "out.smc was patched successfully.\n", "", false, "out.smc", patched},
        {{"apply", "-o", "out.smc", "-fix.ips", "r/game.smc"}, 2, "",
         "tavrix: unknown option '-i'\n", true, nullptr, ""},
        // Help and version, and the usage errors.
        {{"-h"}, 0, usage, "", false, nullptr, ""},
        {{"apply", "p/fix.ips", "--help"}, 0, usage, "", false, nullptr, ""},
        {{"-V"}, 0, "tavrix " TAVRIX_VERSION_LABEL "\n", "", false, nullptr, ""},
        {{"--version"}, 0, "tavrix " TAVRIX_VERSION_LABEL "\n", "", false, nullptr, ""},
        {{"--frob", "create", "m m/orig.smc", "m m/game.smc"}, 2, "",
         "tavrix: unknown option '--frob'\n", true, nullptr, ""},
        {{"create", "m m/orig.smc"}, 2, "", "tavrix: missing operand MODIFIED\n", true, nullptr,
         ""},
        {{"create", "m m/orig.smc", "m m/game.smc", "x"}, 2, "", "tavrix: extra operand 'x'\n",
         true, nullptr, ""},
        {{"create", "m m/orig.smc", "m m/game.smc", "-o"}, 2, "",
         "tavrix: option -o (--output) needs a file name\n", true, nullptr, ""},
        {{"-q", "m m/orig.smc", "m m/game.smc"}, 2, "",
         "tavrix: 'm m/orig.smc' is not a job: create, apply, info or rebase\n", true, nullptr, ""},
        {{"m m/orig.smc", "m m/game.smc"}, 2, "",
         "tavrix: 'm m/orig.smc' is not a job: create, apply, info or rebase\n", true, nullptr, ""},
        {{}, 2, "", "tavrix: no job given: create, apply, info or rebase\n", true, nullptr, ""},
        {{"-a", "create", "m m/orig.smc", "m m/game.smc"}, 2, "",
         "tavrix: create and apply exclude each other\n", true, nullptr, ""},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        ASSERT_TRUE(write_whole_file(at("-fix.ips"), from_hex(PATCH_HEX)));
        if (row.made != nullptr) {
            ASSERT_TRUE(write_whole_file(at(row.made), from_text("mine")));
        }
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
        EXPECT_EQ(row.err + (row.try_help ? NATIVE_TRY_HELP : ""), result.err) << shown;
        EXPECT_EQ(expected, tree_by_name(folder)) << shown;
    }
}

// A path of 260 bytes, as the Windows program takes it, works in either
// form and in every form of -o, where only the file name counts; a longer
// one is refused before anything is done: one line naming it on standard
// error, exit status 1.
TEST_F(native_program_test, paths_of_260_bytes_work_and_longer_ones_are_refused)
{
    const std::string long_folder = "m m/" + std::string(100, 'd');
    // A path of exactly 260 bytes in the long folder, ending in extension.
    auto path260 = [&](const std::string &extension) {
        const size_t stem = 260 - long_folder.size() - 1 - extension.size();
        return long_folder + "/" + std::string(stem, 'f') + extension;
    };
    const std::string modified = path260(".smc");
    const std::string patch = path260(".ips");
    const std::string output = path260(".out");
    const std::string patched = "41 42 78 44 45 79 79 48";
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        std::string written;
        std::string written_hex;
    } rows[] = {
        {{"create", "m m/orig.smc", modified}, "IPS file " + patch + " was created.\n", patch,
         PATCH_HEX},
        {{"/c", "m m/orig.smc", modified}, "IPS file " + patch + " was created.\n", patch,
         PATCH_HEX},
        {{"create", "-o", output, "m m/orig.smc", "m m/game.smc"},
         "IPS file " + output + " was created.\n", output, PATCH_HEX},
        {{"create", "-o" + output, "m m/orig.smc", "m m/game.smc"},
         "IPS file " + output + " was created.\n", output, PATCH_HEX},
        {{"create", "--output=" + output, "m m/orig.smc", "m m/game.smc"},
         "IPS file " + output + " was created.\n", output, PATCH_HEX},
        {{"apply", "-qo" + output, "p/fix.ips", "r/game.smc"}, "", output, patched},
        {{"/a", patch, "r/game.smc"}, path260(".smc") + " was patched successfully.\n",
         path260(".smc"), patched},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        SCOPED_TRACE(row.arguments[0] + " " + row.arguments[1].substr(0, 12));
        ASSERT_TRUE(make_folder(at(long_folder)));
        ASSERT_EQ(260u, modified.size());
        if (row.arguments[0] == "/a") {
            ASSERT_TRUE(write_whole_file(at(patch), from_hex(PATCH_HEX)));
        } else {
            ASSERT_TRUE(write_whole_file(at(modified), from_text(MODIFIED)));
        }
        const outcome result = run_program(folder, row.arguments);
        EXPECT_EQ(0, result.exit_code) << result.err;
        EXPECT_EQ(row.out, result.out);
        EXPECT_EQ("", result.err);
        bytes content;
        EXPECT_TRUE(read_whole_file(at(row.written), &content));
        EXPECT_EQ(to_hex(from_hex(row.written_hex.c_str())), to_hex(content));
    }

    const std::string name261 = path260(".smc") + "x";
    const std::string name4k = std::string(4096, '-');
    auto too_long = [](int place, size_t length, const std::string &argument) {
        return "tavrix: argument " + std::to_string(place) + " is too long (" +
               std::to_string(length) + " bytes, at most 260): " + argument.substr(0, 60) +
               "...\n";
    };
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } refused[] = {
        {{"/c", "m m/orig.smc", name261}, too_long(3, 261, name261)},
        {{name261, "/a", "r/game.smc"}, too_long(1, 261, name261)},
        {{"create", "m m/orig.smc", name261}, too_long(3, 261, name261)},
        {{"apply", "-o", name261, "p/fix.ips", "r/game.smc"}, too_long(3, 261, name261)},
        {{"apply", "-o" + name261, "p/fix.ips", "r/game.smc"}, too_long(2, 261, "-o" + name261)},
        {{"apply", "--output=" + name261, "p/fix.ips", "r/game.smc"},
         too_long(2, 261, "--output=" + name261)},
        {{"-V", name4k}, too_long(2, 4096, name4k)},
    };
    TearDown();
    SetUp();
    const std::vector<std::string> before = tree_with_contents();
    for (const auto &row : refused) {
        const outcome result = run_program(folder, row.arguments);
        EXPECT_EQ(1, result.exit_code) << row.arguments.size();
        EXPECT_EQ("", result.out);
        EXPECT_EQ(row.err, result.err);
        EXPECT_EQ(before, tree_with_contents());
    }
}

// An output whose name is a symbolic link: the link goes and a new file
// takes its name, also when the link dangles (unless -n, or the name is
// derived and -f not given); the file it pointed to keeps its bytes and
// its read-only mode. A job that fails leaves the link as it was.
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
        // A dangling link is an existing name, as for cp -n: -n, and a
        // derived name without -f, leave it as it is.
        {{"create", "-n", "-o", "out.ips", "m m/orig.smc", "m m/game.smc"}, "out.ips",
         "keep/none.bin", 1, nullptr, true},
        {{"apply", "-n", "p/fix.ips", "r/game.smc"}, "p/fix.smc", "../keep/none.bin", 1, nullptr,
         true},
        {{"create", "m m/orig.smc", "m m/game.smc"}, "m m/game.ips", "../keep/none.bin", 1,
         nullptr, true},
        {{"create", "-f", "m m/orig.smc", "m m/game.smc"}, "m m/game.ips", "../keep/none.bin", 0,
         PATCH_HEX},
        {{"create", "-o", "out.ips", "m m/orig.smc", "m m/game.smc"}, "out.ips", "keep/none.bin",
         0, PATCH_HEX},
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
        {{"create", "-f", "o/big.bin", "big.new"}, text_of(TEXT_CREATING),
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
        // An apply's copy may come first with lines of its own (a copy done
        // in one step shows none); the engine's line follow.
        size_t first = 0;
        while (first < lines.size() && lines[first].substr(5) == text_of(TEXT_COPYING))
            first++;
        if (job.step == text_of(TEXT_CREATING)) {
            EXPECT_EQ(0u, first) << shown.out;
        }
        ASSERT_LT(first, lines.size()) << shown.out;
        EXPECT_EQ("  0% " + getting, lines[first]);
        EXPECT_EQ("100% " + std::string(text_of(TEXT_COMPLETE)), lines.back());
        unsigned last = 0;
        int middle_steps = 0;
        for (size_t i = first; i < lines.size(); i++) {
            const std::string &line = lines[i];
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

        const outcome quiet =
            run_on_terminal(folder, {"-qf", "create", "o/big.bin", "big.new"}, 80);
        EXPECT_EQ(0, quiet.exit_code);
        EXPECT_EQ("", quiet.out);

        const outcome piped = run_on_pipes(folder, job.arguments);
        EXPECT_EQ(0, piped.exit_code);
        EXPECT_EQ(job.result + "\n", piped.out);
        EXPECT_EQ("", piped.err);
    }

    // A narrow terminal: every line stops one column short of its width.
    const outcome narrow = run_on_terminal(folder, {"create", "-f", "o/big.bin", "big.new"}, 12);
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
    EXPECT_EQ("tavrix: p/cut.ips: " + std::string(text_of(TEXT_EOF_NOT_FOUND)) + "\r\n", rest);
}

// A large apply's copy shows on the progress line before the engine's
// steps: "Copying..." with the copied percentage, rising. The file to be
// patched is sparse, so making it costs nothing.
TEST_F(native_program_test, a_large_apply_shows_its_copy_on_the_progress_line)
{
    ASSERT_TRUE(make_folder(at("large")));
    ASSERT_TRUE(make_sparse_file(at("large", "game.smc"), 256u << 20));
    ASSERT_TRUE(write_whole_file(at("large", "fix.ips"),
                                 from_hex("50 41 54 43 48 000002 0003 58595A 45 4F 46")));
    const outcome shown = run_on_terminal(folder, {"apply", "large/fix.ips", "large/game.smc"}, 80);
    EXPECT_EQ(0, shown.exit_code) << shown.out;
    std::string rest;
    const std::vector<std::string> lines = progress_lines(shown.out, &rest);
    size_t copying = 0;
    unsigned last = 0;
    while (copying < lines.size() && lines[copying].substr(5) == text_of(TEXT_COPYING)) {
        unsigned percent = (unsigned)std::stoul(lines[copying].substr(0, 3));
        EXPECT_LT(percent, 100u) << lines[copying];
        EXPECT_TRUE(copying == 0 || percent > last) << lines[copying];
        last = percent;
        copying++;
    }
    EXPECT_GE(copying, 5u) << shown.out;
    ASSERT_LT(copying, lines.size()) << shown.out;
    EXPECT_EQ("  0% " + std::string(text_of(TEXT_GETTING_FILE_INFORMATION)), lines[copying]);
    EXPECT_EQ("100% " + std::string(text_of(TEXT_COMPLETE)), lines.back());
    EXPECT_EQ("large/fix.smc was patched successfully.\r\n", rest);
}

// A job interrupted on a terminal (Ctrl+C) clears its progress line before
// the program dies by the signal: the prompt that follows starts on a
// clean line.
TEST_F(native_program_test, an_interrupt_clears_the_progress_line)
{
    // 16 MiB that differ in every other byte: a create of a good part of a
    // second.
    bytes original = repeated(0x11, 16 << 20);
    bytes modified = original;
    for (size_t i = 0; i < modified.size(); i += 2)
        modified[i] = 0x22;
    ASSERT_TRUE(write_whole_file(at("big.bin"), original));
    ASSERT_TRUE(write_whole_file(at("big.new"), modified));
    const std::string program = program_path();
    std::vector<char *> argv = argument_vector(program, {"create", "-f", "big.bin", "big.new"});
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ASSERT_GT(child, 0);
    // The first progress line shows that the job is at work.
    std::string shown;
    char block[4096];
    while (shown.find("% ") == std::string::npos) {
        const ssize_t got = read(master, block, sizeof block);
        if (got <= 0)
            break;
        shown.append(block, (size_t)got);
    }
    kill(child, SIGINT);
    shown += read_until_closed(master);
    close(master);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "the job ended before the interrupt: " << status;
    EXPECT_EQ(SIGINT, WTERMSIG(status));
    ASSERT_GE(shown.size(), sizeof CLEAR_LINE - 1);
    EXPECT_EQ(CLEAR_LINE, shown.substr(shown.size() - (sizeof CLEAR_LINE - 1))) << shown;
}

// A failure line names the file it is about and ends with the system's
// reason, as cp and gzip tell theirs: "tavrix: ", the job's sentence (the
// file in front when the sentence names none), ": " and strerror's words in
// place of its period. Run so that permission bits stop the program even
// when the tests run as root; nothing is written.
TEST_F(native_program_test, failure_lines_name_the_file_and_the_system_reason)
{
    const std::string denied = strerror(EACCES);
    const std::string folder_reason = strerror(EISDIR);
    const std::string name256(256, 'n');
    const struct {
        const char *name;
        std::vector<std::string> arguments;
        const char *locked;     // a folder made read-only, or null
        const char *unreadable; // a file made unreadable, or null
        std::string err;
    } rows[] = {
        {"read-only folder, create", {"create", "-o", "ro/x.ips", "m m/orig.smc", "m m/game.smc"},
         "ro", nullptr, "tavrix: ro/x.ips: Could not create new file: " + denied},
        {"read-only folder, apply", {"apply", "p/fix.ips", "r/game.smc"}, "p", nullptr,
         "tavrix: p/fix.smc: File could not be copied: " + denied},
        {"output that is a folder, create", {"create", "-o", "ro", "m m/orig.smc", "m m/game.smc"},
         nullptr, nullptr, "tavrix: ro: Could not create new file: " + folder_reason},
        {"output that is a folder, apply", {"apply", "-o", "ro", "p/fix.ips", "r/game.smc"},
         nullptr, nullptr, "tavrix: ro: File could not be copied: " + folder_reason},
        {"input that is a folder", {"/c", "m m", "m m/game.smc"}, nullptr, nullptr,
         "tavrix: m m could not be opened: " + folder_reason},
        {"target that is a folder", {"apply", "p/fix.ips", "r"}, nullptr, nullptr,
         "tavrix: r: File could not be copied: " + folder_reason},
        {"patch that is a folder", {"apply", "-o", "x.smc", "p", "r/game.smc"}, nullptr, nullptr,
         "tavrix: p is not an IPS file: " + folder_reason},
        {"name too long for the file system",
         {"create", "-o", name256, "m m/orig.smc", "m m/game.smc"}, nullptr, nullptr,
         "tavrix: " + name256 + ": Could not create new file: " + strerror(ENAMETOOLONG)},
        {"unreadable unmodified file", {"create", "-f", "m m/orig.smc", "m m/game.smc"}, nullptr,
         "m m/orig.smc", "tavrix: m m/orig.smc could not be opened: " + denied},
        {"unreadable file to be patched", {"apply", "p/fix.ips", "r/game.smc"}, nullptr,
         "r/game.smc", "tavrix: r/game.smc: File could not be copied: " + denied},
        {"unreadable patch", {"apply", "p/fix.ips", "r/game.smc"}, nullptr, "p/fix.ips",
         "tavrix: p/fix.ips could not be opened: " + denied},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(make_folder(at("ro")));
        if (row.locked != nullptr) {
            ASSERT_EQ(0, chmod(at(row.locked).c_str(), 0555));
        }
        if (row.unreadable != nullptr) {
            ASSERT_EQ(0, chmod(at(row.unreadable).c_str(), 0));
        }
        const std::vector<std::string> before = list_tree(folder);
        run_options as_user;
        as_user.unprivileged = true;
        const outcome result = run_program(folder, row.arguments, as_user);
        if (row.unreadable != nullptr)
            chmod(at(row.unreadable).c_str(), 0644);
        if (row.locked != nullptr)
            chmod(at(row.locked).c_str(), 0755);
        EXPECT_EQ(1, result.exit_code);
        EXPECT_EQ("", result.out);
        EXPECT_EQ(row.err + "\n", result.err);
        EXPECT_EQ(before, list_tree(folder));
    }
}

// A name that holds a newline, a tab, an escape character, a backslash or
// a byte that is not UTF-8 is escaped wherever apply and create print it,
// so that the line stays one line and nothing of the name reaches the
// terminal as a control: in the result line, in a sentence that names it
// (at its start or in its middle), as the file put in front of a sentence
// that names none, and in the refusals of an existing output. Such lines
// carry no leading backslash, and a name that needs no escape prints as it
// is. "{n}" stands for the name in the arguments and the files made, for
// its escaped form in the lines.
TEST_F(native_program_test, names_are_escaped_in_the_lines_of_apply_and_create)
{
    const struct {
        std::string name, escaped;
    } names[] = {
        {"new\nline", "new\\nline"},
        {"tab\tx", "tab\\tx"},
        {"esc\x1b[31m", "esc\\x1b[31m"},
        {"back\\slash", "back\\\\slash"},
        {"bad\xff", "bad\\xff"},
        {"jeu \xc3\xa9t\xc3\xa9", "jeu \xc3\xa9t\xc3\xa9"},
    };
    const std::string cut_patch = "50 41 54 43 48 000002 0001";
    const struct {
        const char *case_name;
        std::vector<std::pair<std::string, std::string>> made; // name, hex; "" for a folder
        std::vector<std::string> arguments;
        int exit_code;
        std::string out, err;
    } cases[] = {
        {"created", {{"{n}.smc", to_hex(from_text(MODIFIED))}},
         {"create", "m m/orig.smc", "{n}.smc"}, 0, "IPS file {n}.ips was created.\n", ""},
        {"patched", {{"{n}.ips", PATCH_HEX}}, {"apply", "{n}.ips", "r/game.smc"}, 0,
         "{n}.smc was patched successfully.\n", ""},
        {"patched, -o", {}, {"apply", "-o", "{n}.out", "p/fix.ips", "r/game.smc"}, 0,
         "{n}.out was patched successfully.\n", ""},
        {"no IPS file", {{"{n}.ips", to_hex(from_text("no patch"))}},
         {"apply", "-o", "x.smc", "{n}.ips", "r/game.smc"}, 1, "",
         "tavrix: {n}.ips is not an IPS file.\n"},
        {"missing patch", {}, {"apply", "{n}.ips", "r/game.smc"}, 1, "",
         "tavrix: {n}.ips doesn't exist.\n"},
        {"missing modified file", {}, {"create", "m m/orig.smc", "{n}.smc"}, 1, "",
         "tavrix: {n}.smc doesn't exist.\n"},
        {"named in the middle", {{"{n}.smc", to_hex(from_text(ORIGINAL))}},
         {"apply", "-o", "./{n}.smc", "p/fix.ips", "{n}.smc"}, 1, "",
         "tavrix: The two file paths {n}.smc are the same.\n"},
        {"named in front", {{"{n}.ips", cut_patch}},
         {"apply", "-o", "x.smc", "{n}.ips", "r/game.smc"}, 1, "",
         "tavrix: {n}.ips: EOF not found.\n"},
        {"named in front, with the reason", {{"{n}", ""}},
         {"create", "-o", "{n}", "m m/orig.smc", "m m/game.smc"}, 1, "",
         "tavrix: {n}: Could not create new file: " + std::string(strerror(EISDIR)) + "\n"},
        {"named, with the reason", {{"{n}", ""}},
         {"create", "-o", "x.ips", "{n}", "m m/game.smc"}, 1, "",
         "tavrix: {n} could not be opened: " + std::string(strerror(EISDIR)) + "\n"},
        {"derived output exists",
         {{"{n}.smc", to_hex(from_text(MODIFIED))}, {"{n}.ips", to_hex(from_text("mine"))}},
         {"create", "m m/orig.smc", "{n}.smc"}, 1, "",
         "tavrix: {n}.ips exists; use -f to replace it or -o to name another file\n"},
        {"output exists, -n", {{"{n}.ips", to_hex(from_text("mine"))}},
         {"create", "-n", "-o", "{n}.ips", "m m/orig.smc", "m m/game.smc"}, 1, "",
         "tavrix: {n}.ips already exists. Not replaced (--no-clobber).\n"},
    };
    for (const auto &name : names) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.case_name) + ", " + name.escaped);
            TearDown();
            SetUp();
            auto with = [](std::string text, const std::string &stem) {
                for (size_t at_n; (at_n = text.find("{n}")) != std::string::npos;)
                    text.replace(at_n, 3, stem);
                return text;
            };
            for (const auto &made : c.made) {
                const std::string path = at(with(made.first, name.name));
                if (made.second.empty()) {
                    ASSERT_TRUE(make_folder(path));
                } else {
                    ASSERT_TRUE(write_whole_file(path, from_hex(made.second.c_str())));
                }
            }
            std::vector<std::string> arguments;
            for (const std::string &argument : c.arguments)
                arguments.push_back(with(argument, name.name));
            const outcome result = run_program(folder, arguments);
            EXPECT_EQ(c.exit_code, result.exit_code);
            EXPECT_EQ(with(c.out, name.escaped), result.out);
            EXPECT_EQ(with(c.err, name.escaped), result.err);
        }
    }
}

// A create whose files differ where no record can address them says where,
// in place of the sentence's final period: the first offset at or beyond
// 16 MiB where they differ (a byte changed, bytes added, a cut that no
// truncation can store). Sparse files: nothing of the 16 MiB is written.
TEST_F(native_program_test, a_create_beyond_what_ips_can_address_names_the_offset)
{
    const std::string sentence = "tavrix: m m/big.ips: An error occurred during creation: ";
    const struct {
        const char *name;
        uint64_t unmodified_size, modified_size;
        uint64_t changed_at; // 0 for none
        std::string err;
    } rows[] = {
        {"a byte changed far beyond", 0x2000000, 0x2000000, 0x1234567,
         sentence +
             "the files differ at offset 0x1234567, beyond the 16 MiB that IPS can address"},
        {"a byte changed at 16 MiB", 0x1000010, 0x1000010, 0x1000000,
         sentence +
             "the files differ at offset 0x1000000, beyond the 16 MiB that IPS can address"},
        {"bytes added beyond", 0x800000, 0x1100000, 0,
         sentence +
             "the files differ at offset 0x1000000, beyond the 16 MiB that IPS can address"},
        {"cut to more than 16 MiB", 0x1100000, 0x1050000, 0,
         sentence +
             "the files differ at offset 0x1050000, beyond the 16 MiB that IPS can address"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(make_sparse_file(at("m m", "big.bin"), row.unmodified_size));
        ASSERT_TRUE(make_sparse_file(at("m m", "big2.bin"), row.modified_size));
        if (row.changed_at != 0) {
            ASSERT_TRUE(write_file_at(at("m m", "big2.bin"), row.changed_at, from_hex("01")));
        }
        const std::vector<std::string> before = list_tree(folder);
        const outcome result = run_program(
            folder, {"create", "-o", "m m/big.ips", "m m/big.bin", "m m/big2.bin"});
        EXPECT_EQ(1, result.exit_code);
        EXPECT_EQ("", result.out);
        EXPECT_EQ(row.err + "\n", result.err);
        EXPECT_EQ(before, list_tree(folder));
    }
}

// A tmpfs of 64 KiB mounted below the test's folder for the life of the
// object; mounted is false where that cannot be done (not root).
struct small_disk {
    std::string path;
    bool mounted;
    explicit small_disk(const std::string &where) : path(where), mounted(false)
    {
        mounted = mkdir(path.c_str(), 0755) == 0 &&
                  mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~small_disk()
    {
        if (mounted)
            umount(path.c_str());
    }
};

// A full disk: the job fails with the system's reason, names the output,
// and leaves no half-written file on the disk.
TEST_F(native_program_test, a_full_disk_is_named_with_the_system_reason)
{
    // 256 KiB that differ everywhere, in no run of equal bytes: a patch
    // and a copy larger than the disk.
    bytes original = repeated(0x11, 256 << 10);
    bytes modified = original;
    uint32_t state = 1;
    for (uint8_t &byte : modified) {
        state = state * 1103515245u + 12345u;
        byte = (uint8_t)(0x12 + (state >> 24) % 200);
    }
    ASSERT_TRUE(write_whole_file(at("big.orig"), original));
    ASSERT_TRUE(write_whole_file(at("big.new"), modified));
    small_disk disk(at("disk"));
    if (!disk.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    const std::string full = strerror(ENOSPC);
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } rows[] = {
        {{"create", "-o", "disk/big.ips", "big.orig", "big.new"},
         "tavrix: disk/big.ips: An error occurred during creation: " + full + "\n"},
        {{"apply", "-o", "disk/big.bin", "p/fix.ips", "big.new"},
         "tavrix: disk/big.bin: File could not be copied: " + full + "\n"},
    };
    for (const auto &row : rows) {
        const outcome result = run_program(folder, row.arguments);
        EXPECT_EQ(1, result.exit_code) << row.arguments[2];
        EXPECT_EQ("", result.out) << row.arguments[2];
        EXPECT_EQ(row.err, result.err) << row.arguments[2];
        EXPECT_EQ(std::vector<std::string>(), list_tree(disk.path)) << row.arguments[2];
    }
}

// Standard output is checked once at the end: help, the version or a
// job's result line that cannot be written (/dev/full) is a write error
// with its reason and exit status 1; the job's file is written all the
// same. A quiet job writes nothing there and succeeds.
TEST_F(native_program_test, a_standard_output_that_cannot_be_written_fails_the_run)
{
    const std::string write_error = std::string("tavrix: write error: ") + strerror(ENOSPC) + "\n";
    const std::string patched = "41 42 78 44 45 79 79 48";
    const struct {
        std::vector<std::string> arguments;
        int exit_code;
        std::string err;
        const char *written; // a file the job writes, or null
        std::string written_hex; // what it must hold
    } rows[] = {
        {{"--help"}, 1, write_error, nullptr, ""},
        {{"-V"}, 1, write_error, nullptr, ""},
        {{"/i"}, 1, write_error, nullptr, ""},
        {{"apply", "p/fix.ips", "r/game.smc"}, 1, write_error, "p/fix.smc", patched},
        {{"/c", "m m/orig.smc", "m m/game.smc"}, 1, write_error, "m m/game.ips", PATCH_HEX},
        {{"-q", "apply", "-o", "q.smc", "p/fix.ips", "r/game.smc"}, 0, "", "q.smc", patched},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        run_options to_full;
        to_full.stdout_path = "/dev/full";
        const outcome result = run_program(folder, row.arguments, to_full);
        EXPECT_EQ(row.exit_code, result.exit_code) << row.arguments[0];
        EXPECT_EQ(row.err, result.err) << row.arguments[0];
        if (row.written != nullptr) {
            bytes content;
            EXPECT_TRUE(read_whole_file(at(row.written), &content)) << row.written;
            EXPECT_EQ(to_hex(from_hex(row.written_hex.c_str())), to_hex(content)) << row.written;
        }
    }
}

} // namespace
