/* Where the native program's tests find the program they run. */
#ifndef TAVRIX_NATIVE_PROGRAM_PATH_H
#define TAVRIX_NATIVE_PROGRAM_PATH_H

#include <limits.h>
#include <unistd.h>

#include <string>

// The program lands at the top of the build tree, two folders above the
// test program that calls this.
inline std::string program_path()
{
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = length > 0 ? std::string(self, (size_t)length) : std::string();
    path = path.substr(0, path.rfind('/'));
    return path + "/../../tavrix";
}

#endif
