// The native tavrix program and the files it writes: an output appears whole
// or not at all. Interrupted at any moment, by a signal it handles or by
// SIGKILL, a job leaves under the output's name either the old file or the
// whole new one; a handled signal leaves no temporary file and ends the
// process with 128 + the signal. Inputs that are no regular files are
// refused at once (a FIFO never blocks), output names that hold a device, a
// FIFO or a folder, or a link to one, are never replaced, and a disk that
// fills up leaves the old output as it was.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/operations/operation_files.h"
#include "tests/native/native_program_path.h"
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
              int out_fd = -1, const std::function<void()> &before_exec = nullptr)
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
        if (before_exec)
            before_exec();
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
               std::string *err, int out_fd = -1,
               const std::function<void()> &before_exec = nullptr)
{
    const running child = start(folder, arguments, out_fd, before_exec);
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

// The line that refuses an output name of the system's.
std::string system_name(const std::string &path)
{
    return "tavrix: " + path + ": a name of the system's (it leads below /dev or /proc); never "
                               "replaced\n";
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

// What a file holds, for a failure message: its size and first bytes.
std::string described(const std::string &path)
{
    bytes content;
    if (!read_whole_file(path, &content))
        return "no file";
    const size_t shown = content.size() < 16 ? content.size() : 16;
    return std::to_string(content.size()) + " bytes, first bytes " +
           to_hex(bytes(content.begin(), content.begin() + (long)shown));
}

// The inode a name holds, 0 when it holds none.
ino_t inode_of(const std::string &path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// One interrupted or finished run of a job, judged from the files once the
// process is gone. The old output has a second name, a hard link, so that
// a job that wrote the old file in place is seen even when it wrote it
// whole; the temporary file seen while the job was held still is known by
// its inode, which tells, once the job has ended, whether it took the
// output's name. Whether the job was at work when the signal came is never
// guessed from the moment: a rename in progress in the kernel still shows
// the temporary file, and the signal then finds the new file in place.
struct interrupted_run {
    std::string folder;
    std::string output;
    const bytes *whole;
    bytes old_output;

    std::string at(const std::string &name) const { return path_in(folder, name); }
    std::string old_link() const { return at("old-output-link"); }

    // A fresh old output under the name, with its second name.
    void put_old_output() const
    {
        unlink(at(output).c_str());
        unlink(old_link().c_str());
        ASSERT_TRUE(write_whole_file(at(output), old_output));
        ASSERT_EQ(0, link(at(output).c_str(), old_link().c_str()));
    }

    // The temporary files beside the output, with their sizes.
    std::string temporaries() const
    {
        std::string listed;
        for (const std::string &name : temporary_files(folder)) {
            uint64_t size = 0;
            file_size_of(at(name), &size);
            listed += name + " (" + std::to_string(size) + " bytes) ";
        }
        return listed.empty() ? "none" : listed;
    }

    // 1 when the job was caught at work: a temporary file was seen and the
    // name still holds the old file once the job has ended.
    int judge(const std::string &label, int status, int signal_number, ino_t temporary) const
    {
        const ino_t old_inode = inode_of(old_link());
        const ino_t held = inode_of(at(output));
        bytes left;
        const int readable = read_whole_file(at(output), &left);
        const std::string holds = "the output's name holds " + described(at(output)) +
                                  " (the whole new one has " + std::to_string(whole->size()) +
                                  " bytes); temporary files: " + temporaries();
        bytes kept;
        EXPECT_TRUE(read_whole_file(old_link(), &kept) && kept == old_output)
            << label << ": the old output was written in place; it holds "
            << described(old_link());
        EXPECT_TRUE(readable && (left == old_output || left == *whole))
            << label << ": neither the old file nor the whole new one: " << holds;
        if (held == old_inode) {
            EXPECT_TRUE(left == old_output) << label << ": the old file under the name; " << holds;
        } else {
            EXPECT_TRUE(left == *whole) << label << ": a new file under the name; " << holds;
        }
        if (temporary != 0 && held == temporary) {
            EXPECT_TRUE(left == *whole) << label << ": the temporary file took the name; "
                                        << holds;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            EXPECT_TRUE(left == *whole) << label << ": the job succeeded; " << holds;
        } else {
            // Killed before the handler was installed, by the handler,
            // which ends by the signal itself, or by SIGKILL: the shell
            // sees the signal in every case.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
                << label << ": status " << status;
        }
        if (signal_number != SIGKILL) {
            EXPECT_EQ(std::vector<std::string>(), temporary_files(folder)) << label;
        }
        for (const std::string &name : temporary_files(folder))
            unlink(at(name).c_str());
        return temporary != 0 && held == old_inode;
    }
};

// Before the program starts: the signals the test sends take their default
// action, as for a program started from a terminal. A test run in the
// background or under nohup inherits SIGINT or SIGHUP ignored, and the
// program keeps a signal ignored at its start.
void default_signals()
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        signal(signal_number, SIG_DFL);
}

// The inode of the new file the job writes, while the job is held still: a
// regular file it holds open for writing that has no name (an unnamed
// temporary file) or a hidden temporary name beside the output; 0 when it
// holds none (not yet, or no longer). Files with other names that it holds
// open for writing (the standard error file the test gave it, an old output
// it looks at) are not its new file.
ino_t temporary_inode(pid_t pid)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    ino_t found = 0;
    DIR *dir = opendir(fds.c_str());
    for (struct dirent *entry = dir != nullptr ? readdir(dir) : nullptr; entry != nullptr;
         entry = readdir(dir)) {
        const std::string fd_path = fds + "/" + entry->d_name;
        char target[PATH_MAX + 1];
        const ssize_t length = readlink(fd_path.c_str(), target, PATH_MAX);
        struct stat status;
        bytes info;
        if (atoi(entry->d_name) <= 2 || length <= 0 || stat(fd_path.c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode) ||
            !read_whole_file("/proc/" + std::to_string(pid) + "/fdinfo/" + entry->d_name, &info))
            continue;
        target[length] = '\0';
        const char *slash = strrchr(target, '/');
        const int hidden = strncmp(slash != nullptr ? slash + 1 : target, ".tavrix-", 8) == 0;
        const std::string text(info.begin(), info.end());
        const size_t flags = text.find("flags:");
        if ((status.st_nlink == 0 || hidden) && flags != std::string::npos &&
            (strtol(text.c_str() + flags + 6, nullptr, 8) & O_ACCMODE) != O_RDONLY)
            found = status.st_ino;
    }
    if (dir != nullptr)
        closedir(dir);
    return found;
}

// Starts the job and holds it still once it writes its new file: the job
// is then at work, unless it ran whole before the test could look.
running start_and_catch_writing(const std::string &folder,
                                const std::vector<std::string> &arguments)
{
    const running child = start(folder, arguments, -1, default_signals);
    for (int tries = 0; tries < 20000 && temporary_inode(child.pid) == 0; tries++)
        usleep(100);
    kill(child.pid, SIGSTOP);
    return child;
}

// Signals the job held still, lets it go on, and waits for its end.
int signal_and_wait(const running &child, int signal_number)
{
    kill(child.pid, signal_number);
    kill(child.pid, SIGCONT);
    const int status = wait_for(child, 60);
    error_text(child);
    return status;
}

// A create and an apply that each take a good part of a second, over old
// outputs: the create turns 16 MiB into a copy with every fourth byte
// changed (a patch of some 24 MiB), the apply writes that patch into a copy
// of 48 MiB. Each is signalled at a series of moments, in parts of the time
// a whole run takes, from before the program has started to after it has
// ended; then, for each signal, once its temporary file has appeared (at
// work) and once the new file has taken the output's name. Every time the
// output's name holds the old file or the whole new one, byte for byte, and
// the old file was never written; the moments only spread the signals, the
// verdict comes from the files.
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
    // Tries to catch a job at work: one nearly always does, the rest stand
    // for a machine so busy that the job ran whole before the test looked.
    const int TRIES = 5;
    for (const auto &job : jobs) {
        const interrupted_run run = {folder, job.output, job.whole, old_output};
        for (int signal_number : signals) {
            const std::string name =
                std::string(job.job) + " signal " + std::to_string(signal_number);
            for (int moment : moments) {
                const long delay = job.took_ms * moment / 100;
                run.put_old_output();
                const running child = start(folder, job.arguments, -1, default_signals);
                usleep((useconds_t)(delay * 1000));
                kill(child.pid, SIGSTOP);
                const ino_t temporary = temporary_inode(child.pid);
                const int status = signal_and_wait(child, signal_number);
                ASSERT_NE(-1, status) << name;
                run.judge(name + " after " + std::to_string(delay) + " ms", status,
                          signal_number, temporary);
            }

            int caught = 0;
            for (int tries = 0; tries < TRIES && !caught; tries++) {
                run.put_old_output();
                const running child = start_and_catch_writing(folder, job.arguments);
                const ino_t temporary = temporary_inode(child.pid);
                const int status = signal_and_wait(child, signal_number);
                ASSERT_NE(-1, status) << name;
                caught = run.judge(name + " at work", status, signal_number, temporary);
            }
            EXPECT_TRUE(caught) << name << ": never caught at work in " << TRIES << " tries";

            // Held still once the new file has the output's name: it stays.
            run.put_old_output();
            const ino_t old_inode = inode_of(at(job.output));
            const running child = start(folder, job.arguments, -1, default_signals);
            int status = 0;
            int ended = 0;
            while (!ended && inode_of(at(job.output)) == old_inode) {
                ended = waitpid(child.pid, &status, WNOHANG) == child.pid;
                if (!ended)
                    usleep(100);
            }
            if (!ended) {
                kill(child.pid, SIGSTOP);
                status = signal_and_wait(child, signal_number);
                ASSERT_NE(-1, status) << name;
            }
            run.judge(name + " once the new file had the name", status, signal_number, 0);
        }
    }
}

