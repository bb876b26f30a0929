/* Test file helpers on Windows: the Win32 file calls, so that tests under
 * Wine see the files exactly as the program does. */
#include "tests/support/test_files.h"

#include <windows.h>

#include <stdio.h>

// Does the file work of the tests through the Win32 ANSI calls, so names are taken in the
// process's code page. A test makes its folder first, builds names inside it with path_in, and
// removes the folder at the end. The file helpers close their handles before returning, and the
// writers also count a failed close as failure. The only state kept between calls is the counter
// that numbers the temporary folders.
std::string make_temp_folder(void)
{
    static unsigned counter = 0;
    char root[MAX_PATH + 1];
    std::string made;
    DWORD length = GetTempPathA(sizeof root, root);

    // A name already taken makes CreateDirectoryA fail, and the next attempt uses the next number:
    // process 1234 tries tavrix-test-1234-0, then tavrix-test-1234-1. GetTempPathA gives 0 on
    // failure and the needed size when the buffer is too small; either way the loop does not run
    // and the result is empty.
    for (int attempt = 0; made.empty() && length > 0 && length < sizeof root && attempt < 100;
         attempt++) {
        char name[64];
        snprintf(name, sizeof name, "tavrix-test-%lu-%u", (unsigned long)GetCurrentProcessId(),
                 counter++);
        // GetTempPathA ends its path with a backslash, so none is added.
        std::string path = std::string(root) + name;
        if (CreateDirectoryA(path.c_str(), NULL))
            made = path;
    }
    return made;
}

void remove_temp_folder(const std::string &folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "\\" + name;
            // DeleteFileA refuses a read-only file, so the attribute is cleared first. The folder
            // test below uses the attributes found by the search, which this call does not change.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_temp_folder(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        // The search keeps the folder open, which could hold up its removal below.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

std::string path_in(const std::string &folder, const std::string &name)
{
    return folder + "\\" + name;
}

int write_whole_file(const std::string &path, const bytes &content)
{
    // Share mode 0 makes this fail while another handle has the file open for reading or writing.
    // CREATE_ALWAYS empties an existing file.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD done = 0;
    int ok = file != INVALID_HANDLE_VALUE;
    if (ok && !content.empty())
        ok = WriteFile(file, content.data(), (DWORD)content.size(), &done, NULL) &&
             done == content.size();
    if (file != INVALID_HANDLE_VALUE)
        ok = CloseHandle(file) && ok;
    return ok;
}

int read_whole_file(const std::string &path, bytes *content)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    int ok = file != INVALID_HANDLE_VALUE;
    content->clear();
    while (ok) {
        uint8_t chunk[65536];
        DWORD got = 0;
        // At the end of the file ReadFile succeeds with 0 bytes, so ok stays 1; a failed read ends
        // the loop with ok 0. A file of 70000 bytes is read as 65536, 4464 and 0.
        ok = ReadFile(file, chunk, sizeof chunk, &got, NULL) != 0;
        content->insert(content->end(), chunk, chunk + got);
        if (got == 0)
            break;
    }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return ok;
}

int file_exists(const std::string &path)
{
    // A folder has attributes too, so it also counts as existing.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int file_size_of(const std::string &path, uint64_t *size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // Asks by name without opening the file for data, so a file held without sharing can still be
    // measured.
    int ok = GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0;
    *size = ok ? ((uint64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow : 0;
    return ok;
}

/* FILETIME counts 100 ns from 1601; this many seconds lie before 1970. */
static const int64_t SECONDS_1601_TO_1970 = 11644473600LL;

int set_write_time(const std::string &path, int64_t seconds)
{
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    // Second 0 becomes 11644473600 * 10000000 = 116444736000000000 units, which are then split
    // into two 32-bit halves.
    uint64_t value = (uint64_t)(seconds + SECONDS_1601_TO_1970) * 10000000u;
    FILETIME time;
    time.dwLowDateTime = (DWORD)value;
    time.dwHighDateTime = (DWORD)(value >> 32);
    int ok = file != INVALID_HANDLE_VALUE && SetFileTime(file, NULL, NULL, &time);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return ok;
}

// The reverse of set_write_time, dropping any part of a second: 116444736015000000 units give
// 11644473601, less the offset 1.
int write_time_of(const std::string &path, int64_t *seconds)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    int ok = GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0;
    uint64_t value = ((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) |
                     data.ftLastWriteTime.dwLowDateTime;
    *seconds = ok ? (int64_t)(value / 10000000u) - SECONDS_1601_TO_1970 : 0;
    return ok;
}

int make_sparse_file(const std::string &path, uint64_t size)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    LARGE_INTEGER end;
    int ok = file != INVALID_HANDLE_VALUE;
    end.QuadPart = (LONGLONG)size;
    // SetEndOfFile sets the size at the current position, so the pointer must move first. A size
    // of 2^63 or more turns negative in QuadPart, and the move then fails.
    ok = ok && SetFilePointerEx(file, end, NULL, FILE_BEGIN) && SetEndOfFile(file);
    if (file != INVALID_HANDLE_VALUE)
        ok = CloseHandle(file) && ok;
    return ok;
}

int write_file_at(const std::string &path, uint64_t offset, const bytes &content)
{
    // OPEN_EXISTING makes a missing file a failure and keeps the bytes outside the written range.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    LARGE_INTEGER at;
    DWORD done = 0;
    int ok = file != INVALID_HANDLE_VALUE;
    at.QuadPart = (LONGLONG)offset;
    ok = ok && SetFilePointerEx(file, at, NULL, FILE_BEGIN) &&
         WriteFile(file, content.data(), (DWORD)content.size(), &done, NULL) &&
         done == content.size();
    if (file != INVALID_HANDLE_VALUE)
        ok = CloseHandle(file) && ok;
    return ok;
}

/* The Windows platform follows links like any other name, so no test
 * needs one there. */
int make_symbolic_link(const std::string &, const std::string &)
{
    return 0;
}
