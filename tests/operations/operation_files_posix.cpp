/* POSIX side of the operations' test helpers. */
#include "tests/operations/operation_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

// Thin wrappers over POSIX calls that return 1 for success and 0 for failure, plus a recursive
// folder walk that gathers relative paths in one vector and sorts them at the end.
int make_folder(const std::string &path)
{
    return mkdir(path.c_str(), 0755) == 0;
}

int make_hard_link(const std::string &existing, const std::string &link)
{
    return ::link(existing.c_str(), link.c_str()) == 0;
}

int set_read_only(const std::string &path, int read_only)
{
    struct stat info;

    if (stat(path.c_str(), &info) != 0)
        return 0;
    mode_t mode = info.st_mode & 07777;
    // Read-only clears all three write bits (0666 becomes 0444), but undoing it restores only the
    // owner's, giving 0644.
    mode = read_only ? mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    return chmod(path.c_str(), mode) == 0;
}

int is_read_only(const std::string &path)
{
    struct stat info;

    // A failed stat also gives 0, the same answer as for a writable file.
    return stat(path.c_str(), &info) == 0 && !(info.st_mode & S_IWUSR);
}

static void list_into(const std::string &folder, const std::string &prefix,
                      std::vector<std::string> *names)
{
    DIR *listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (struct dirent *entry = readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        names->push_back(prefix + name);
        struct stat info;
        std::string path = folder + "/" + name;
        // lstat does not follow symbolic links, so a link to a folder is listed but not entered,
        // and link cycles cannot recurse endlessly.
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            list_into(path, prefix + name + "/", names);
    }
    closedir(listing);
}

std::vector<std::string> list_tree(const std::string &folder)
{
    std::vector<std::string> names;
    list_into(folder, "", &names);
    // readdir promises no order.
    std::sort(names.begin(), names.end());
    return names;
}