// Starts the job in folder and holds it still (SIGSTOP) once it writes its
// new file (temporary_inode: named or not): the job is then surely at work.
// 0 in *at_work when it was done before the test could stop it.
running start_and_catch_at_work(const std::string &folder,
                                const std::vector<std::string> &arguments, int *at_work,
                                const std::function<void()> &before_exec = nullptr)
{
    const running child = start(folder, arguments, -1, before_exec);
    int seen = 0;
    for (int tries = 0; tries < 20000 && !seen; tries++) {
        seen = temporary_inode(child.pid) != 0;
        if (!seen)
            usleep(100);
    }
    kill(child.pid, SIGSTOP);
    *at_work = seen && temporary_inode(child.pid) != 0;
    return child;
}

// A create of 16 MiB files that differ in every other byte: a job that
// takes a good part of a second.
void make_slow_create(const std::string &folder)
{
    const size_t SIZE = 16u << 20;
    bytes unmodified = pattern(SIZE, 3);
    bytes modified = unmodified;
    for (size_t i = 0; i < SIZE; i += 2)
        modified[i] ^= 0x33;
    ASSERT_TRUE(write_whole_file(path_in(folder, "orig.bin"), unmodified));
    ASSERT_TRUE(write_whole_file(path_in(folder, "game.bin"), modified));
}

