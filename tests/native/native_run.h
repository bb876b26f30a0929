/* Runs the native program for the end-to-end tests: in a folder, with
 * standard output and standard error caught in files (so that neither can
 * fill a pipe while the other is read), as this user or without root's way
 * past permission bits. */
#ifndef TAVRIX_NATIVE_RUN_H
#define TAVRIX_NATIVE_RUN_H

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/native/native_program_path.h"
#include "tests/support/test_files.h"

inline std::string read_all(int fd)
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
inline std::vector<char *> argument_vector(const std::string &program,
                                           const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Takes from this process, before it runs the program, the capabilities
// that let root pass over permission bits: root stays the files' owner,
// so the owner's bits (a folder of mode 0555, a file of mode 0) stop it as
// they stop any user. The user stays root, so paths that only root may
// pass through (a build tree below a folder of mode 0700) still lead to
// the program. Dropped from the bounding set, they are not given back
// when the program starts as root.
inline int drop_permission_override()
{
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return 0;
    }
    return 1;
}

// How run_program starts the program: as this user, or (unprivileged, when
// the tests run as root) without root's way past permission bits; standard
// output to a file of the test's or to another path (/dev/full).
struct run_options {
    bool unprivileged = false;
    std::string stdout_path;
};

// Runs the program in folder with these arguments; the outputs go to files,
// so that neither can fill a pipe while the other is read.
inline outcome run_program(const std::string &folder,
                           const std::vector<std::string> &arguments,
                           const run_options &options = run_options())
{
    outcome result = {-1, "", ""};
    const std::string out_path = path_in(folder, "stdout.txt");
    const std::string err_path = path_in(folder, "stderr.txt");
    const std::string program = program_path();
    const std::string stdout_path = options.stdout_path.empty() ? out_path : options.stdout_path;
    pid_t child = fork();
    if (child == 0) {
        std::vector<char *> argv = argument_vector(program, arguments);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (options.unprivileged && geteuid() == 0 && !drop_permission_override())
            _exit(125);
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

#endif
