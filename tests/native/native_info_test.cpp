// The native program's info job and apply --expect, end to end: the lines
// info prints for crafted patches, the stop position of damaged ones, the
// checksums of a file and of its patched form against sha1sum, md5sum and
// Python's zlib.crc32 of the real files (the patched one made by a real
// apply), the copier-header line, "already holds" once applied, nothing
// written anywhere; --expect refusing with nothing written and accepting
// each kind of checksum; the usage errors of the new job.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/operations/operation_files.h"
#include "tests/native/native_run.h"
#include "tests/support/test_files.h"

namespace {

const char TRY_HELP[] = "Try 'tavrix --help' for more information.\n";

// The first word that a shell command prints.
std::string first_word_of(const std::string &command)
{
    std::string text;
    char block[256];
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    while (fgets(block, sizeof block, pipe) != nullptr)
        text += block;
    pclose(pipe);
    return text.substr(0, text.find_first_of(" \n"));
}

// The three checksums of a file as the usual tools print them.
struct tool_checksums {
    std::string crc32, md5, sha1;
};

tool_checksums checksums_by_tools(const std::string &path)
{
    const std::string quoted = "'" + path + "'";
    return {first_word_of("python3 -c 'import sys, zlib; "
                          "print(\"%08X\" % zlib.crc32(open(sys.argv[1], \"rb\").read()))' " +
                          quoted),
            first_word_of("md5sum " + quoted), first_word_of("sha1sum " + quoted)};
}

// The "key: value" lines of an output; record lines apart, in order.
struct info_lines {
    std::map<std::string, std::string> values;
    std::vector<std::string> records;
};

info_lines parse(const std::string &out)
{
    info_lines lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        size_t colon = line.find(": ");
        if (line.compare(0, 8, "record: ") == 0)
            lines.records.push_back(line.substr(8));
        else if (colon != std::string::npos)
            lines.values[line.substr(0, colon)] = line.substr(colon + 2);
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

// Runs the program in folder as run_program does and, as soon as it has
// read from path, sets path's modification time to seconds, its size
// unchanged: an inotify watch tells of the first read, and a pipe whose
// one writing end the program holds tells that it ended before reading
// any (then nothing is touched). touched says whether the time was set.
outcome run_touching_on_first_read(const std::string &folder,
                                   const std::vector<std::string> &arguments,
                                   const std::string &path, time_t seconds, bool *touched)
{
    outcome result = {-1, "", ""};
    const std::string out_path = path_in(folder, "stdout.txt");
    const std::string err_path = path_in(folder, "stderr.txt");
    const std::string program = program_path();
    int ended[2] = {-1, -1};
    const int watch = inotify_init1(IN_CLOEXEC);
    *touched = false;
    if (watch < 0 || inotify_add_watch(watch, path.c_str(), IN_ACCESS) < 0 || pipe(ended) != 0) {
        if (watch >= 0)
            close(watch);
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char *> argv = argument_vector(program, arguments);
        close(ended[0]);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(ended[1]);
    struct pollfd waits[2] = {{watch, POLLIN, 0}, {ended[0], POLLIN, 0}};
    while (child > 0) {
        const int ready = poll(waits, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0 && (waits[0].revents & POLLIN) != 0) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
            *touched = utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
        }
        break;
    }
    close(watch);
    close(ended[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    bytes text;
    if (read_whole_file(out_path, &text))
        result.out.assign(text.begin(), text.end());
    if (read_whole_file(err_path, &text))
        result.err.assign(text.begin(), text.end());
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}

class native_info_test : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override
    {
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
    }

    void TearDown() override { remove_temp_folder(folder); }

    std::string at(const std::string &name) const { return path_in(folder, name); }

    outcome run(const std::vector<std::string> &arguments) { return run_program(folder, arguments); }
};

// The patch's own lines: records of both kinds, out of order and
// overlapping, a truncation, an empty patch, a record at 0x454F46, runs of
// count 0; -r lists each record first.
TEST_F(native_info_test, prints_what_a_patch_holds)
{
    const struct {
        const char *name;
        const char *patch_hex;
        bool records;
        const char *out;
    } rows[] = {
        {"empty", "50 41 54 43 48 454F46", false,
         "patch: p.ips\npatch size: 8\nrecords: 0\nplain records: 0\nrun-length records: 0\n"
         "bytes written: 0\nlowest offset written: none\nhighest offset written: none\n"
         "least patched size: 0\ntruncation size: none\n"},
        {"both kinds, out of order, overlapping",
         "50 41 54 43 48 000010 0002 4142 000100 0000 012C 00 000005 0001 78 000011 0003 434445 "
         "454F46",
         true,
         "record: 000010 2 plain\nrecord: 000100 300 run-length 00\nrecord: 000005 1 plain\n"
         "record: 000011 3 plain\n"
         "patch: p.ips\npatch size: 37\nrecords: 4\nplain records: 3\nrun-length records: 1\n"
         "bytes written: 306\nlowest offset written: 000005\nhighest offset written: 00022B\n"
         "least patched size: 556\ntruncation size: none\n"},
        {"a truncation", "50 41 54 43 48 000010 0002 4142 000100 0000 012C 00 454F46 000200",
         false,
         "patch: p.ips\npatch size: 26\nrecords: 2\nplain records: 1\nrun-length records: 1\n"
         "bytes written: 302\nlowest offset written: 000010\nhighest offset written: 00022B\n"
         "least patched size: 512\ntruncation size: 512\n"},
        {"a record at 0x454F46", "50 41 54 43 48 454F46 0001 41 454F46", true,
         "record: 454F46 1 plain\n"
         "patch: p.ips\npatch size: 14\nrecords: 1\nplain records: 1\nrun-length records: 0\n"
         "bytes written: 1\nlowest offset written: 454F46\nhighest offset written: 454F46\n"
         "least patched size: 4542279\ntruncation size: none\n"},
        {"a run of count 0 lengthens nothing", "50 41 54 43 48 000400 0000 0000 FF 454F46", true,
         "record: 000400 0 run-length FF\n"
         "patch: p.ips\npatch size: 16\nrecords: 1\nplain records: 0\nrun-length records: 1\n"
         "bytes written: 0\nlowest offset written: none\nhighest offset written: none\n"
         "least patched size: 0\ntruncation size: none\n"},
        {"the highest byte a record reaches", "50 41 54 43 48 FFFFFF 0000 FFFF 7E 454F46", false,
         "patch: p.ips\npatch size: 16\nrecords: 1\nplain records: 0\nrun-length records: 1\n"
         "bytes written: 65535\nlowest offset written: FFFFFF\n"
         "highest offset written: 100FFFD\nleast patched size: 16842750\n"
         "truncation size: none\n"},
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(write_whole_file(at("p.ips"), from_hex(row.patch_hex)));
        std::vector<std::string> arguments = {"info", "p.ips"};
        if (row.records)
            arguments.insert(arguments.begin() + 1, "-r");
        const outcome result = run(arguments);
        EXPECT_EQ(0, result.exit_code) << row.name;
        EXPECT_EQ(row.out, result.out) << row.name;
        EXPECT_EQ("", result.err) << row.name;
    }
}

// A damaged patch: the reader's message and where reading stopped, exit
// 1; with -r the records read before it are listed.
TEST_F(native_info_test, a_damaged_patch_tells_where_reading_stopped)
{
    const struct {
        const char *patch_hex;
        const char *out; // with -r
        const char *err;
    } rows[] = {
        {"50 41 54 43 48", "", "tavrix: d.ips: EOF not found. Reading stopped at byte 5 of 5.\n"},
        {"50 41 54 43", "", "tavrix: d.ips is not an IPS file. Reading stopped at byte 0 of 4.\n"},
        {"70 61 74 63 68 454F46", "",
         "tavrix: d.ips is not an IPS file. Reading stopped at byte 0 of 8.\n"},
        // The records before the cut one are read; the cut one is not.
        {"50 41 54 43 48 000002 0001 78 000005 0002 79", "record: 000002 1 plain\n",
         "tavrix: d.ips: EOF not found. Reading stopped at byte 11 of 17.\n"},
        {"50 41 54 43 48 000002 0001 78", "record: 000002 1 plain\n",
         "tavrix: d.ips: EOF not found. Reading stopped at byte 11 of 11.\n"},
        // "EOF" with 1, 2 or 4 bytes after it: bytes after the end marker.
        {"50 41 54 43 48 454F46 00", "",
         "tavrix: d.ips: 1 byte after the end marker at byte 5 of 9 (only a 3-byte "
         "truncation size may follow it).\n"},
        {"50 41 54 43 48 454F46 0001", "",
         "tavrix: d.ips: 2 bytes after the end marker at byte 5 of 10 (only a 3-byte "
         "truncation size may follow it).\n"},
        {"50 41 54 43 48 000002 0001 78 454F46 6A756E6B", "record: 000002 1 plain\n",
         "tavrix: d.ips: 4 bytes after the end marker at byte 11 of 18 (only a 3-byte "
         "truncation size may follow it).\n"},
        {"50 41 54 43 48 000001 0000 0010", "",
         "tavrix: d.ips: EOF not found. Reading stopped at byte 5 of 12.\n"},
    };
    for (const auto &row : rows) {
        ASSERT_TRUE(write_whole_file(at("d.ips"), from_hex(row.patch_hex)));
        const outcome result = run({"info", "-r", "d.ips"});
        EXPECT_EQ(1, result.exit_code) << row.patch_hex;
        EXPECT_EQ(row.out, result.out) << row.patch_hex;
        EXPECT_EQ(row.err, result.err) << row.patch_hex;
    }
    const outcome missing = run({"info", "none.ips", "none.bin"});
    EXPECT_EQ(1, missing.exit_code);
    EXPECT_EQ("", missing.out);
    EXPECT_EQ("tavrix: none.ips could not be opened: No such file or directory\n", missing.err);
    ASSERT_TRUE(write_whole_file(at("p.ips"), from_hex("50 41 54 43 48 454F46")));
    const outcome no_file = run({"info", "p.ips", "none.bin"});
    EXPECT_EQ(1, no_file.exit_code);
    EXPECT_EQ("tavrix: none.bin could not be opened: No such file or directory\n", no_file.err);
}

// The checksums of the file, of the file the patch makes (here made by a
// real apply) and of the file without a copier header, as the usual tools
// compute them; the sizes; and, once applied, "already holds".
TEST_F(native_info_test, checksums_before_and_after_match_the_tools_and_a_real_apply)
{
    const bytes noise = pattern(17 * 1024 * 1024 + 512, 29);
    const struct {
        const char *name;
        const char *patch_hex;
        size_t file_size; // of noise's first bytes
        const char *size_change;
        const char *already;
    } rows[] = {
        {"records within the file", "50 41 54 43 48 000002 0001 78 000005 0002 7979 454F46", 8,
         "none", "no"},
        {"a cut", "50 41 54 43 48 000010 0002 4142 000100 0000 012C 00 454F46 000200", 1000,
         "cuts by 488", "no"},
        {"a record beyond the end", "50 41 54 43 48 0007D0 0003 414243 454F46", 100,
         "lengthens by 1903", "no"},
        {"a truncation after a run of count 0 lengthens",
         "50 41 54 43 48 000400 0000 0000 FF 454F46 000300", 100, "lengthens by 668",
         "yes (but applying changes the size)"},
        {"a run of count 0 alone changes nothing", "50 41 54 43 48 000400 0000 0000 FF 454F46",
         100, "none", "yes (applying changes nothing)"},
        {"a file beyond what a patch reaches, with a copier header's size",
         "50 41 54 43 48 000000 0000 0200 00 FFFFFF 0000 FFFF 7E 123456 0002 4142 454F46",
         17 * 1024 * 1024 + 512, "none", "no"},
        {"a record at 0x454F46", "50 41 54 43 48 454F46 0001 41 454F46", 100,
         "lengthens by 4542179", "no"},
        {"a record up to the farthest byte, on a shorter file",
         "50 41 54 43 48 FFFFFF 0003 414243 454F46", 1536, "lengthens by 16775682", "no"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = at("f.bin");
        const std::string patched = at("out.bin");
        ASSERT_TRUE(write_whole_file(at("p.ips"), from_hex(row.patch_hex)));
        ASSERT_TRUE(write_whole_file(file, bytes(noise.begin(), noise.begin() + row.file_size)));
        const outcome result = run({"info", "p.ips", "f.bin"});
        ASSERT_EQ(0, result.exit_code) << result.err;
        info_lines lines = parse(result.out);

        const tool_checksums before = checksums_by_tools(file);
        EXPECT_EQ("f.bin", lines.values["file"]);
        EXPECT_EQ(std::to_string(row.file_size), lines.values["file size"]);
        EXPECT_EQ(before.crc32, lines.values["file crc32"]);
        EXPECT_EQ(before.md5, lines.values["file md5"]);
        EXPECT_EQ(before.sha1, lines.values["file sha1"]);

        const bool header = row.file_size % 1024 == 512;
        EXPECT_EQ(header, lines.values.count("copier header") == 1);
        EXPECT_EQ(header, lines.values.count("without header md5") == 1);
        if (header) {
            const std::string headerless = at("headerless.bin");
            ASSERT_TRUE(write_whole_file(headerless, bytes(noise.begin() + 512,
                                                           noise.begin() + row.file_size)));
            const tool_checksums without = checksums_by_tools(headerless);
            EXPECT_EQ(std::to_string(row.file_size - 512), lines.values["without header size"]);
            EXPECT_EQ(without.crc32, lines.values["without header crc32"]);
            EXPECT_EQ(without.md5, lines.values["without header md5"]);
            EXPECT_EQ(without.sha1, lines.values["without header sha1"]);
        }

        ASSERT_EQ(0, run({"apply", "-q", "-o", "out.bin", "p.ips", "f.bin"}).exit_code);
        const tool_checksums after = checksums_by_tools(patched);
        uint64_t size = 0;
        ASSERT_TRUE(file_size_of(patched, &size));
        EXPECT_EQ(std::to_string(size), lines.values["patched size"]);
        EXPECT_EQ(after.crc32, lines.values["patched crc32"]);
        EXPECT_EQ(after.md5, lines.values["patched md5"]);
        EXPECT_EQ(after.sha1, lines.values["patched sha1"]);
        EXPECT_EQ(row.size_change, lines.values["size change"]);
        EXPECT_EQ(row.already, lines.values["already holds patch"]);
        EXPECT_EQ(std::string(row.already) == "yes (applying changes nothing)",
                  before.sha1 == after.sha1);

        // Applied, the file holds the patch: applying again changes nothing.
        const outcome again = run({"info", "p.ips", "out.bin"});
        ASSERT_EQ(0, again.exit_code) << again.err;
        lines = parse(again.out);
        EXPECT_EQ("yes (applying changes nothing)", lines.values["already holds patch"]);
        EXPECT_EQ("none", lines.values["size change"]);
        EXPECT_EQ(after.sha1, lines.values["patched sha1"]);
    }
}

// A file that holds every byte the patch leaves but whose size the patch
// changes; a truncation that the file is too short for, which applying
// refuses.
TEST_F(native_info_test, holding_the_bytes_is_not_enough_when_the_size_changes)
{
    ASSERT_TRUE(write_whole_file(
        at("p.ips"), from_hex("50 41 54 43 48 000010 0002 4142 000100 0000 012C 00 454F46 000200")));
    ASSERT_TRUE(write_whole_file(at("f.bin"), pattern(1000, 7)));
    ASSERT_EQ(0, run({"apply", "-q", "-o", "out.bin", "p.ips", "f.bin"}).exit_code);
    bytes longer;
    ASSERT_TRUE(read_whole_file(at("out.bin"), &longer));
    longer.resize(600, 0x55);
    ASSERT_TRUE(write_whole_file(at("longer.bin"), longer));
    info_lines lines = parse(run({"info", "p.ips", "longer.bin"}).out);
    EXPECT_EQ("yes (but applying changes the size)", lines.values["already holds patch"]);
    EXPECT_EQ("cuts by 88", lines.values["size change"]);

    ASSERT_TRUE(write_whole_file(at("t.ips"), from_hex("50 41 54 43 48 454F46 000400")));
    const outcome result = run({"info", "t.ips", "f.bin"});
    EXPECT_EQ(0, result.exit_code);
    lines = parse(result.out);
    EXPECT_EQ("applying fails: Truncate information is invalid.", lines.values["patched"]);
    EXPECT_EQ(0u, lines.values.count("patched md5"));
    EXPECT_EQ(0u, lines.values.count("already holds patch"));
    EXPECT_EQ(1, run({"apply", "-q", "-o", "never.bin", "t.ips", "f.bin"}).exit_code);
}

// A truncation size equal to the size the patch reaches (the file's own,
// or the end of a record beyond it) is applied, and info prints the patched
// lines for it; one byte more is refused by both. Each row is checked
// against a real apply of the same patch to the same file.
TEST_F(native_info_test, a_truncation_to_the_size_reached_applies_and_one_byte_more_fails)
{
    const struct {
        const char *name;
        const char *patch_hex;
        size_t file_size;
        const char *size_change; // null where applying fails
        const char *already;
    } rows[] = {
        {"the file's size, no records", "50 41 54 43 48 454F46 0003E8", 1000, "none",
         "yes (applying changes nothing)"},
        {"the file's size, records within", "50 41 54 43 48 000010 0002 4142 454F46 0003E8", 1000,
         "none", "no"},
        {"an empty file's size", "50 41 54 43 48 454F46 000000", 0, "none",
         "yes (applying changes nothing)"},
        {"the file's size and one", "50 41 54 43 48 000010 0002 4142 454F46 0003E9", 1000,
         nullptr, nullptr},
        {"the end of a record beyond the file", "50 41 54 43 48 0007D0 0003 414243 454F46 0007D3",
         1000, "lengthens by 1003", "no"},
        {"the end of a record beyond the file and one",
         "50 41 54 43 48 0007D0 0003 414243 454F46 0007D4", 1000, nullptr, nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(write_whole_file(at("p.ips"), from_hex(row.patch_hex)));
        ASSERT_TRUE(write_whole_file(at("f.bin"), pattern(row.file_size, 11)));
        unlink(at("out.bin").c_str());
        const outcome result = run({"info", "p.ips", "f.bin"});
        EXPECT_EQ(0, result.exit_code) << result.err;
        EXPECT_EQ("", result.err);
        info_lines lines = parse(result.out);
        const int applied = run({"apply", "-q", "-o", "out.bin", "p.ips", "f.bin"}).exit_code;
        if (row.size_change == nullptr) {
            EXPECT_EQ(1, applied);
            EXPECT_EQ("applying fails: Truncate information is invalid.", lines.values["patched"]);
            EXPECT_EQ(0u, lines.values.count("patched sha1"));
            EXPECT_EQ(0u, lines.values.count("size change"));
            continue;
        }
        ASSERT_EQ(0, applied);
        EXPECT_EQ(0u, lines.values.count("patched")) << lines.values["patched"];
        uint64_t size = 0;
        ASSERT_TRUE(file_size_of(at("out.bin"), &size));
        EXPECT_EQ(lines.values["truncation size"], std::to_string(size));
        EXPECT_EQ(std::to_string(size), lines.values["patched size"]);
        const tool_checksums after = checksums_by_tools(at("out.bin"));
        EXPECT_EQ(after.crc32, lines.values["patched crc32"]);
        EXPECT_EQ(after.md5, lines.values["patched md5"]);
        EXPECT_EQ(after.sha1, lines.values["patched sha1"]);
        EXPECT_EQ(row.size_change, lines.values["size change"]);
        EXPECT_EQ(row.already, lines.values["already holds patch"]);
    }
}

// The copier-header line stands for sizes of 512 more than a multiple of
// 1 KiB beyond 512, and only for them: "possible" on the size alone (a
// random first block), "likely" where the first 512 bytes are zero past a
// few fields, as a copier wrote them.
TEST_F(native_info_test, names_a_copier_header_only_for_its_sizes)
{
    ASSERT_TRUE(write_whole_file(at("p.ips"), from_hex("50 41 54 43 48 454F46")));
    bytes header(512, 0);
    header[0] = 0x80;
    header[8] = 0xAA;
    header[9] = 0xBB;
    header[10] = 0x04;
    for (bool headered : {false, true}) {
        for (size_t size : {0, 1, 511, 512, 513, 1024, 1536, 2048, 2560, 5 * 1024 + 511}) {
            bytes file = pattern(size, 3);
            if (headered && size >= 512)
                std::copy(header.begin(), header.end(), file.begin());
            ASSERT_TRUE(write_whole_file(at("f.bin"), file));
            info_lines lines = parse(run({"info", "p.ips", "f.bin"}).out);
            const bool expected = size > 512 && size % 1024 == 512;
            EXPECT_EQ(!expected ? ""
                      : headered
                          ? "likely, 512 bytes (the size is 512 more than a multiple of 1024, "
                            "and the first 512 bytes are zero past a few fields)"
                          : "possible, 512 bytes (the size is 512 more than a multiple of 1024)",
                      lines.values["copier header"])
                << size;
            EXPECT_EQ(expected, lines.values.count("without header crc32") == 1) << size;
            EXPECT_EQ(expected, lines.values.count("beneath header md5") == 1) << size;
            EXPECT_EQ(expected && headered, lines.values.count("patched header warning") == 1)
                << size;
        }
    }
}

// With a guessed header, what applying beneath it makes of the file, as
// cutting the header off with tail, applying to the rest and gluing it
// back gives, with the usual tools' checksums; whether the file holds the
// patch beneath its header; and, for the patch alone, a truncation to a
// headered size.
TEST_F(native_info_test, tells_what_applying_beneath_a_header_makes)
{
    bytes header(512, 0);
    header[0] = 0x01;
    header[2] = 0x30;
    const bytes body = pattern(3 * 1024, 11);
    const struct {
        const char *name;
        const char *patch_hex;
        const char *made_for; // "" where the line is absent
    } rows[] = {
        {"records in the body", "50 41 54 43 48 000000 0003 414243 000BFC 0004 5A5A5A5A 454F46",
         ""},
        {"a truncation to the headered size",
         "50 41 54 43 48 000010 0002 4142 454F46 000600",
         "likely a file with a 512-byte copier header (the truncation size is 512 more than a "
         "multiple of 1024)"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(write_whole_file(at("p.ips"), from_hex(row.patch_hex)));
        ASSERT_TRUE(write_whole_file(at("body.bin"), body));
        ASSERT_EQ(0, run({"apply", "-q", "-f", "-o", "body.out", "p.ips", "body.bin"}).exit_code);
        bytes patched_body;
        ASSERT_TRUE(read_whole_file(at("body.out"), &patched_body));
        ASSERT_TRUE(write_whole_file(at("glued.bin"), joined(header, patched_body)));
        const tool_checksums glued = checksums_by_tools(at("glued.bin"));
        ASSERT_TRUE(write_whole_file(at("f.bin"), joined(header, body)));

        info_lines lines = parse(run({"info", "p.ips", "f.bin"}).out);
        EXPECT_EQ("likely", lines.values["copier header"].substr(0, 6));
        EXPECT_EQ(std::to_string(512 + patched_body.size()), lines.values["beneath header size"]);
        EXPECT_EQ(glued.crc32, lines.values["beneath header crc32"]);
        EXPECT_EQ(glued.md5, lines.values["beneath header md5"]);
        EXPECT_EQ(glued.sha1, lines.values["beneath header sha1"]);
        EXPECT_EQ("no", lines.values["beneath header holds patch"]);
        EXPECT_EQ(row.made_for, lines.values["made for"]);

        // The glued file: a header is guessed again only where the size
        // is still a copier's (a truncation to a headered size, applied
        // beneath a header, makes one 512 more).
        lines = parse(run({"info", "p.ips", "glued.bin"}).out);
        const bool again = row.made_for[0] == '\0';
        EXPECT_EQ(again ? "yes (applying changes nothing)" : "",
                  lines.values["beneath header holds patch"]);
        EXPECT_EQ(again, lines.values.count("copier header") == 1);
        if (again) {
            EXPECT_EQ("no", lines.values["already holds patch"]);
        }
    }
}

// info writes nothing: in a folder where nothing can be written, as a user
// without root's way past permission bits, the folder stays as it was.
TEST_F(native_info_test, writes_nothing)
{
    ASSERT_TRUE(write_whole_file(at("p.ips"), from_hex("50 41 54 43 48 000002 0001 78 454F46")));
    ASSERT_TRUE(write_whole_file(at("f.bin"), from_text("ABCDEFGH")));
    const std::vector<std::string> before = list_tree(folder);
    const std::string out_path = make_temp_folder();
    ASSERT_FALSE(out_path.empty());
    ASSERT_EQ(0, chmod(folder.c_str(), 0555));
    run_options as_user;
    as_user.unprivileged = true;
    as_user.stdout_path = path_in(out_path, "stdout.txt");
    const outcome result = run_program(folder, {"info", "-r", "p.ips", "f.bin"}, as_user);
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
    EXPECT_EQ(0, result.exit_code) << result.err;
    EXPECT_EQ(before, list_tree(folder));
    bytes printed;
    ASSERT_TRUE(read_whole_file(as_user.stdout_path, &printed));
    EXPECT_NE(std::string::npos,
              std::string(printed.begin(), printed.end()).find("already holds patch: no\n"));
    remove_temp_folder(out_path);
}

// --expect: every checksum given must be the file's, else nothing is
// written; a checksum of the file without its copier header is named so.
TEST_F(native_info_test, apply_expect_refuses_a_wrong_file_and_takes_a_right_one)
{
    ASSERT_TRUE(write_whole_file(at("p.ips"),
                                 from_hex("50 41 54 43 48 000002 0001 78 000005 0002 7979 454F46")));
    ASSERT_TRUE(write_whole_file(at("game.smc"), from_text("ABCDEFGH")));
    ASSERT_TRUE(write_whole_file(at("headered.smc"),
                                 joined(pattern(512, 5), from_text("ABCDEFGH"))));
    // A header only where the size is a copier's: 512 more than 1 KiB.
    ASSERT_TRUE(write_whole_file(at("image.smc"), pattern(1024, 6)));
    ASSERT_TRUE(write_whole_file(at("copier.smc"), joined(pattern(512, 5), pattern(1024, 6))));
    const tool_checksums sums = checksums_by_tools(at("game.smc"));
    const tool_checksums headered = checksums_by_tools(at("headered.smc"));
    const tool_checksums image = checksums_by_tools(at("image.smc"));
    const tool_checksums copier = checksums_by_tools(at("copier.smc"));
    auto upper = [](std::string text) {
        for (char &c : text)
            c = (char)toupper((unsigned char)c);
        return text;
    };
    auto lower = [](std::string text) {
        for (char &c : text)
            c = (char)tolower((unsigned char)c);
        return text;
    };

    // Accepted: each kind, in either case, and all at once.
    for (const std::vector<std::string> &expects :
         std::vector<std::vector<std::string>>{{"--expect=" + sums.crc32},
                                               {"--expect=" + lower(sums.crc32)},
                                               {"--expect=" + sums.md5},
                                               {"--expect=" + upper(sums.sha1)},
                                               {"--expect=" + sums.sha1, "--expect=" + sums.md5,
                                                "--expect=" + sums.crc32}}) {
        std::vector<std::string> arguments = {"apply", "-q", "-f", "-o", "out.smc"};
        arguments.insert(arguments.end(), expects.begin(), expects.end());
        arguments.insert(arguments.end(), {"p.ips", "game.smc"});
        const outcome result = run(arguments);
        EXPECT_EQ(0, result.exit_code) << expects[0] << result.err;
        bytes out;
        EXPECT_TRUE(read_whole_file(at("out.smc"), &out)) << expects[0];
        EXPECT_EQ(from_text("ABxDEyyH"), out) << expects[0];
        unlink(at("out.smc").c_str());
    }

    // Refused: the first checksum that differs is named; nothing is written.
    const struct {
        std::vector<std::string> expects;
        const char *file;
        std::string err;
    } refusals[] = {
        {{"--expect=00112233"}, "game.smc",
         "tavrix: game.smc: CRC32 is " + sums.crc32 + ", expected 00112233; nothing written\n"},
        {{"--expect=" + sums.crc32, "--expect=" + std::string(32, 'a')}, "game.smc",
         "tavrix: game.smc: MD5 is " + sums.md5 + ", expected " + std::string(32, 'a') +
             "; nothing written\n"},
        {{"--expect=" + upper(std::string(40, 'b'))}, "game.smc",
         "tavrix: game.smc: SHA-1 is " + sums.sha1 + ", expected " + std::string(40, 'b') +
             "; nothing written\n"},
        // 520 bytes: no copier made that size, so no header is guessed and
        // the checksum without the first 512 bytes is not named.
        {{"--expect=" + sums.md5}, "headered.smc",
         "tavrix: headered.smc: MD5 is " + headered.md5 + ", expected " + sums.md5 +
             "; nothing written\n"},
        {{"--expect=" + copier.md5, "--expect=" + image.md5}, "copier.smc",
         "tavrix: copier.smc: MD5 is " + copier.md5 + ", expected " + image.md5 +
             ", which is the MD5 of the file without its first 512 bytes (a copier header); "
             "nothing written\n"},
        {{"--expect=" + lower(image.crc32)}, "copier.smc",
         "tavrix: copier.smc: CRC32 is " + copier.crc32 + ", expected " + image.crc32 +
             ", which is the CRC32 of the file without its first 512 bytes (a copier header); "
             "nothing written\n"},
    };
    const std::vector<std::string> before = list_tree(folder);
    for (const auto &row : refusals) {
        for (bool quiet : {false, true}) {
            std::vector<std::string> arguments = {"apply"};
            if (quiet)
                arguments.push_back("-q");
            arguments.insert(arguments.end(), row.expects.begin(), row.expects.end());
            arguments.insert(arguments.end(), {"p.ips", row.file});
            const outcome result = run(arguments);
            EXPECT_EQ(1, result.exit_code) << row.err;
            EXPECT_EQ("", result.out) << row.err;
            EXPECT_EQ(row.err, result.err);
            EXPECT_EQ(before, list_tree(folder)) << row.err;
        }
    }
}

// The new job's usage errors: two lines on standard error, exit 2.
TEST_F(native_info_test, usage_errors_of_the_info_job)
{
    const struct {
        std::vector<std::string> arguments;
        const char *reason;
    } rows[] = {
        {{"info"}, "missing operand PATCH"},
        {{"info", "p.ips", "f.bin", "g.bin"}, "extra operand 'g.bin'"},
        {{"info", "-o", "x", "p.ips"}, "option -o (--output) does not apply to info"},
        {{"info", "-q", "p.ips"}, "option -q (--quiet) does not apply to info"},
        {{"info", "--expect=00000000", "p.ips"}, "missing operand FILE"},
        {{"info", "-r", "--expect=00000000", "p.ips", "f.bin"},
         "option -r (--records) does not apply to --expect"},
        {{"apply", "--json", "p.ips", "f.bin"}, "option --json is for info only"},
        {{"create", "-r", "a", "b"}, "option -r (--records) is for info only"},
        {{"--apply", "info", "p.ips"}, "apply and info exclude each other"},
        {{"info", "--record", "-x", "p.ips"}, "unknown option '-x'"},
        {{"apply", "--expect=xyz", "p.ips", "f.bin"},
         "--expect=xyz: not a CRC32, MD5 or SHA-1 (8, 32 or 40 hex digits)"},
    };
    for (const auto &row : rows) {
        const outcome result = run(row.arguments);
        EXPECT_EQ(2, result.exit_code) << row.reason;
        EXPECT_EQ("", result.out) << row.reason;
        EXPECT_EQ(std::string("tavrix: ") + row.reason + "\n" + TRY_HELP, result.err);
    }
}

// Names that hold a newline, a tab, an escape character or a backslash are
// escaped in every line that prints them: the line then begins with a
// backslash (info's lines, info --expect's), and the failure lines of info
// and apply --expect carry the same escaped name; a plain name, accented
// letters included, prints as it is.
TEST_F(native_info_test, names_are_escaped_in_every_line_that_prints_them)
{
    const struct {
        std::string name, escaped;
        bool marked;
    } rows[] = {
        {"new\nline.bin", "new\\nline.bin", true},
        {"tab\tx.bin", "tab\\tx.bin", true},
        {"esc\x1b[31m.bin", "esc\\x1b[31m.bin", true},
        {"back\\slash.bin", "back\\\\slash.bin", true},
        {"cr\r.bin", "cr\\r.bin", true},
        {"c1\xc2\x9b.bin", "c1\\xc2\\x9b.bin", true},
        {"bad\xff.bin", "bad\\xff.bin", true},
        {"jeu \xc3\xa9t\xc3\xa9.bin", "jeu \xc3\xa9t\xc3\xa9.bin", false},
    };
    ASSERT_TRUE(write_whole_file(at("p.ips"), from_hex("50 41 54 43 48 000002 0001 78 454F46")));
    const std::string crc = "68DCB61C"; // of ABCDEFGH
    for (const auto &row : rows) {
        SCOPED_TRACE(row.escaped);
        const std::string mark = row.marked ? "\\" : "";
        ASSERT_TRUE(write_whole_file(at(row.name), from_text("ABCDEFGH")));
        outcome result = run({"info", "p.ips", row.name});
        EXPECT_EQ(0, result.exit_code) << result.err;
        EXPECT_NE(std::string::npos, result.out.find("\n" + mark + "file: " + row.escaped + "\n"));
        if (row.marked) {
            EXPECT_EQ(std::string::npos, result.out.find(row.name));
        }

        // The patch's own line, under that name.
        ASSERT_EQ(0, rename(at(row.name).c_str(), at(row.name + ".ips").c_str()));
        ASSERT_TRUE(write_whole_file(at(row.name + ".ips"),
                                     from_hex("50 41 54 43 48 000002 0001 78 454F46")));
        result = run({"info", row.name + ".ips"});
        EXPECT_EQ(0, result.out.find(mark + "patch: " + row.escaped + ".ips\n"));
        unlink(at(row.name + ".ips").c_str());

        // A missing file, in info and apply --expect.
        result = run({"info", "p.ips", row.name});
        EXPECT_EQ("", result.out);
        EXPECT_EQ("tavrix: " + row.escaped + " could not be opened: No such file or directory\n",
                  result.err);
        ASSERT_TRUE(write_whole_file(at(row.name), from_text("ABCDEFGH")));
        result = run({"apply", "-q", "--expect=00000000", "-o", "out.bin", "p.ips", row.name});
        EXPECT_EQ("tavrix: " + row.escaped + ": CRC32 is " + crc +
                      ", expected 00000000; nothing written\n",
                  result.err);
        result = run({"info", "--expect=" + crc, "p.ips", row.name});
        EXPECT_EQ(mark + row.escaped + ": match: yes\n", result.out);
        unlink(at(row.name).c_str());
    }
}

// Nothing goes to standard output unless every input was read whole: a
// FILE that cannot be opened, is no regular file or a folder, with and
// without -r; a FIFO and a device are named as no regular file.
TEST_F(native_info_test, prints_nothing_unless_every_input_was_read)
{
    ASSERT_TRUE(write_whole_file(at("p.ips"), from_hex("50 41 54 43 48 000002 0001 78 454F46")));
    ASSERT_EQ(0, mkfifo(at("fifo").c_str(), 0644));
    ASSERT_EQ(0, mkdir(at("folder").c_str(), 0755));
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } rows[] = {
        {{"info", "p.ips", "none.bin"},
         "tavrix: none.bin could not be opened: No such file or directory\n"},
        {{"info", "-r", "p.ips", "none.bin"},
         "tavrix: none.bin could not be opened: No such file or directory\n"},
        {{"info", "p.ips", "fifo"}, "tavrix: fifo could not be opened: not a regular file\n"},
        {{"info", "-r", "p.ips", "/dev/null"},
         "tavrix: /dev/null could not be opened: not a regular file\n"},
        {{"info", "fifo"}, "tavrix: fifo could not be opened: not a regular file\n"},
        {{"info", "p.ips", "folder"}, "tavrix: folder could not be opened: Is a directory\n"},
        {{"info", "--expect=00000000", "p.ips", "p.ips", "fifo"},
         "tavrix: fifo could not be opened: not a regular file\n"},
        {{"info", "--json", "p.ips", "none.bin"},
         "tavrix: none.bin could not be opened: No such file or directory\n"},
    };
    for (const auto &row : rows) {
        const outcome result = run(row.arguments);
        EXPECT_EQ(1, result.exit_code) << row.err;
        EXPECT_EQ("", result.out) << row.err;
        EXPECT_EQ(row.err, result.err);
    }
    // apply keeps its own words for bytes after the end marker.
    ASSERT_TRUE(write_whole_file(at("j.ips"),
                                 from_hex("50 41 54 43 48 000002 0001 78 454F46 6A756E6B")));
    ASSERT_TRUE(write_whole_file(at("f.bin"), from_text("ABCDEFGH")));
    EXPECT_EQ("tavrix: j.ips: EOF not found.\n",
              run({"apply", "-o", "out.bin", "j.ips", "f.bin"}).err);
}

// A file that ends before the size it was opened with (a file of the
// kernel's, which says 4096 bytes and holds fewer) changed while it was
// read, in info and apply --expect alike.
TEST_F(native_info_test, a_file_cut_short_while_read_changed_while_it_was_read)
{
    std::string cut;
    for (const char *candidate : {"/sys/kernel/mm/transparent_hugepage/enabled",
                                  "/sys/kernel/profiling", "/sys/power/state"}) {
        struct stat info;
        if (cut.empty() && stat(candidate, &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_size == 4096 && access(candidate, R_OK) == 0)
            cut = candidate;
    }
    if (cut.empty())
        GTEST_SKIP() << "no file of the kernel's that says more than it holds";
    ASSERT_TRUE(write_whole_file(at("p.ips"), from_hex("50 41 54 43 48 000002 0001 78 454F46")));
    outcome result = run({"info", "p.ips", cut});
    EXPECT_EQ(1, result.exit_code);
    EXPECT_EQ("", result.out);
    EXPECT_EQ("tavrix: " + cut + " changed while it was read.\n", result.err);
    result = run({"apply", "--expect=00000000", "-o", "out.bin", "p.ips", cut});
    EXPECT_EQ("tavrix: " + cut + " changed while it was read; nothing written\n", result.err);
}

// A file whose modification time changes while it is read, its size the
// same (a program that writes it in place), changed while it was read, in
// both forms of info. The file is touched with a time it never had the
// moment the program has first read from it; where the program was done
// with it before the touch landed (a loaded machine), the run read a file
// that did not change and is tried again, so the outcome is decided by
// what the program printed alone.
TEST_F(native_info_test, a_file_whose_time_changes_while_read_changed_while_it_was_read)
{
    ASSERT_TRUE(write_whole_file(at("p.ips"), from_hex("50 41 54 43 48 000002 0001 78 454F46")));
    // Sparse: 32 blocks to read, none of them on the disk.
    ASSERT_TRUE(make_sparse_file(at("big.bin"), 64u * 1024 * 1024));
    const struct {
        std::vector<std::string> arguments;
        int exit_code;     // of a run that read the file before the touch
        std::string found; // in what that run prints
        std::string changed;
    } rows[] = {
        {{"info", "p.ips", "big.bin"}, 0, "\nfile: big.bin\n",
         "tavrix: big.bin changed while it was read.\n"},
        {{"info", "--expect=00000000", "p.ips", "big.bin"}, 1, "big.bin: match: no\n",
         "tavrix: big.bin changed while it was read.\n"},
        {{"apply", "--expect=00000000", "-o", "out.bin", "p.ips", "big.bin"}, 1,
         ", expected 00000000; nothing written\n",
         "tavrix: big.bin changed while it was read; nothing written\n"},
    };
    time_t seconds = 1000000000;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.arguments[0] + " " + row.arguments[1]);
        bool changed = false;
        for (int attempt = 0; attempt < 20 && !changed; attempt++) {
            bool touched = false;
            const outcome result =
                run_touching_on_first_read(folder, row.arguments, at("big.bin"), seconds++,
                                           &touched);
            ASSERT_TRUE(touched) << result.err;
            changed = result.err == row.changed;
            if (changed) {
                EXPECT_EQ(1, result.exit_code);
                EXPECT_EQ("", result.out);
            } else {
                EXPECT_EQ(row.exit_code, result.exit_code) << result.err;
                EXPECT_NE(std::string::npos, (result.out + result.err).find(row.found))
                    << result.out << result.err;
            }
        }
        EXPECT_TRUE(changed) << "the change was never told";
        EXPECT_EQ(std::vector<std::string>({"big.bin", "p.ips"}), list_tree(folder));
    }
}

// info --expect: one line per FILE, exit 0 only when every FILE has every
// checksum given; "without its header" when the file without its first
// 512 bytes has them; nothing is written.
TEST_F(native_info_test, info_expect_checks_each_file_and_writes_nothing)
{
    ASSERT_TRUE(write_whole_file(at("p.ips"), from_hex("50 41 54 43 48 000002 0001 78 454F46")));
    // An image of 1 KiB, so that with a header in front the file has a
    // copier's size, for which alone the header is guessed.
    const bytes padding = repeated(0, 1016);
    ASSERT_TRUE(write_whole_file(at("game.smc"), joined(from_text("ABCDEFGH"), padding)));
    ASSERT_TRUE(write_whole_file(at("copy.smc"), joined(from_text("ABCDEFGH"), padding)));
    ASSERT_TRUE(write_whole_file(at("other.smc"), joined(from_text("ABCDEFGX"), padding)));
    ASSERT_TRUE(write_whole_file(at("headered.smc"),
                                 joined(pattern(512, 5), joined(from_text("ABCDEFGH"), padding))));
    const tool_checksums sums = checksums_by_tools(at("game.smc"));
    const std::vector<std::string> all = {"--expect=" + sums.crc32, "--expect=" + sums.sha1};
    const struct {
        std::vector<std::string> expects, files;
        int exit_code;
        std::string out;
    } rows[] = {
        {all, {"game.smc"}, 0, "game.smc: match: yes\n"},
        {{"--expect=" + sums.md5}, {"game.smc", "copy.smc"}, 0,
         "game.smc: match: yes\ncopy.smc: match: yes\n"},
        {all, {"other.smc"}, 1, "other.smc: match: no\n"},
        {all, {"headered.smc"}, 1, "headered.smc: match: without its header\n"},
        {all, {"game.smc", "headered.smc", "other.smc"}, 1,
         "game.smc: match: yes\nheadered.smc: match: without its header\nother.smc: match: no\n"},
        // One checksum that only the file has, one that only its header-less form has.
        {{"--expect=" + checksums_by_tools(at("headered.smc")).crc32, "--expect=" + sums.md5},
         {"headered.smc"}, 1, "headered.smc: match: no\n"},
    };
    const std::vector<std::string> before = list_tree(folder);
    for (const auto &row : rows) {
        std::vector<std::string> arguments = {"info"};
        arguments.insert(arguments.end(), row.expects.begin(), row.expects.end());
        arguments.push_back("p.ips");
        arguments.insert(arguments.end(), row.files.begin(), row.files.end());
        const outcome result = run(arguments);
        EXPECT_EQ(row.exit_code, result.exit_code) << row.out;
        EXPECT_EQ(row.out, result.out);
        EXPECT_EQ("", result.err) << row.out;
        EXPECT_EQ(before, list_tree(folder)) << row.out;
    }
}

} // namespace