// A handled signal that arrives while the job writes: the temporary file
// goes, the old output stays, and the process dies by the signal itself,
// as a shell must see it. Every signal that ends a job by default is
// handled, but one ignored when the program started (nohup) stays ignored
// and the job completes.
TEST_F(native_outputs_test, a_handled_signal_removes_the_temporary_file_and_kills_by_the_signal)
{
    make_slow_create(folder);
    const struct {
        int signal_number;
        int ignored_at_start;
    } rows[] = {
        {SIGINT, 0},  {SIGTERM, 0}, {SIGHUP, 0},  {SIGQUIT, 0}, {SIGPIPE, 0}, {SIGALRM, 0},
        {SIGUSR1, 0}, {SIGUSR2, 0}, {SIGXCPU, 0}, {SIGXFSZ, 0}, {SIGHUP, 1},  {SIGINT, 1},
    };
    for (const auto &row : rows) {
        const std::string label = std::string(strsignal(row.signal_number)) +
                                  (row.ignored_at_start ? " ignored at start" : "");
        int status = -1;
        int at_work = 0;
        for (int attempt = 0; attempt < 5 && !at_work; attempt++) {
            ASSERT_TRUE(write_whole_file(at("game.ips"), from_text("old patch")));
            const running child = start_and_catch_at_work(
                folder, {"-q", "-f", "create", "orig.bin", "game.bin"}, &at_work, [&] {
                    if (row.ignored_at_start)
                        signal(row.signal_number, SIG_IGN);
                });
            kill(child.pid, row.signal_number);
            kill(child.pid, SIGCONT);
            status = wait_for(child, 20);
            error_text(child);
        }
        ASSERT_TRUE(at_work) << label;
        if (row.ignored_at_start) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label;
            EXPECT_LT(20u << 20, content_of("game.ips").size()) << label;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal_number)
                << label << ": status " << status;
            EXPECT_EQ(to_hex(from_text("old patch")), to_hex(content_of("game.ips"))) << label;
        }
        EXPECT_EQ(std::vector<std::string>(), temporary_files(folder)) << label;
    }
}

