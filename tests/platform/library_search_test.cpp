// The library search of the Windows programs (platform/win32/library_search.h),
// in this process: a library planted beside the program or in the working
// folder is found by the standard search, but never by load_system_library,
// nor by any load by name once restrict_library_search has run; the system's
// libraries load all the same. Argument: the planted library
// (tests/support/planted_library.cpp).
#include "platform/win32/library_search.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_files.h"
#include "tests/window_driver/window_driver.h"

namespace {

const char PLANTED_NAME[] = "planted_library.dll";

char planted_source[MAX_PATH + 1];

// What the programs load by name, and some of what those load in turn.
const char *const SYSTEM_LIBRARIES[] = {
    "user32.dll",  "gdi32.dll",   "comctl32.dll", "comdlg32.dll",
    "shell32.dll", "shfolder.dll", "uxtheme.dll", "version.dll",
};

std::string program_folder()
{
    char self[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(NULL, self, sizeof self);
    std::string path(self, length);
    return path.substr(0, path.rfind('\\'));
}

// The two places a load by name looks first in the standard search: the
// program's folder, and the working folder (here a folder of its own).
class library_search : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        working_folder = make_temp_folder();
        ASSERT_FALSE(working_folder.empty());
        ASSERT_TRUE(SetCurrentDirectoryA(working_folder.c_str()));
        planted[0] = path_in(program_folder(), PLANTED_NAME);
        planted[1] = path_in(working_folder, PLANTED_NAME);
    }

    static void TearDownTestSuite()
    {
        SetCurrentDirectoryA(program_folder().c_str());
        DeleteFileA(planted[0].c_str());
        remove_temp_folder(working_folder);
    }

    static std::string working_folder;
    static std::string planted[2];
};

std::string library_search::working_folder;
std::string library_search::planted[2];

// Each place on its own: the standard search finds the library there (so
// the place is one a planted library would be found in), the system
// folder's search does not.
TEST_F(library_search, a_load_from_the_system_folder_passes_over_a_planted_library)
{
    for (const std::string &copy : planted) {
        ASSERT_TRUE(CopyFileA(planted_source, copy.c_str(), FALSE)) << copy;
        EXPECT_EQ((HMODULE)NULL, load_system_library(PLANTED_NAME)) << copy;
        HMODULE found = LoadLibraryA(PLANTED_NAME);
        EXPECT_NE((HMODULE)NULL, found) << "the standard search does not reach " << copy;
        if (found)
            FreeLibrary(found);
        ASSERT_TRUE(DeleteFileA(copy.c_str())) << copy;
    }
    for (const char *name : SYSTEM_LIBRARIES)
        EXPECT_NE((HMODULE)NULL, load_system_library(name)) << name;
}

// Runs last: the restriction holds for the rest of the process.
TEST_F(library_search, after_the_restriction_no_load_by_name_finds_a_planted_library)
{
    for (const std::string &copy : planted)
        ASSERT_TRUE(CopyFileA(planted_source, copy.c_str(), FALSE)) << copy;
    ASSERT_EQ(1, restrict_library_search()) << "the system has no restricted search";

    EXPECT_EQ((HMODULE)NULL, LoadLibraryA(PLANTED_NAME));
    EXPECT_EQ((HMODULE)NULL, LoadLibraryExA(PLANTED_NAME, NULL, 0));
    EXPECT_EQ((HMODULE)NULL, load_system_library(PLANTED_NAME));
    for (const char *name : SYSTEM_LIBRARIES)
        EXPECT_NE((HMODULE)NULL, LoadLibraryA(name)) << name;
    // A full path is the caller's own choice and still loads.
    HMODULE named = LoadLibraryA(planted[0].c_str());
    EXPECT_NE((HMODULE)NULL, named);
    if (named)
        FreeLibrary(named);
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2 || !windows_path_of(argv[1], planted_source, sizeof planted_source)) {
        fprintf(stderr, "usage: library_search_test PLANTED_LIBRARY\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
