// The native commit of an output onto a name that must stay free, on every
// way it has: a temporary file without a name linked onto it (linkat), and,
// for a named temporary file, the rename that refuses an existing name, a
// second hard link where the file system has no such rename, and, where it
// has no hard links either (exFAT through FUSE), a look at the name before a
// plain rename. The fault points answer in place of open(O_TMPFILE),
// renameat2 and link (linkat too), so that each way runs on the test's own
// disk; which answers mean "not on this file system" and which are the
// commit's own failure is part of what is checked. The jobs run in this
// process as the program runs them (its front end and batch run), and the
// test acts at a job's first progress message: its temporary file exists
// then, and its commit is still to come.
//
// Also the set-id bits of an old output that is replaced by a caller who
// cannot give the new file the old owner or group (root without its
// capabilities, a plain user): set-user-id goes with an owner that cannot
// be kept, set-group-id and the group's and others' bits with a group, and
// a caller who is neither the owner nor holds CAP_FSETID loses set-user-id
// and, where the group may execute, set-group-id; root and the owner keep
// them. And the access ACL of an old output, which the new file keeps.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <limits.h>
#include <linux/capability.h>
#include <stdio.h>
#include <string.h>
#include <sys/acl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/modes.h"
#include "engine/progress.h"
#include "platform/posix/fault_injection.h"
#include "operations/batch_run.h"
#include "native/terminal_front_end.h"
#include "tests/operations/operation_files.h"
#include "tests/native/native_program_path.h"
#include "tests/native/native_run.h"
#include "tests/support/test_files.h"
#include "texts/texts.h"

namespace {

// A front end that does what the program's does and, once its first
// message of a kind has been handled, what the test asks: after the
// question (UM_QUESTION), the name was found free; at the first progress
// (UM_PROGRESS), the job's temporary file exists and its commit is to come.
struct acting_front_end {
    handler_window own;
    uint32_t when;
    std::function<void()> act;
    int acted;
};

intptr_t handle_then_act(void *context, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    acting_front_end *front = (acting_front_end *)context;
    const intptr_t result = front->own.handler(front->own.context, message, wparam, lparam);
    if (message == front->when && !front->acted && front->act) {
        front->acted = 1;
        front->act();
    }
    return result;
}

struct job_end {
    int exit_code;
    std::string line; // the failure line, "" on success
    int acted;        // the test's action ran while the job was at work
};

// Runs a job as the native program does: output "" for the derived name,
// else the one given; policy as -n, -f or neither choose it.
job_end run_job(int mode, const std::string &first, const std::string &second,
                const std::string &output, enum overwrite_policy policy,
                uint32_t when = UM_PROGRESS, const std::function<void()> &act = nullptr)
{
    job_request job;
    memset(&job, 0, sizeof job);
    snprintf(job.first_path, sizeof job.first_path, "%s", first.c_str());
    snprintf(job.second_path, sizeof job.second_path, "%s", second.c_str());
    const char *given = output.empty() ? nullptr : output.c_str();
    terminal_front_end front;
    terminal_front_end_open(&front, nullptr, policy);
    acting_front_end acting = {front.window, when, act, 0};
    front.window.handler = handle_then_act;
    front.window.context = &acting;
    job.window = terminal_front_end_window(&front);
    job_end end = {batch_exit_code_to(mode, &job, given, policy == OVERWRITE_ALLOWED), "", 0};
    if (end.exit_code != 0) {
        char line[FRONT_END_TEXT_SIZE + 2 * PATH_BUFFER_SIZE];
        terminal_front_end_failure_line(&front, line, sizeof line);
        end.line = line;
    }
    end.acted = acting.acted;
    return end;
}

// The failure line of a sentence about the output, with the system's reason.
std::string said(enum text_role role, const std::string &output, int reason)
{
    std::string line = std::string("tavrix: ") + output + ": " + text_of(role);
    return line.substr(0, line.size() - 1) + ": " + strerror(reason);
}

std::string appeared(const std::string &output)
{
    return "tavrix: " + output + ": appeared while the job ran; nothing replaced";
}

const bytes ORIGINAL = from_text("ABCDEFGH");
const bytes MODIFIED = from_text("ABCDEFGX");
const bytes PATCH = from_hex("50 41 54 43 48 000007 0001 58 454F46");
const bytes NEWCOMER = from_text("newcomer");

// The kinds of temporary file: one without a name where the test's disk
// makes them (ext4, tmpfs), and a named one, as where open(O_TMPFILE) is
// refused (the fault point answers for it).
struct temporary_kind {
    const char *label;
    int refusal; // open(O_TMPFILE)'s errno, 0 to make it
};

const temporary_kind TEMPORARY_KINDS[] = {
    {"unnamed temporary file", 0},
    {"named temporary file (O_TMPFILE: EOPNOTSUPP, as FUSE, NFS, FAT say)", EOPNOTSUPP},
    {"named temporary file (O_TMPFILE: EISDIR, a kernel without it)", EISDIR},
};

// The names of the job's temporary files in folder.
std::vector<std::string> temporaries_in(const std::string &folder)
{
    std::vector<std::string> found;
    for (const std::string &name : list_tree(folder))
        if (name.compare(0, 8, ".tavrix-") == 0)
            found.push_back(name);
    return found;
}

class native_commit_test : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override
    {
        posix_reset_faults();
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(write_whole_file(at("orig.smc"), ORIGINAL));
        ASSERT_TRUE(write_whole_file(at("game.smc"), MODIFIED));
        ASSERT_TRUE(write_whole_file(at("fix.ips"), PATCH));
    }