// Ctrl-C in a shell loop: the terminal sends SIGINT to the whole
// foreground group, and bash goes on with its loop unless the job it
// waited for died by the signal. The loop must stop at the first job.
TEST_F(native_outputs_test, ctrl_c_in_a_shell_loop_stops_the_loop)
{
    make_slow_create(folder);
    const std::string program = program_path();
    const std::string log = at("loop.log");
    const std::string script = "for i in 1 2 3; do \"" + program +
                               "\" -q -f create orig.bin game.bin; echo \"$i\" >> \"" + log +
                               "\"; done";
    int at_work = 0;
    std::string left_in_log;
    for (int attempt = 0; attempt < 5 && !at_work; attempt++) {
        unlink(log.c_str());
        const pid_t shell = fork();
        if (shell == 0) {
            setpgid(0, 0);
            if (chdir(folder.c_str()) != 0)
                _exit(126);
            execl("/bin/bash", "bash", "-c", script.c_str(), (char *)nullptr);
            _exit(127);
        }
        setpgid(shell, shell);
        // The job is the shell's child; at work once it writes its new file.
        const std::string children =
            "/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children";
        for (int tries = 0; tries < 20000 && !at_work; tries++) {
            bytes child;
            read_whole_file(children, &child);
            const pid_t job = (pid_t)atoi(std::string(child.begin(), child.end()).c_str());
            at_work = job > 0 && temporary_inode(job) != 0;
            if (!at_work)
                usleep(100);
        }
        kill(-shell, SIGINT);
        int status = 0;
        waitpid(shell, &status, 0);
        bytes content;
        read_whole_file(log, &content);
        left_in_log = std::string(content.begin(), content.end());
        if (at_work) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        }
    }
    ASSERT_TRUE(at_work);
    EXPECT_EQ("", left_in_log);
    EXPECT_EQ(std::vector<std::string>(), temporary_files(folder));
}

// 1 when the process has a view of a file whose path ends in name mapped.
int has_mapped(pid_t pid, const std::string &name)
{
    bytes maps;
    if (!read_whole_file("/proc/" + std::to_string(pid) + "/maps", &maps))
        return 0;
    const std::string text(maps.begin(), maps.end());
    return text.find("/" + name + "\n") != std::string::npos;
}

