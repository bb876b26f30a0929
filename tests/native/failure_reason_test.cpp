// The platform's failure notes that the native front end turns into the
// system's reason at the end of a failure line: each failing file call
// notes its errno and the path it was given; the first failure since the
// last forget is kept, so that what a failed job does afterwards (another
// failing call, a clean-up) never hides the cause; calls whose failure is
// an answer (does this name exist?) note nothing.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <functional>
#include <string>

#include "platform/failure_reason.h"
#include "platform/platform.h"
#include "tests/operations/operation_files.h"
#include "tests/support/test_files.h"

namespace {

class failure_reason_test : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override
    {
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(make_folder(at("dir")));
        ASSERT_TRUE(write_whole_file(at("file.bin"), from_text("content")));
        platform_forget_failure();
    }

    void TearDown() override { remove_temp_folder(folder); }

    std::string at(const std::string &name) const { return path_in(folder, name); }
};

struct noted {
    int kept;
    std::string reason;
    std::string path;
};

noted what_is_noted()
{
    char reason[256];
    char path[300];
    noted result;
    result.kept = platform_failure_reason(reason, sizeof reason, path, sizeof path);
    result.reason = reason;
    result.path = path;
    return result;
}

TEST_F(failure_reason_test, each_failing_call_notes_its_reason_and_path)
{
    platform_file file = PLATFORM_NO_FILE;
    const std::string dir = at("dir");
    const std::string missing = at("missing");
    const std::string in_missing = at("missing/x.bin");
    const std::string source = at("file.bin");
    const struct {
        const char *name;
        std::function<int()> call; // the call's own result
        int error;                 // 0: nothing noted
        std::string path;
    } rows[] = {
        {"open a folder", [&] { return platform_open_shared_read(dir.c_str(), &file); }, EISDIR,
         dir},
        {"open a missing file", [&] { return platform_open_shared_read(missing.c_str(), &file); },
         ENOENT, missing},
        {"update a folder", [&] { return platform_open_exclusive_update(dir.c_str(), &file); },
         EISDIR, dir},
        {"create in a missing folder",
         [&] { return platform_create_exclusive(in_missing.c_str(), &file); }, ENOENT,
         in_missing},
        {"copy from a missing file",
         [&] { return platform_copy_file(missing.c_str(), at("copy.bin").c_str(), NULL, NULL); },
         ENOENT, missing},
        {"copy from a folder",
         [&] { return platform_copy_file(dir.c_str(), at("copy.bin").c_str(), NULL, NULL); },
         EISDIR, dir},
        {"copy onto a folder",
         [&] { return platform_copy_file(source.c_str(), dir.c_str(), NULL, NULL); }, EISDIR,
         dir},
        {"copy into a missing folder",
         [&] { return platform_copy_file(source.c_str(), in_missing.c_str(), NULL, NULL); },
         ENOENT, in_missing},
        {"write to a file open for reading",
         [&] {
             platform_file reader = PLATFORM_NO_FILE;
             uint32_t done = 0;
             int ok = platform_open_shared_read(source.c_str(), &reader) &&
                      platform_write(reader, "x", 1, &done);
             platform_close(reader);
             return ok;
         },
         EBADF, ""},
        // Answers, not failures.
        {"does a missing name exist", [&] { return platform_path_exists(missing.c_str()); }, 0,
         ""},
        {"are two missing names one file",
         [&] { return platform_same_file(missing.c_str(), missing.c_str()); }, 0, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        platform_forget_failure();
        errno = 0;
        EXPECT_EQ(0, row.call());
        const noted result = what_is_noted();
        EXPECT_EQ(row.error != 0, result.kept);
        EXPECT_EQ(row.error != 0 ? strerror(row.error) : "", result.reason);
        EXPECT_EQ(row.path, result.path);
        platform_close(file);
        file = PLATFORM_NO_FILE;
    }
}

TEST_F(failure_reason_test, the_first_failure_is_kept_until_forgotten)
{
    platform_file file = PLATFORM_NO_FILE;
    const std::string dir = at("dir");
    const std::string missing = at("missing");

    EXPECT_EQ(0, platform_open_shared_read(dir.c_str(), &file));
    // Noting leaves errno as the failing call set it.
    EXPECT_EQ(EISDIR, errno);
    EXPECT_EQ(0, platform_open_shared_read(missing.c_str(), &file));
    EXPECT_EQ(0, platform_delete_file(missing.c_str()));
    noted result = what_is_noted();
    EXPECT_EQ(1, result.kept);
    EXPECT_EQ(strerror(EISDIR), result.reason);
    EXPECT_EQ(dir, result.path);

    platform_forget_failure();
    result = what_is_noted();
    EXPECT_EQ(0, result.kept);
    EXPECT_EQ("", result.reason);
    EXPECT_EQ("", result.path);

    // A call that succeeds notes nothing.
    EXPECT_EQ(1, platform_open_shared_read(at("file.bin").c_str(), &file));
    platform_close(file);
    EXPECT_EQ(0, what_is_noted().kept);
}

} // namespace