    void TearDown() override
    {
        posix_reset_faults();
        remove_temp_folder(folder);
    }

    std::string at(const std::string &name) const { return path_in(folder, name); }

    // The inputs, and the names given.
    std::vector<std::string> inputs_and(const std::string &name) const
    {
        std::vector<std::string> names = {"fix.ips", "game.smc", "orig.smc"};
        if (!name.empty())
            names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The jobs that write onto a name that was free: the derived one, or any
// with -n.
struct free_name_job {
    const char *label;
    int mode;
    const char *first;
    const char *second;
    const char *given; // -o, or "" for the derived name
    enum overwrite_policy policy;
    const char *output;
    const bytes *whole; // what the output must hold
};

const free_name_job FREE_NAME_JOBS[] = {
    {"create onto the derived name", MODE_CREATE, "orig.smc", "game.smc", "",
     OVERWRITE_NOT_DERIVED, "game.ips", &PATCH},
    {"create -n", MODE_CREATE, "orig.smc", "game.smc", "new.ips", OVERWRITE_NEVER, "new.ips",
     &PATCH},
    {"apply onto the derived name", MODE_APPLY, "fix.ips", "orig.smc", "", OVERWRITE_NOT_DERIVED,
     "fix.smc", &MODIFIED},
    {"apply -n", MODE_APPLY, "fix.ips", "orig.smc", "copy.smc", OVERWRITE_NEVER, "copy.smc",
     &MODIFIED},
};

// Each way of the commit, as the file system answers: the job puts its
// whole output under the free name, which then has no second name (the
// temporary one of a link), and nothing is left beside it; a file that
// appears under the name while the job runs is left alone, and so is a
// folder, which no way may fill or take; the job then fails with the line
// that says so and leaves nothing behind. A folder that appears as soon as
// the name was found free is refused before anything is written.
TEST_F(native_commit_test, every_way_of_the_commit_keeps_a_free_name_free_of_others)
{
    const struct {
        const char *label;
        int rename_answer; // renameat2 RENAME_NOREPLACE's errno, 0 to make it
        int link_answer;   // link's errno, 0 to make it
    } ways[] = {
        {"the exclusive rename", 0, 0},
        {"no exclusive rename (EINVAL, as FUSE says): a second link", EINVAL, 0},
        {"no exclusive rename (ENOSYS, an old kernel): a second link", ENOSYS, 0},
        {"no exclusive rename (EOPNOTSUPP): a second link", EOPNOTSUPP, 0},
        {"no exclusive rename, no hard links (EINVAL, EPERM: exFAT through FUSE)", EINVAL, EPERM},
        {"no exclusive rename, no hard links (EINVAL, EOPNOTSUPP)", EINVAL, EOPNOTSUPP},
        {"no exclusive rename, no hard links (ENOSYS, ENOSYS)", ENOSYS, ENOSYS},
        {"no exclusive rename, no hard links (EINVAL, EMLINK)", EINVAL, EMLINK},
    };
    enum arrival { NOTHING, A_FILE, A_FOLDER, A_FOLDER_AT_THE_QUESTION };
    for (const temporary_kind &kind : TEMPORARY_KINDS) {
        for (const auto &way : ways) {
            // A file without a name takes the free name by linkat: the answers
            // of renameat2 do not reach it, those of link do.
            if (kind.refusal == 0 && way.rename_answer != 0 && way.link_answer == 0)
                continue;
            for (const free_name_job &job : FREE_NAME_JOBS) {
                for (arrival comes : {NOTHING, A_FILE, A_FOLDER, A_FOLDER_AT_THE_QUESTION}) {
                    const std::string label =
                        std::string(kind.label) + ", " + way.label + ", " + job.label +
                        (comes == A_FILE                     ? ", a file appears"
                         : comes == A_FOLDER                 ? ", a folder appears"
                         : comes == A_FOLDER_AT_THE_QUESTION ? ", a folder appears at the question"
                                                             : "");
                    const int folder_comes = comes == A_FOLDER || comes == A_FOLDER_AT_THE_QUESTION;
                    const std::string output = at(job.output);
                    posix_refuse_unnamed_temporary(kind.refusal);
                    posix_refuse_exclusive_rename(way.rename_answer);
                    posix_refuse_link(way.link_answer);
                    std::vector<std::string> during;
                    const job_end end = run_job(
                        job.mode, at(job.first), at(job.second),
                        job.given[0] != '\0' ? at(job.given) : std::string(), job.policy,
                        comes == A_FOLDER_AT_THE_QUESTION ? UM_QUESTION : UM_PROGRESS, [&] {
                            during = temporaries_in(folder);
                            if (comes == A_FILE)
                                write_whole_file(output, NEWCOMER);
                            else if (folder_comes)
                                make_folder(output);
                        });
                    posix_reset_faults();
                    EXPECT_TRUE(end.acted) << label;
                    if (comes != A_FOLDER_AT_THE_QUESTION) {
                        EXPECT_EQ(kind.refusal == 0 ? 0u : 1u, during.size())
                            << label << ": named temporary files while the job ran";
                    }
                    struct stat info;
                    memset(&info, 0, sizeof info);
                    EXPECT_EQ(0, lstat(output.c_str(), &info))
                        << label << ": nothing under the name";
                    if (comes == NOTHING) {
                        EXPECT_EQ(0, end.exit_code) << label << ": " << end.line;
                        bytes content;
                        EXPECT_TRUE(read_whole_file(output, &content)) << label;
                        EXPECT_EQ(to_hex(*job.whole), to_hex(content)) << label;
                        EXPECT_EQ(1u, info.st_nlink) << label;
                    } else if (comes == A_FOLDER_AT_THE_QUESTION) {
                        // The job looks once more before it writes anything,
                        // and refuses the name as if it had been taken before.
                        EXPECT_EQ(1, end.exit_code) << label;
                        const std::string refusal =
                            job.policy == OVERWRITE_NEVER
                                ? " already exists. Not replaced (--no-clobber)."
                                : " exists; use -f to replace it or -o to name another file";
                        EXPECT_EQ("tavrix: " + output + refusal, end.line) << label;
                    } else {
                        EXPECT_EQ(1, end.exit_code) << label;
                        EXPECT_EQ(appeared(output), end.line) << label;
                    }
                    if (comes == A_FILE) {
                        bytes content;
                        EXPECT_TRUE(read_whole_file(output, &content)) << label;
                        EXPECT_EQ(to_hex(NEWCOMER), to_hex(content)) << label;
                        EXPECT_EQ(1u, info.st_nlink) << label;
                    }
                    if (folder_comes) {
                        EXPECT_TRUE(S_ISDIR(info.st_mode)) << label;
                    }
                    // An empty folder that appeared is listed by its name alone.
                    EXPECT_EQ(inputs_and(job.output), list_tree(folder)) << label;
                    if (folder_comes)
                        rmdir(output.c_str());
                    else
                        unlink(output.c_str());
                }
            }
        }
    }
}

// An answer that is the disk's or the folder's failure, not "no such call
// here", fails the commit with its reason, instead of trying the next way:
// the name stays free and nothing is left beside it.
TEST_F(native_commit_test, a_failing_rename_or_link_fails_the_commit_with_its_reason)
{
    const struct {
        const char *label;
        int rename_answer;
        int link_answer;
        int reason;
    } answers[] = {
        {"the exclusive rename refused (EACCES)", EACCES, 0, EACCES},
        {"the exclusive rename on a full disk (ENOSPC)", ENOSPC, 0, ENOSPC},
        {"the exclusive rename failing (EIO)", EIO, 0, EIO},
        {"the link refused (EACCES)", EINVAL, EACCES, EACCES},
        {"the link on a full disk (ENOSPC)", EINVAL, ENOSPC, ENOSPC},
        {"the link over the quota (EDQUOT)", ENOSYS, EDQUOT, EDQUOT},
        {"the link on a read-only disk (EROFS)", EINVAL, EROFS, EROFS},
        {"the link failing (EIO)", EOPNOTSUPP, EIO, EIO},
    };
    for (const temporary_kind &kind : TEMPORARY_KINDS) {
        for (const auto &answer : answers) {
            // A file without a name is linked onto the free name: no rename
            // of it fails.
            if (kind.refusal == 0 && answer.link_answer == 0)
                continue;
            for (const free_name_job &job : FREE_NAME_JOBS) {
                const std::string label =
                    std::string(kind.label) + ", " + answer.label + ", " + job.label;
                const std::string output = at(job.output);
                posix_refuse_unnamed_temporary(kind.refusal);
                posix_refuse_exclusive_rename(answer.rename_answer);
                posix_refuse_link(answer.link_answer);
                const job_end end =
                    run_job(job.mode, at(job.first), at(job.second),
                            job.given[0] != '\0' ? at(job.given) : std::string(), job.policy);
                posix_reset_faults();
                EXPECT_EQ(1, end.exit_code) << label;
                EXPECT_EQ(said(job.mode == MODE_CREATE ? TEXT_COULD_NOT_CREATE_NEW_FILE
                                                       : TEXT_FILE_COULD_NOT_BE_COPIED,
                               output, answer.reason),
                          end.line)
                    << label;
                EXPECT_EQ(inputs_and(""), list_tree(folder)) << label;
                unlink(output.c_str());
            }
        }
    }
}

// Who runs the program in the set-id rows. Every caller but ROOT stays
// user 0 without the capabilities that pass over permission bits, give
// files away or keep set-id bits: to the kernel and to the program it is
// then a plain user, one that still reaches the program where the build
// tree lies below a folder only root may enter (as on a fresh machine),
// and its groups say which of the old output's it belongs to.
enum caller {
    ROOT,                // root with its capabilities
    ROOT_WITHOUT_POWERS, // of no group of the old output's
    OLD_OUTPUT_OWNER,    // the old output's owner (it is made user 0's), in its group
    USER_IN_GROUP,       // not the owner, a member of the old output's group
};

const uid_t OLD_OWNER = 1234;
const gid_t OLD_GROUP = 5678;
const gid_t CALLER_GROUP = 4322;

// Becomes the caller, in the child that then runs the program; 125 when
// it cannot.
void become(enum caller who)
{
    const gid_t member_of[] = {OLD_GROUP};
    const int in_group = who == OLD_OUTPUT_OWNER || who == USER_IN_GROUP;

    if (who == ROOT)
        return;
    if (setgroups(in_group ? 1 : 0, member_of) != 0 || setgid(CALLER_GROUP) != 0)
        _exit(125);
    for (int capability :
         {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_CHOWN, CAP_FSETID}) {
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            _exit(125);
    }
}

// Runs the program in folder as who; its exit code, or -1.
int run_as(enum caller who, const std::string &program, const std::string &folder,
           const std::vector<std::string> &arguments)
{
    std::vector<char *> argv = argument_vector(program, arguments);
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        become(who);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// An old output of another owner (1234:5678) with set-id bits, replaced by
// a caller that may write or read it: set-user-id never stays without the
// owner, nor set-group-id and the group's and others' bits without the
// group. A caller who is neither the owner nor holds CAP_FSETID loses
// set-user-id, and set-group-id where the group may execute, even with
// the group kept, as the kernel takes them on a write by such a caller;
// set-group-id without the group's execute bit (a lock mark) stays. Root,
// and the owner itself, keep them all, as cp -p does.
TEST_F(native_commit_test, set_id_bits_go_as_a_write_by_the_caller_would_take_them)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give files to other users and to be another";
    gid_t groups[NGROUPS_MAX];
    const int group_count = getgroups(NGROUPS_MAX, groups);
    for (int i = 0; i < group_count; i++) {
        if (groups[i] == OLD_GROUP)
            GTEST_SKIP() << "this process is a member of group " << OLD_GROUP;
    }
    const std::string own = at("own");
    ASSERT_TRUE(make_folder(own));
    const std::string program = program_path();
    ASSERT_TRUE(write_whole_file(path_in(own, "orig.smc"), ORIGINAL));
    ASSERT_TRUE(write_whole_file(path_in(own, "game.smc"), MODIFIED));
    ASSERT_TRUE(write_whole_file(path_in(own, "fix.ips"), PATCH));
    for (const char *input : {"orig.smc", "game.smc", "fix.ips"})
        ASSERT_EQ(0, chmod(path_in(own, input).c_str(), 0644));

    const int KEPT = 1;
    const struct {
        const char *label;
        enum caller who;
        int apply;         // else create, which writes the old patch as it finds it
        int old_mode;
        int expected_mode;
        int group_kept;
    } rows[] = {
        {"root without powers, apply over 04755", ROOT_WITHOUT_POWERS, 1, 04755, 0700, 0},
        {"root without powers, apply over 02755", ROOT_WITHOUT_POWERS, 1, 02755, 0700, 0},
        {"root without powers, apply over 06755", ROOT_WITHOUT_POWERS, 1, 06755, 0700, 0},
        {"root without powers, create over 04757", ROOT_WITHOUT_POWERS, 0, 04757, 0700, 0},
        {"root without powers, create over 02757", ROOT_WITHOUT_POWERS, 0, 02757, 0700, 0},
        {"a member of the group, create over 06775", USER_IN_GROUP, 0, 06775, 0775, KEPT},
        {"a member of the group, create over 04775", USER_IN_GROUP, 0, 04775, 0775, KEPT},
        {"a member of the group, apply over 02755", USER_IN_GROUP, 1, 02755, 0755, KEPT},
        {"a member of the group, apply over 02750", USER_IN_GROUP, 1, 02750, 0750, KEPT},
        {"a member of the group, apply over 04755", USER_IN_GROUP, 1, 04755, 0755, KEPT},
        {"a member of the group, create over 02765", USER_IN_GROUP, 0, 02765, 02765, KEPT},
        {"the owner, apply over 06755", OLD_OUTPUT_OWNER, 1, 06755, 06755, KEPT},
        {"the owner, create over 04775", OLD_OUTPUT_OWNER, 0, 04775, 04775, KEPT},
        {"root, apply over 06755", ROOT, 1, 06755, 06755, KEPT},
        {"root, apply over 02750", ROOT, 1, 02750, 02750, KEPT},
        {"root, create over 04755", ROOT, 0, 04755, 04755, KEPT},
    };
    for (const auto &row : rows) {
        const uid_t old_owner = row.who == OLD_OUTPUT_OWNER ? 0 : OLD_OWNER;
        // Root gives the new file the old owner; anyone else owns it.
        const uid_t new_owner = row.who == ROOT ? OLD_OWNER : 0;
        const char *name = row.apply ? "out.smc" : "out.ips";
        const std::string output = path_in(own, name);
        ASSERT_TRUE(write_whole_file(output, from_text("old output")));
        ASSERT_EQ(0, chown(output.c_str(), old_owner, OLD_GROUP));
        ASSERT_EQ(0, chmod(output.c_str(), (mode_t)row.old_mode));
        const std::vector<std::string> arguments = {
            "-q", row.apply ? "apply" : "create", "-o", name, row.apply ? "fix.ips" : "orig.smc",
            row.apply ? "orig.smc" : "game.smc"};
        EXPECT_EQ(0, run_as(row.who, program, own, arguments)) << row.label;
        struct stat info;
        ASSERT_EQ(0, stat(output.c_str(), &info)) << row.label;
        bytes content;
        EXPECT_TRUE(read_whole_file(output, &content));
        EXPECT_EQ(to_hex(row.apply ? MODIFIED : PATCH), to_hex(content)) << row.label;
        EXPECT_EQ(row.expected_mode, (int)(info.st_mode & 07777))
            << row.label << std::oct << ": mode 0" << (info.st_mode & 07777);
        EXPECT_EQ(new_owner, info.st_uid) << row.label;
        if (row.group_kept) {
            EXPECT_EQ(OLD_GROUP, info.st_gid) << row.label;
        } else {
            EXPECT_NE(OLD_GROUP, info.st_gid) << row.label;
        }
        EXPECT_EQ(std::vector<std::string>({"fix.ips", "game.smc", "orig.smc", name}),
                  list_tree(own))
            << row.label;
        unlink(output.c_str());
    }
}

} // namespace

namespace {

// The access ACL of path in its short text form ("user::rw-,user:nobody:---,
// ..."), "" when none can be read.
std::string acl_text(const std::string &path)
{
    acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr)
        return "";
    char *text = acl_to_any_text(acl, nullptr, ',', 0);
    const std::string result = text != nullptr ? text : "";
    acl_free(text);
    acl_free(acl);
    return result;
}

int set_acl(const std::string &path, const char *text, acl_type_t type)
{
    acl_t acl = acl_from_text(text);
    const int ok = acl != nullptr && acl_set_file(path.c_str(), type, acl) == 0;
    if (acl != nullptr)
        acl_free(acl);
    return ok;
}

const uid_t NOBODY = 65534;

// 1 when user nobody (of no group) can open path for reading. Its folder
// is opened first, as root: nobody may not reach it by its whole path where
// the folders above lie below one only root may enter (a fresh machine's
// root), and only the file's own bits and ACL are asked about.
int nobody_can_read(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string folder_of = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const pid_t child = fork();
    if (child == 0) {
        const int folder = open(folder_of.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0 || setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 ||
            setuid(NOBODY) != 0)
            _exit(125);
        _exit(openat(folder, name.c_str(), O_RDONLY) >= 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// An old output whose ACL denies a user, or grants a group more than the
// group owner has, is replaced by a file with that same ACL and the bits
// the rules give, set before the file has a name, so that the user it
// denied cannot read the new one through the bits for others or the group
// (as it could had the ACL been dropped). Over an old output without an
// ACL, in a folder whose default ACL a new file would inherit, the new
// file has the old one's (none) too. A new output without an old one has
// what the folder gives a new file: its default ACL, limited by the bits.
TEST_F(native_commit_test, the_new_file_keeps_the_old_ones_acl)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to be user nobody";
    ASSERT_TRUE(write_whole_file(at("probe"), from_text("probe")));
    if (!set_acl(at("probe"), "u::rw-,u:nobody:---,g::r--,m::r--,o::r--", ACL_TYPE_ACCESS))
        GTEST_SKIP() << "no ACLs on the test's disk: " << strerror(errno);
    unlink(at("probe").c_str());
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
    const struct {
        const char *label;
        int old_mode;
        const char *old_acl;
    } olds[] = {
        {"0644, nobody denied", 0644, "u::rw-,u:nobody:---,g::r--,m::r--,o::r--"},
        {"0660, nobody denied, a group allowed more than the owner's",
         0660, "u::rw-,u:nobody:---,g::---,g:daemon:rw-,m::rw-,o::---"},
        {"0604, none, in a folder whose default ACL grants nobody", 0604, "u::rw-,g::---,o::r--"},
    };
    const struct {
        const char *label;
        int mode;
        const char *first;
        const char *second;
        const char *output;
        const bytes *whole;
    } jobs[] = {
        {"create -f", MODE_CREATE, "orig.smc", "game.smc", "game.ips", &PATCH},
        {"apply -o", MODE_APPLY, "fix.ips", "orig.smc", "copy.smc", &MODIFIED},
    };
    for (const temporary_kind &kind : TEMPORARY_KINDS) {
        for (const auto &old : olds) {
            for (const auto &job : jobs) {
                const std::string label =
                    std::string(kind.label) + ", " + job.label + " over " + old.label;
                const std::string output = at(job.output);
                const int default_acl = strstr(old.label, "default") != nullptr;
                if (default_acl) {
                    ASSERT_TRUE(set_acl(folder, "u::rwx,u:nobody:r--,g::r-x,m::r-x,o::r-x",
                                        ACL_TYPE_DEFAULT));
                }
                ASSERT_TRUE(write_whole_file(output, from_text("old output")));
                ASSERT_EQ(0, chmod(output.c_str(), (mode_t)old.old_mode));
                ASSERT_TRUE(set_acl(output, old.old_acl, ACL_TYPE_ACCESS)) << label;
                const std::string before = acl_text(output);
                EXPECT_EQ(!default_acl, !nobody_can_read(output)) << label;
                posix_refuse_unnamed_temporary(kind.refusal);
                const job_end end = run_job(job.mode, at(job.first), at(job.second), output,
                                            OVERWRITE_ALLOWED);
                posix_reset_faults();
                if (default_acl)
                    acl_delete_def_file(folder.c_str());
                EXPECT_EQ(0, end.exit_code) << label << ": " << end.line;
                bytes content;
                EXPECT_TRUE(read_whole_file(output, &content)) << label;
                EXPECT_EQ(to_hex(*job.whole), to_hex(content)) << label;
                EXPECT_EQ(before, acl_text(output)) << label;
                struct stat info;
                ASSERT_EQ(0, stat(output.c_str(), &info)) << label;
                EXPECT_EQ(old.old_mode, (int)(info.st_mode & 07777)) << label;
                EXPECT_EQ(!default_acl, !nobody_can_read(output)) << label;
                EXPECT_EQ(std::vector<std::string>(), temporaries_in(folder)) << label;
                unlink(output.c_str());
            }
        }
        // A new output, in a folder whose default ACL names nobody.
        for (const auto &job : jobs) {
            const std::string label = std::string(kind.label) + ", " + job.label + ", new";
            const std::string output = at(job.output);
            ASSERT_TRUE(set_acl(folder, "u::rwx,u:nobody:---,g::r-x,m::r-x,o::r-x",
                                ACL_TYPE_DEFAULT));
            posix_refuse_unnamed_temporary(kind.refusal);
            const job_end end =
                run_job(job.mode, at(job.first), at(job.second), output, OVERWRITE_ALLOWED);
            posix_reset_faults();
            acl_delete_def_file(folder.c_str());
            EXPECT_EQ(0, end.exit_code) << label << ": " << end.line;
            EXPECT_NE(std::string::npos, acl_text(output).find("user:nobody:---")) << label
                << ": " << acl_text(output);
            EXPECT_FALSE(nobody_can_read(output)) << label;
            unlink(output.c_str());
        }
    }
}

} // namespace