// An input cut short while it is mapped (another program ignores the
// advisory lock and truncates it) makes its next read fault: the job ends
// with status 1 and a line that says why, its temporary file goes, and the
// old output stays. The input is cut while the job is held still with a
// view of it mapped; a job that had read it all by then (status 0) is
// tried again.
TEST_F(native_outputs_test, an_input_cut_short_while_it_is_read_ends_the_job_cleanly)
{
    int mapped = 0;
    int status = 0;
    std::string err;
    for (int attempt = 0; attempt < 5 && status == 0; attempt++) {
        make_slow_create(folder);
        ASSERT_TRUE(write_whole_file(at("game.ips"), from_text("old patch")));
        const running child = start(folder, {"-q", "-f", "create", "orig.bin", "game.bin"});
        mapped = 0;
        for (int tries = 0; tries < 200000 && !mapped; tries++)
            mapped = has_mapped(child.pid, "game.bin");
        kill(child.pid, SIGSTOP);
        ASSERT_EQ(0, truncate(at("game.bin").c_str(), 0));
        kill(child.pid, SIGCONT);
        status = wait_for(child, 20);
        err = error_text(child);
    }
    ASSERT_TRUE(mapped);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ("tavrix: an input file changed while it was read (it was cut short); nothing "
              "replaced\n",
              err);
    EXPECT_EQ(to_hex(from_text("old patch")), to_hex(content_of("game.ips")));
    EXPECT_EQ(std::vector<std::string>(), temporary_files(folder));
}

