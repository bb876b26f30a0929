// The native tavrix program and the files it writes: an output appears whole
// or not at all. Interrupted at any moment, by a signal it handles or by
// SIGKILL, a job leaves under the output's name either the old file or the
// whole new one; a handled signal leaves no temporary file and ends the
// process with 128 + the signal. Inputs that are no regular files are
// refused at once (a FIFO never blocks), output names that hold a device, a
// FIFO or a folder, or a link to one, are never replaced, and a disk that
// fills up leaves the old output as it was.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/operations/operation_files.h"
#include "tests/startup/native_program_path.h"
#include "tests/support/test_files.h"
#include "texts/texts.h"

namespace {

// Starts the program in folder; standard output goes to out_fd (or
// /dev/null when -1), standard error to a file read back by finish().
struct running {
    pid_t pid;
    std::string err_path;
};

running start(const std::string &folder, const std::vector<std::string> &arguments,
              int out_fd = -1)
{
    running child = {-1, path_in(folder, "stderr.txt")};
    const std::string program = program_path();
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    child.pid = fork();
    if (child.pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        int out = out_fd >= 0 ? out_fd : open("/dev/null", O_WRONLY);
        int err = open(child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

// Waits for the child, at most seconds; a child still running then is
// killed and reported as status -1.
int wait_for(const running &child, int seconds)
{
    int status = 0;
    for (int waited = 0; waited < seconds * 100; waited++) {
        if (waitpid(child.pid, &status, WNOHANG) == child.pid)
            return status;
        usleep(10000);
    }
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
    return -1;
}

std::string error_text(const running &child)
{
    bytes content;
    read_whole_file(child.err_path, &content);
    unlink(child.err_path.c_str());
    return std::string(content.begin(), content.end());
}

// The exit code of a run that ended normally, within 20 seconds; -1 else.
int run_to_end(const std::string &folder, const std::vector<std::string> &arguments,
               std::string *err, int out_fd = -1)
{
    const running child = start(folder, arguments, out_fd);
    const int status = wait_for(child, 20);
    *err = error_text(child);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The native failure line: "tavrix: ", the file when the sentence names
// none, the sentence, and the system's reason in place of its period.
std::string said(enum text_role role, const std::string &path = std::string(),
                 const std::string &subject = std::string(), int reason = 0)
{
    char text[1024];
    format_text(text, sizeof text, text_of(role), path.c_str());
    std::string line = "tavrix: " + (subject.empty() ? "" : subject + ": ") + text;
    if (reason != 0)
        line = line.substr(0, line.size() - 1) + ": " + strerror(reason);
    return line + "\n";
}

long now_ms()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// The names in folder that a job writes beside its output.
std::vector<std::string> temporary_files(const std::string &folder)
{
    std::vector<std::string> found;
    for (const std::string &name : list_tree(folder)) {
        const size_t slash = name.rfind('/');
        if (name.compare(slash == std::string::npos ? 0 : slash + 1, 8, ".tavrix-") == 0)
            found.push_back(name);
    }
    return found;
}

class native_outputs_test : public ::testing::Test {
protected:
    std::string folder;
    std::string mounted; // a file system the test mounted, unmounted however it ends

    void SetUp() override
    {
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
    }

    void TearDown() override
    {
        if (!mounted.empty())
            umount(mounted.c_str());
        remove_temp_folder(folder);
    }

    std::string at(const std::string &name) const { return path_in(folder, name); }

    bytes content_of(const std::string &name) const
    {
        bytes content;
        if (!read_whole_file(at(name), &content))
            content.clear();
        return content;
    }
};

// A create and an apply that each take a good part of a second, over old
// outputs: the create turns 16 MiB into a copy with every fourth byte
// changed (a patch of some 24 MiB), the apply writes that patch into a copy
// of 48 MiB. Each is killed at a series of moments, in parts of the time a
// whole run takes, from before the program has started to after it has
// ended; every time the output's name holds the old file or the whole new
// one, byte for byte.
TEST_F(native_outputs_test, an_interrupted_job_leaves_the_old_output_or_the_whole_new_one)
{
    const size_t SIZE = 16u << 20;
    bytes unmodified = pattern(SIZE, 1);
    bytes modified = unmodified;
    for (size_t i = 0; i < SIZE; i += 4)
        modified[i] ^= 0x5A;
    bytes target = joined(unmodified, pattern(32u << 20, 2));
    ASSERT_TRUE(write_whole_file(at("orig.bin"), unmodified));
    ASSERT_TRUE(write_whole_file(at("game.bin"), modified));
    ASSERT_TRUE(write_whole_file(at("target.bin"), target));
    const bytes old_output = from_text("old output");

    // The whole new outputs, from runs left alone.
    std::string err;
    const long create_started = now_ms();
    ASSERT_EQ(0, run_to_end(folder, {"-q", "create", "orig.bin", "game.bin"}, &err)) << err;
    const long create_took = now_ms() - create_started;
    const bytes patch = content_of("game.ips");
    ASSERT_GT(patch.size(), 20u << 20);
    ASSERT_TRUE(write_whole_file(at("fix.ips"), patch));
    const long apply_started = now_ms();
    ASSERT_EQ(0, run_to_end(folder, {"-q", "apply", "-o", "out.bin", "fix.ips", "target.bin"}, &err))
        << err;
    const long apply_took = now_ms() - apply_started;
    const bytes patched = content_of("out.bin");
    ASSERT_EQ(target.size(), patched.size());
    ASSERT_TRUE(std::equal(modified.begin(), modified.end(), patched.begin()));

    const struct {
        const char *job;
        std::vector<std::string> arguments;
        const char *output;
        const bytes *whole;
        long took_ms; // a whole run
    } jobs[] = {
        {"create", {"-q", "create", "-o", "new.ips", "orig.bin", "game.bin"}, "new.ips", &patch,
         create_took},
        {"apply", {"-q", "apply", "-o", "out.bin", "fix.ips", "target.bin"}, "out.bin", &patched,
         apply_took},
    };
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGKILL};
    // Moments, in percent of a whole run.
    const int moments[] = {0, 2, 5, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 120, 300};
    int interrupted = 0;
    int finished = 0;
    for (const auto &job : jobs) {
        for (int signal_number : signals) {
            for (int moment : moments) {
                const long delay = job.took_ms * moment / 100;
                ASSERT_TRUE(write_whole_file(at(job.output), old_output));
                const std::string label = std::string(job.job) + " signal " +
                                          std::to_string(signal_number) + " after " +
                                          std::to_string(delay) + " ms";
                const running child = start(folder, job.arguments);
                usleep((useconds_t)(delay * 1000));
                kill(child.pid, signal_number);
                const int status = wait_for(child, 20);
                error_text(child);
                ASSERT_NE(-1, status) << label;

                const bytes left = content_of(job.output);
                EXPECT_TRUE(left == old_output || left == *job.whole)
                    << label << ": " << left.size() << " bytes under the output's name";
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                    finished++;
                    EXPECT_TRUE(left == *job.whole) << label;
                } else {
                    interrupted++;
                    // Killed before the handler was installed, by the
                    // handler, or by SIGKILL.
                    if (WIFEXITED(status)) {
                        EXPECT_EQ(128 + signal_number, WEXITSTATUS(status)) << label;
                    } else {
                        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
                            << label;
                    }
                }
                if (signal_number != SIGKILL) {
                    EXPECT_EQ(std::vector<std::string>(), temporary_files(folder)) << label;
                }
                for (const std::string &name : temporary_files(folder))
                    unlink(at(name).c_str());
            }
        }
    }
    // The moments must have caught jobs at work as well as finished ones.
    EXPECT_GT(interrupted, 8);
    EXPECT_GT(finished, 0);
}

// A handled signal that arrives while the job writes: the temporary file
// goes, the old output stays, and the status is 128 + the signal. The
// program is stopped (SIGSTOP) once its temporary file exists, so the
// signal is sure to find the job at work.
TEST_F(native_outputs_test, a_handled_signal_removes_the_temporary_file_and_ends_with_128_plus_it)
{
    const size_t SIZE = 16u << 20;
    bytes unmodified = pattern(SIZE, 3);
    bytes modified = unmodified;
    for (size_t i = 0; i < SIZE; i += 2)
        modified[i] ^= 0x33;
    ASSERT_TRUE(write_whole_file(at("orig.bin"), unmodified));
    ASSERT_TRUE(write_whole_file(at("game.bin"), modified));
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        ASSERT_TRUE(write_whole_file(at("game.ips"), from_text("old patch")));
        const running child = start(folder, {"-q", "-f", "create", "orig.bin", "game.bin"});
        int seen = 0;
        for (int tries = 0; tries < 2000 && !seen; tries++) {
            seen = !temporary_files(folder).empty();
            if (!seen)
                usleep(500);
        }
        kill(child.pid, SIGSTOP);
        const int at_work = !temporary_files(folder).empty();
        kill(child.pid, signal_number);
        kill(child.pid, SIGCONT);
        const int status = wait_for(child, 20);
        error_text(child);

        ASSERT_TRUE(seen) << signal_number;
        if (at_work) {
            EXPECT_TRUE(WIFEXITED(status)) << signal_number;
            EXPECT_EQ(128 + signal_number, WEXITSTATUS(status)) << signal_number;
            EXPECT_EQ(to_hex(from_text("old patch")), to_hex(content_of("game.ips")));
        }
        EXPECT_EQ(std::vector<std::string>(), temporary_files(folder)) << signal_number;
    }
}

// Inputs that are not regular files are refused at once with the text a
// folder there gets; a FIFO must not hold the run (it has no writer).
// Output names that hold something other than a regular file, or a link
// to one, are refused and stay what they were: the system's /dev/stdout
// and /dev/null are reached through links in the test's folder.
TEST_F(native_outputs_test, files_that_are_not_regular_files_are_refused_and_left_alone)
{
    ASSERT_TRUE(write_whole_file(at("fix.ips"), from_hex("50 41 54 43 48 000002 0001 78 454F46")));
    ASSERT_TRUE(write_whole_file(at("game.smc"), from_text("ABCDEFGH")));
    ASSERT_TRUE(write_whole_file(at("orig.smc"), from_text("ABCDEFGH")));
    ASSERT_EQ(0, mkfifo(at("fifo").c_str(), 0644));
    ASSERT_TRUE(make_folder(at("folder.smc")));
    ASSERT_EQ(0, symlink("/dev/stdout", at("stdout.smc").c_str()));
    ASSERT_EQ(0, symlink("/dev/null", at("null.smc").c_str()));
    ASSERT_EQ(0, symlink("folder.smc", at("folder-link.smc").c_str()));
    const int can_make_devices = mknod(at("device.smc").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } rows[] = {
        {{"apply", "-o", "out.smc", "fifo", "game.smc"}, said(TEXT_OPERATION_NOT_AN_IPS_FILE, "fifo")},
        {{"apply", "-o", "out.smc", "fix.ips", "fifo"}, said(TEXT_FILE_COULD_NOT_BE_COPIED, "", "fifo")},
        {{"apply", "-o", "out.smc", "fix.ips", "/dev/zero"},
         said(TEXT_FILE_COULD_NOT_BE_COPIED, "", "/dev/zero")},
        {{"create", "-o", "out.ips", "fifo", "game.smc"}, said(TEXT_COULD_NOT_BE_OPENED, "fifo")},
        {{"create", "-o", "out.ips", "orig.smc", "fifo"}, said(TEXT_COULD_NOT_BE_OPENED, "fifo")},
        {{"create", "-o", "out.ips", "/dev/zero", "game.smc"},
         said(TEXT_COULD_NOT_BE_OPENED, "/dev/zero")},
        {{"apply", "-o", "fifo", "fix.ips", "game.smc"},
         said(TEXT_FILE_COULD_NOT_BE_COPIED, "", "fifo", EEXIST)},
        {{"create", "-o", "fifo", "orig.smc", "game.smc"},
         said(TEXT_COULD_NOT_CREATE_NEW_FILE, "", "fifo", EEXIST)},
        {{"apply", "-o", "folder.smc", "fix.ips", "game.smc"},
         said(TEXT_FILE_COULD_NOT_BE_COPIED, "", "folder.smc", EISDIR)},
        {{"apply", "-o", "folder-link.smc", "fix.ips", "game.smc"},
         said(TEXT_FILE_COULD_NOT_BE_COPIED, "", "folder-link.smc", EISDIR)},
        {{"apply", "-o", "stdout.smc", "fix.ips", "game.smc"},
         said(TEXT_FILE_COULD_NOT_BE_COPIED, "", "stdout.smc", EEXIST)},
        {{"create", "-o", "stdout.smc", "orig.smc", "game.smc"},
         said(TEXT_COULD_NOT_CREATE_NEW_FILE, "", "stdout.smc", EEXIST)},
        {{"apply", "-o", "null.smc", "fix.ips", "game.smc"},
         said(TEXT_FILE_COULD_NOT_BE_COPIED, "", "null.smc", EEXIST)},
        {{"apply", "-o", "device.smc", "fix.ips", "game.smc"},
         said(TEXT_FILE_COULD_NOT_BE_COPIED, "", "device.smc", EEXIST)},
    };
    struct stat null_before;
    ASSERT_EQ(0, stat("/dev/null", &null_before));
    for (const auto &row : rows) {
        std::string shown;
        for (const std::string &argument : row.arguments)
            shown += "[" + argument + "]";
        if (!can_make_devices && row.arguments[2] == "device.smc")
            continue;
        const std::vector<std::string> before = list_tree(folder);
        // Standard output is a pipe that nobody reads, so /dev/stdout is
        // no regular file.
        int out[2];
        ASSERT_EQ(0, pipe(out));
        std::string err;
        const time_t started = time(nullptr);
        EXPECT_EQ(1, run_to_end(folder, row.arguments, &err, out[1])) << shown;
        close(out[0]);
        close(out[1]);
        EXPECT_LE(time(nullptr) - started, 5) << shown;
        EXPECT_EQ(row.err, err) << shown;
        EXPECT_EQ(before, list_tree(folder)) << shown;
    }
    struct stat info;
    ASSERT_EQ(0, lstat(at("fifo").c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(0, lstat(at("folder.smc").c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    for (const char *link : {"stdout.smc", "null.smc", "folder-link.smc"}) {
        ASSERT_EQ(0, lstat(at(link).c_str(), &info)) << link;
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
    }
    if (can_make_devices) {
        ASSERT_EQ(0, lstat(at("device.smc").c_str(), &info));
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
    ASSERT_EQ(0, lstat("/dev/null", &info));
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(null_before.st_rdev, info.st_rdev);
}

// A small file system of its own (root only: a tmpfs of 1 MiB) that fills
// up while the job writes: the run fails with the engine's text, the old
// output and a second hard link to it keep their bytes and mode, and no
// temporary file is left.
TEST_F(native_outputs_test, a_full_disk_leaves_the_old_output_as_it_was)
{
    const std::string disk = at("disk");
    ASSERT_TRUE(make_folder(disk));
    if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    mounted = disk;
    // Create: every byte differs, so the patch is larger than the disk.
    const size_t SIZE = 1536u << 10;
    ASSERT_TRUE(write_whole_file(at("orig.bin"), pattern(SIZE, 5)));
    ASSERT_TRUE(write_whole_file(at("game.bin"), pattern(SIZE, 6)));
    // Apply: 32 run-length records of 0xFFFF bytes grow a small copy to
    // 2 MiB.
    bytes grow = from_text("PATCH");
    for (uint32_t i = 0; i < 32; i++) {
        const uint32_t offset = i * 0xFFFF;
        const uint8_t record[] = {(uint8_t)(offset >> 16), (uint8_t)(offset >> 8), (uint8_t)offset,
                                  0, 0, 0xFF, 0xFF, 0x5A};
        grow.insert(grow.end(), record, record + sizeof record);
    }
    grow = joined(grow, from_text("EOF"));
    ASSERT_TRUE(write_whole_file(path_in(disk, "fix.ips"), grow));
    ASSERT_TRUE(write_whole_file(at("small.bin"), from_text("ABCDEFGH")));

    const struct {
        const char *job;
        std::vector<std::string> arguments;
        const char *output;
        std::string err;
    } rows[] = {
        {"create", {"create", "-o", "game.ips", "../orig.bin", "../game.bin"}, "game.ips",
         said(TEXT_ERROR_DURING_CREATION, "", "game.ips", ENOSPC)},
        {"apply", {"apply", "-f", "fix.ips", "../small.bin"}, "fix.bin",
         said(TEXT_FILE_WRITING_FAILED, "", "fix.bin", ENOSPC)},
    };
    for (const auto &row : rows) {
        const std::string output = path_in(disk, row.output);
        ASSERT_TRUE(write_whole_file(output, from_text("old output")));
        ASSERT_EQ(0, chmod(output.c_str(), 0640));
        ASSERT_TRUE(make_hard_link(output, path_in(disk, "link")));
        const std::vector<std::string> before = list_tree(disk);
        std::string err;
        EXPECT_EQ(1, run_to_end(disk, row.arguments, &err)) << row.job;
        EXPECT_EQ(row.err, err) << row.job;
        EXPECT_EQ(before, list_tree(disk)) << row.job;
        bytes content;
        EXPECT_TRUE(read_whole_file(output, &content));
        EXPECT_EQ(to_hex(from_text("old output")), to_hex(content)) << row.job;
        EXPECT_TRUE(read_whole_file(path_in(disk, "link"), &content));
        EXPECT_EQ(to_hex(from_text("old output")), to_hex(content)) << row.job;
        struct stat info;
        ASSERT_EQ(0, stat(output.c_str(), &info));
        EXPECT_EQ(0640u, info.st_mode & 07777) << row.job;
        EXPECT_EQ(2u, info.st_nlink) << row.job;
        unlink(path_in(disk, "link").c_str());
        unlink(output.c_str());
    }
}

} // namespace
