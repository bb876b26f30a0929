/* Windows side of the operations' test helpers. */
#include "tests/operations/operation_files.h"

#include <windows.h>

#include <algorithm>

// Wraps Win32 ANSI file calls for the tests, turning each outcome into 1 or 0, and lists a folder
// tree by recursion into one shared vector that is sorted at the end.
int make_folder(const std::string &path)
{
    return CreateDirectoryA(path.c_str(), NULL) != 0;
}

int make_hard_link(const std::string &existing, const std::string &link)
{
    // The new name goes first here, the reverse of this function's own parameters.
    return CreateHardLinkA(link.c_str(), existing.c_str(), NULL) != 0;
}

int set_read_only(const std::string &path, int read_only)
{
    DWORD attributes = GetFileAttributesA(path.c_str());

    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    // The call below sets the whole attribute set, so the other bits are carried over: 0x20
    // becomes 0x21, and back.
    attributes = read_only ? attributes | FILE_ATTRIBUTE_READONLY
                           : attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY;
    return SetFileAttributesA(path.c_str(), attributes) != 0;
}

int is_read_only(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());

    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // count as read-only.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

static void list_into(const std::string &folder, const std::string &prefix,
                      std::vector<std::string> *names)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = found.cFileName;
        // Descending into "." would recurse without end; continue still runs FindNextFileA.
        if (name == "." || name == "..")
            continue;
        names->push_back(prefix + name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            list_into(folder + "\\" + name, prefix + name + "\\", names);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::vector<std::string> list_tree(const std::string &folder)
{
    std::vector<std::string> names;
    list_into(folder, "", &names);
    // The search order depends on the file system; sorting lets callers compare two listings
    // directly.
    std::sort(names.begin(), names.end());
    return names;
}