// A name that was free when the job looked (the derived name, or any with
// -n) is not taken from a file that appeared there while the job ran: the
// job fails with the line that says so and leaves the newcomer alone. With
// -f the user consented to replacing it.
TEST_F(native_outputs_test, a_file_that_appears_under_a_free_name_is_left_alone)
{
    make_slow_create(folder);
    const struct {
        std::vector<std::string> arguments;
        const char *output;
        int replaced;
    } rows[] = {
        {{"-q", "create", "orig.bin", "game.bin"}, "game.ips", 0},
        {{"-q", "-n", "create", "-o", "out.ips", "orig.bin", "game.bin"}, "out.ips", 0},
        {{"-q", "-f", "create", "orig.bin", "game.bin"}, "game.ips", 1},
        {{"-q", "create", "-o", "out.ips", "orig.bin", "game.bin"}, "out.ips", 1},
    };
    for (const auto &row : rows) {
        const std::string label = row.arguments[1] + " " + row.output;
        int at_work = 0;
        int status = -1;
        std::string err;
        for (int attempt = 0; attempt < 5 && !at_work; attempt++) {
            unlink(at(row.output).c_str());
            const running child = start_and_catch_at_work(folder, row.arguments, &at_work);
            ASSERT_TRUE(write_whole_file(at(row.output), from_text("newcomer")));
            kill(child.pid, SIGCONT);
            status = wait_for(child, 20);
            err = error_text(child);
        }
        ASSERT_TRUE(at_work) << label;
        ASSERT_TRUE(WIFEXITED(status)) << label;
        if (row.replaced) {
            EXPECT_EQ(0, WEXITSTATUS(status)) << label << err;
            EXPECT_LT(20u << 20, content_of(row.output).size()) << label;
        } else {
            EXPECT_EQ(1, WEXITSTATUS(status)) << label;
            EXPECT_EQ("tavrix: " + std::string(row.output) +
                          ": appeared while the job ran; nothing replaced\n",
                      err)
                << label;
            EXPECT_EQ(to_hex(from_text("newcomer")), to_hex(content_of(row.output))) << label;
        }
        EXPECT_EQ(std::vector<std::string>(), temporary_files(folder)) << label;
        unlink(at(row.output).c_str());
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
        // Links that lead below /dev are the system's names.
        {{"apply", "-o", "stdout.smc", "fix.ips", "game.smc"}, system_name("stdout.smc")},
        {{"create", "-o", "stdout.smc", "orig.smc", "game.smc"}, system_name("stdout.smc")},
        {{"apply", "-o", "null.smc", "fix.ips", "game.smc"}, system_name("null.smc")},
        // The output that cannot be begun does not hide an input's reason.
        {{"create", "-o", "fifo", "folder.smc", "game.smc"},
         said(TEXT_COULD_NOT_BE_OPENED, "folder.smc", "", EISDIR)},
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

// Names the system owns are never replaced, not by root either: /dev/stdout
// (a link to /proc/self/fd/1) when standard output is a regular file, and
// the links that lead the same way. The machine's own /dev is never
// touched: the names are made on a tmpfs mounted over /dev in a private
// mount namespace of a child process, which reports each row's outcome.
TEST_F(native_outputs_test, names_below_dev_and_proc_are_never_replaced_even_by_root)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, for a mount namespace of its own";
    ASSERT_TRUE(write_whole_file(at("fix.ips"), from_hex("50 41 54 43 48 000002 0001 78 454F46")));
    ASSERT_TRUE(write_whole_file(at("game.smc"), from_text("ABCDEFGH")));
    ASSERT_TRUE(write_whole_file(at("orig.smc"), from_text("ABCDEFGX")));
    const struct {
        std::vector<std::string> arguments;
        const char *output;
    } rows[] = {
        {{"apply", "-o", "/dev/stdout", "fix.ips", "game.smc"}, "/dev/stdout"},
        {{"create", "-f", "-o", "/dev/stdout", "orig.smc", "game.smc"}, "/dev/stdout"},
        {{"apply", "-o", "/dev/fd/1", "fix.ips", "game.smc"}, "/dev/fd/1"},
        {{"apply", "-o", "/proc/self/fd/1", "fix.ips", "game.smc"}, "/proc/self/fd/1"},
        {{"apply", "-o", "../../../../../../../../proc/self/fd/1", "fix.ips", "game.smc"},
         "../../../../../../../../proc/self/fd/1"},
        {{"apply", "-o", "stdout-link", "fix.ips", "game.smc"}, "stdout-link"},
    };
    const std::string results = at("results.txt");
    const std::string standard_output = at("stdout.txt");
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/dev", "tmpfs", 0, "size=1m") != 0)
            _exit(77);
        if (symlink("/proc/self/fd/1", "/dev/stdout") != 0 || symlink("/proc/self/fd", "/dev/fd") != 0 ||
            symlink("/dev/stdout", path_in(folder, "stdout-link").c_str()) != 0)
            _exit(78);
        std::string report;
        for (const auto &row : rows) {
            write_whole_file(standard_output, from_text("old stdout"));
            const int out = open(standard_output.c_str(), O_WRONLY | O_APPEND);
            std::string err;
            const int code = run_to_end(folder, row.arguments, &err, out);
            close(out);
            struct stat info;
            bytes left;
            read_whole_file(standard_output, &left);
            report += std::to_string(code) + " " + err + "link " +
                      std::to_string(lstat("/dev/stdout", &info) == 0 && S_ISLNK(info.st_mode)) +
                      " stdout " + std::string(left.begin(), left.end()) + "\n";
        }
        write_whole_file(results, from_text(report.c_str()));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot mount a tmpfs on /dev in a mount namespace here";
    ASSERT_EQ(0, WEXITSTATUS(status));
    std::string expected;
    for (const auto &row : rows)
        expected += "1 " + system_name(row.output) + "link 1 stdout old stdout\n";
    bytes report;
    ASSERT_TRUE(read_whole_file(results, &report));
    EXPECT_EQ(expected, std::string(report.begin(), report.end()));
}

// A replacement is never open to more users than the file it replaces, and
// a new output no more than cp would make it: over an old output its
// permission bits stay (set-id bits and a read-only 0444 included; an
// apply's copy stays writable for its owner), and as root its owner and
// group; a new copy takes the file to be patched's bits less the umask
// and the set-id bits; a new patch 0666 less the umask. A umask that takes
// the owner's write bit does not keep a job from writing its own file.
TEST_F(native_outputs_test, a_replacement_is_never_more_accessible_than_the_old_file)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give files to other users";
    ASSERT_TRUE(write_whole_file(at("fix.ips"), from_hex("50 41 54 43 48 000002 0001 78 454F46")));
    ASSERT_TRUE(write_whole_file(at("orig.smc"), from_text("ABCDEFGX")));
    const int NONE = -1;
    const struct {
        const char *label;
        int apply;
        int old_mode;      // of the old output, or NONE
        int target_mode;   // of the file to be patched (apply)
        mode_t mask;       // the umask
        int other_owner;   // the old output belongs to 1234:5678
        int expected_mode;
    } rows[] = {
        {"create over 0600", 0, 0600, 0644, 022, 0, 0600},
        {"create over 0640", 0, 0640, 0644, 022, 0, 0640},
        {"create over 04755", 0, 04755, 0644, 022, 0, 04755},
        {"create over 02750", 0, 02750, 0644, 022, 0, 02750},
        {"create over 0444", 0, 0444, 0644, 022, 0, 0444},
        {"create new under 027", 0, NONE, 0644, 027, 0, 0640},
        {"create over another user's 0640", 0, 0640, 0644, 022, 1, 0640},
        {"apply over 0600", 1, 0600, 0755, 022, 0, 0600},
        {"apply over 0640", 1, 0640, 0644, 022, 0, 0640},
        {"apply over 0444", 1, 0444, 0644, 022, 0, 0644},
        {"apply new from 0666 under 077", 1, NONE, 0666, 077, 0, 0600},
        {"apply new from 04755", 1, NONE, 04755, 022, 0, 0755},
        {"apply new from 0640", 1, NONE, 0640, 002, 0, 0640},
        {"apply new under 0277", 1, NONE, 0644, 0277, 0, 0600},
        {"apply over another user's 0640", 1, 0640, 0644, 022, 1, 0640},
    };
    for (const auto &row : rows) {
        const char *output = row.apply ? "out.smc" : "out.ips";
        ASSERT_TRUE(write_whole_file(at("game.smc"), from_text("ABCDEFGH")));
        ASSERT_EQ(0, chmod(at("game.smc").c_str(), (mode_t)row.target_mode));
        unlink(at(output).c_str());
        if (row.old_mode != NONE) {
            ASSERT_TRUE(write_whole_file(at(output), from_text("old output")));
            if (row.other_owner) {
                ASSERT_EQ(0, chown(at(output).c_str(), 1234, 5678));
            }
            ASSERT_EQ(0, chmod(at(output).c_str(), (mode_t)row.old_mode));
        }
        std::string err;
        const std::vector<std::string> arguments =
            row.apply ? std::vector<std::string>{"-q", "apply", "-o", output, "fix.ips", "game.smc"}
                      : std::vector<std::string>{"-q", "create", "-o", output, "orig.smc", "game.smc"};
        EXPECT_EQ(0, run_to_end(folder, arguments, &err, -1, [&] { umask(row.mask); }))
            << row.label << ": " << err;
        struct stat info;
        ASSERT_EQ(0, stat(at(output).c_str(), &info)) << row.label;
        EXPECT_EQ(row.expected_mode, (int)(info.st_mode & 07777))
            << row.label << std::oct << ": mode 0" << (info.st_mode & 07777);
        EXPECT_EQ(row.other_owner ? 1234u : 0u, info.st_uid) << row.label;
        EXPECT_EQ(row.other_owner ? 5678u : 0u, info.st_gid) << row.label;
        EXPECT_EQ(std::vector<std::string>(), temporary_files(folder)) << row.label;
    }
}

