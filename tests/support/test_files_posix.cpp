/* Test file helpers natively: mkdtemp, stdio, and truncate for sparse files. */
#include "tests/support/test_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Gives tests real files and folders through stdio and POSIX calls. A test makes its folder first,
// builds names inside it with path_in, and removes the folder with its content at the end. The
// helpers keep no state between calls, and the file helpers close what they open before returning.
// Failure comes back as 0 or an empty string, while removal reports nothing.
std::string make_temp_folder(void)
{
    const char *root = getenv("TMPDIR");
    std::string pattern = std::string(root != nullptr && *root != '\0' ? root : "/tmp") +
                          "/tavrix-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable buffer with its own terminating
    // zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

void remove_temp_folder(const std::string &folder)
{
    DIR *listing = opendir(folder.c_str());
    if (listing != nullptr) {
        struct dirent *entry;
        while ((entry = readdir(listing)) != nullptr) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "/" + name;
            struct stat info;
            // lstat looks at a link itself, so a link to a folder is unlinked; with stat, the
            // folder it points to would be emptied.
            if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                remove_temp_folder(path);
            else
                unlink(path.c_str());
        }
        closedir(listing);
    }
    // rmdir takes only an empty folder, so this must follow the loop.
    rmdir(folder.c_str());
}

std::string path_in(const std::string &folder, const std::string &name)
{
    return folder + "/" + name;
}

int write_whole_file(const std::string &path, const bytes &content)
{
    FILE *file = fopen(path.c_str(), "wb");
    int ok = file != nullptr;
    if (ok && !content.empty())
        ok = fwrite(content.data(), 1, content.size(), file) == content.size();
    if (file != nullptr)
        ok = fclose(file) == 0 && ok;
    return ok;
}

int read_whole_file(const std::string &path, bytes *content)
{
    FILE *file = fopen(path.c_str(), "rb");
    int ok = file != nullptr;
    content->clear();
    while (ok) {
        uint8_t chunk[65536];
        size_t got = fread(chunk, 1, sizeof chunk, file);
        content->insert(content->end(), chunk, chunk + got);
        // A short read means the end or an error, and ferror tells which. A file of exactly 65536
        // bytes takes a second read, which gets 0.
        if (got < sizeof chunk) {
            ok = !ferror(file);
            break;
        }
    }
    if (file != nullptr)
        fclose(file);
    return ok;
}

int file_exists(const std::string &path)
{
    struct stat info;
    // stat follows links, so a link whose target is gone counts as missing.
    return stat(path.c_str(), &info) == 0;
}

int file_size_of(const std::string &path, uint64_t *size)
{
    struct stat info;
    int ok = stat(path.c_str(), &info) == 0;
    *size = ok ? (uint64_t)info.st_size : 0;
    return ok;
}

int set_write_time(const std::string &path, int64_t seconds)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    // The access time stays as it is; only the second entry, the modification time, is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (time_t)seconds;
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

int write_time_of(const std::string &path, int64_t *seconds)
{
    struct stat info;
    int ok = stat(path.c_str(), &info) == 0;
    *seconds = ok ? (int64_t)info.st_mtim.tv_sec : 0;
    return ok;
}

int make_sparse_file(const std::string &path, uint64_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // The file is empty after O_TRUNC, so ftruncate extends it with a hole that reads as zeros.
    int ok = fd >= 0 && ftruncate(fd, (off_t)size) == 0;
    if (fd >= 0)
        ok = close(fd) == 0 && ok;
    return ok;
}

int write_file_at(const std::string &path, uint64_t offset, const bytes &content)
{
    // Without O_CREAT a missing file is a failure, and without O_TRUNC the bytes around the
    // written part stay.
    int fd = open(path.c_str(), O_WRONLY);
    int ok = fd >= 0 && pwrite(fd, content.data(), content.size(), (off_t)offset) ==
                            (ssize_t)content.size();
    if (fd >= 0)
        ok = close(fd) == 0 && ok;
    return ok;
}

int make_symbolic_link(const std::string &target, const std::string &link)
{
    // The target need not exist, but an existing name at link makes this fail.
    return symlink(target.c_str(), link.c_str()) == 0;
}
