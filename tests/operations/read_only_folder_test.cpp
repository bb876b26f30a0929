// An output folder in which nothing can be created (native only): the
// folder is made read-only and, since the tests may run as root, whom
// permissions do not stop, immutable as well.
#include "tests/operations/operations_fixture.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets or clears the immutable flag; 0 when the file system refuses it.
int set_immutable(const std::string &folder, int on)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    int ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0)
        close(fd);
    return ok;
}

// Makes folder a place where no file can be created, or undoes that; 0 when
// it cannot. The immutable flag refuses a change of permissions too, so it
// is set last and cleared first.
int lock_folder(const std::string &folder, int on)
{
    int ok = 1;
    if (!on && geteuid() == 0)
        ok = set_immutable(folder, 0);
    ok = chmod(folder.c_str(), on ? 0555 : 0755) == 0 && ok;
    if (ok && on && geteuid() == 0)
        ok = set_immutable(folder, 1);
    return ok;
}

// Unlocks the folder when the test leaves its scope, however it leaves it:
// a folder left immutable could not be deleted by anyone.
struct folder_lock {
    std::string folder;
    int locked;
    explicit folder_lock(const std::string &path) : folder(path), locked(lock_folder(path, 1)) {}
    ~folder_lock() { lock_folder(folder, 0); }
};

// An old output there stays as it was: the new one is written beside it,
// so it fails where that cannot be done, even though the old file itself
// could have been written in place.
TEST_F(operations_test, nothing_is_written_into_a_folder_where_no_file_can_be_created)
{
    const struct {
        int mode;
        const char *first;
        const char *second;
        const char *locked;
        const char *output;
        enum text_role role;
        int old_output;
    } rows[] = {
        {MODE_APPLY, "p/fix.ips", "r/game.smc", "p", "p/fix.smc", TEXT_FILE_COULD_NOT_BE_COPIED, 0},
        {MODE_CREATE, "r/game.smc", "m/game.smc", "m", "m/game.ips", TEXT_COULD_NOT_CREATE_NEW_FILE,
         0},
        {MODE_APPLY, "p/fix.ips", "r/game.smc", "p", "p/fix.smc", TEXT_FILE_COULD_NOT_BE_COPIED, 1},
        {MODE_CREATE, "r/game.smc", "m/game.smc", "m", "m/game.ips", TEXT_COULD_NOT_CREATE_NEW_FILE,
         1},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        make_world();
        if (row.old_output) {
            put(row.output, from_text("old output"));
            ASSERT_TRUE(make_hard_link(at(row.output), at("f/link")));
        }
        std::vector<std::string> before;
        std::vector<std::string> after;
        uint32_t result = 0;
        {
            folder_lock lock(at(row.locked));
            if (!lock.locked)
                GTEST_SKIP() << "this file system cannot make a folder immutable";
            before = snapshot();
            result = run(row.mode, at(row.first), at(row.second));
            after = snapshot();
        }

        EXPECT_EQ(0u, result) << row.locked;
        EXPECT_EQ(std::string("1026 0 ") + text_of(row.role), lines().back()) << row.locked;
        EXPECT_EQ(before, after) << row.locked;
        EXPECT_EQ(row.old_output, file_exists(at(row.output))) << row.locked;
    }
}

} // namespace