// A caller without root's powers over files: an old patch it cannot write
// (0444) is refused, as writing it in place would be; over an old output
// whose group it cannot give (a group it is no member of), the new file
// loses the group's and others' bits rather than open them to its own
// group. The program stays root but loses the capabilities that pass over
// permission bits and give files away, so that it still reaches its own
// path where the build tree lies below a folder only root may enter.
TEST_F(native_outputs_test, a_caller_that_is_not_root_narrows_what_it_cannot_keep)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the program without root's capabilities";
    const gid_t STRANGER = 5678;
    gid_t groups[NGROUPS_MAX];
    const int group_count = getgroups(NGROUPS_MAX, groups);
    for (int i = 0; i < group_count; i++) {
        if (groups[i] == STRANGER)
            GTEST_SKIP() << "this process is a member of group " << STRANGER;
    }
    const std::string own = at("own");
    ASSERT_TRUE(make_folder(own));
    ASSERT_TRUE(write_whole_file(path_in(own, "orig.smc"), from_text("ABCDEFGX")));
    ASSERT_TRUE(write_whole_file(path_in(own, "game.smc"), from_text("ABCDEFGH")));
    ASSERT_TRUE(write_whole_file(path_in(own, "game.ips"), from_text("old patch")));
    ASSERT_TRUE(write_whole_file(path_in(own, "out.ips"), from_text("old patch")));
    ASSERT_EQ(0, chmod(path_in(own, "game.ips").c_str(), 0444));
    ASSERT_EQ(0, chown(path_in(own, "out.ips").c_str(), 0, STRANGER));
    ASSERT_EQ(0, chmod(path_in(own, "out.ips").c_str(), 0664));
    const auto without_root_powers = [&] {
        for (int capability :
             {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_CHOWN, CAP_FSETID}) {
            if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
                _exit(125);
        }
    };

    std::string err;
    EXPECT_EQ(1, run_to_end(own, {"-f", "create", "orig.smc", "game.smc"}, &err, -1,
                            without_root_powers));
    EXPECT_EQ(said(TEXT_COULD_NOT_CREATE_NEW_FILE, "", "game.ips", EACCES), err);
    EXPECT_EQ(to_hex(from_text("old patch")), to_hex(content_of("own/game.ips")));

    EXPECT_EQ(0, run_to_end(own, {"-q", "create", "-o", "out.ips", "orig.smc", "game.smc"}, &err,
                            -1, without_root_powers))
        << err;
    struct stat info;
    ASSERT_EQ(0, stat(path_in(own, "out.ips").c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 07777);
    EXPECT_NE(STRANGER, info.st_gid);
    EXPECT_EQ(std::vector<std::string>(), temporary_files(folder));
}

// A folder of 247 bytes and more, where the program once wrote its output in
// place: a damaged patch leaves the old output and its second hard link as
// they were, a kill during a job leaves the old output, and no temporary
// file stays behind a job that failed.
TEST_F(native_outputs_test, a_long_folder_keeps_the_old_output_whatever_happens)
{
    std::string deep = folder;
    while (deep.size() < 250)
        deep = path_in(deep, std::string(deep.size() + 60 < 250 ? 49 : 250 - deep.size() - 1, 'd'));
    std::string made = folder;
    for (size_t at_slash = folder.size(); at_slash < deep.size();) {
        const size_t next = deep.find('/', at_slash + 1);
        made = deep.substr(0, next);
        ASSERT_TRUE(make_folder(made)) << made;
        at_slash = next == std::string::npos ? deep.size() : next;
    }
    ASSERT_EQ(250u, deep.size());
    const std::string output = path_in(deep, "o.bin");
    ASSERT_TRUE(write_whole_file(output, from_text("OLD")));
    ASSERT_TRUE(make_hard_link(output, at("keep")));
    ASSERT_TRUE(write_whole_file(at("bad.ips"), from_hex("50 41 54 43 48 000002 0001 78")));
    ASSERT_TRUE(write_whole_file(at("game.smc"), from_text("ABCDEFGH")));
    std::string err;
    EXPECT_EQ(1, run_to_end(folder, {"apply", "-f", "-o", output, "bad.ips", "game.smc"}, &err));
    EXPECT_EQ(to_hex(from_text("OLD")), to_hex(content_of("keep")));
    bytes left;
    EXPECT_TRUE(read_whole_file(output, &left));
    EXPECT_EQ(to_hex(from_text("OLD")), to_hex(left));
    EXPECT_EQ(std::vector<std::string>({"o.bin"}), list_tree(deep));

    // A job killed at work there: the old output, whole.
    make_slow_create(folder);
    int at_work = 0;
    for (int attempt = 0; attempt < 5 && !at_work; attempt++) {
        const running child = start_and_catch_at_work(
            folder, {"-q", "create", "-o", output, "orig.bin", "game.bin"}, &at_work);
        kill(child.pid, SIGKILL);
        wait_for(child, 20);
        error_text(child);
    }
    ASSERT_TRUE(at_work);
    EXPECT_TRUE(read_whole_file(output, &left));
    EXPECT_EQ(to_hex(from_text("OLD")), to_hex(left));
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
