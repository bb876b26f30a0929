// The library search of the real programs, under Wine: tavrix.exe with its
// window open and tavrix-uninstaller.exe with its question shown, each
// copied into a folder of its own, with a library planted beside it or in
// its working folder. A load of that library by its bare name, made inside
// the running program after its start-up code has run (a thread started in
// it at LoadLibraryA), finds nothing; the system's libraries load, common
// controls still in version 6 through the manifest, and so does the planted
// one by its full path, so the load itself works.
// Arguments: tavrix.exe, tavrix-uninstaller.exe, the planted library
// (tests/support/planted_library.cpp).
#include <windows.h>
#include <psapi.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_files.h"
#include "tests/window_driver/window_driver.h"

namespace {

const char PLANTED_NAME[] = "planted_library.dll";
const DWORD WINDOW_TIMEOUT_MS = 30000;
const DWORD LOAD_TIMEOUT_MS = 20000;
const DWORD EXIT_TIMEOUT_MS = 30000;
// What a load returns when the thread that makes it does not run.
const DWORD NOT_RUN = 0xFFFFFFFFu;

char tavrix_program[MAX_PATH + 1];
char remover_program[MAX_PATH + 1];
char planted_source[MAX_PATH + 1];

// LoadLibraryA(name) on a thread of its own inside the process; the
// thread's exit code is the module handle (32-bit), 0 when nothing was
// loaded. The kernel sits at the same address in every process.
DWORD load_in_process(HANDLE process, const char *name)
{
    SIZE_T size = strlen(name) + 1;
    void *remote_name = VirtualAllocEx(process, NULL, size, MEM_COMMIT | MEM_RESERVE,
                                       PAGE_READWRITE);
    HANDLE thread = NULL;
    DWORD result = NOT_RUN;
    LPTHREAD_START_ROUTINE load = (LPTHREAD_START_ROUTINE)(void *)GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "LoadLibraryA");

    if (remote_name == NULL || !WriteProcessMemory(process, remote_name, name, size, NULL))
        goto done;
    thread = CreateRemoteThread(process, NULL, 0, load, remote_name, 0, NULL);
    if (thread == NULL || WaitForSingleObject(thread, LOAD_TIMEOUT_MS) != WAIT_OBJECT_0 ||
        !GetExitCodeThread(thread, &result))
        result = NOT_RUN;
done:
    if (thread)
        CloseHandle(thread);
    if (remote_name)
        VirtualFreeEx(process, remote_name, 0, MEM_RELEASE);
    return result;
}

enum program_kind { PATCH_TOOL, SETTINGS_REMOVER };
enum planted_place { BESIDE_THE_PROGRAM, IN_THE_WORKING_FOLDER };

struct search_case {
    const char *name;
    program_kind program;
    planted_place place;
};

// Starts the copied program, waits for its first window (the main window,
// or the remover's question), makes the loads in it, then closes the
// window as a user would (the question answered No, so nothing is deleted).
void check_loads_in_running_program(const search_case &row)
{
    const char *source = row.program == PATCH_TOOL ? tavrix_program : remover_program;
    const char *file_name = row.program == PATCH_TOOL ? "tavrix.exe" : "tavrix-uninstaller.exe";
    std::string program_folder = make_temp_folder();
    std::string working_folder = make_temp_folder();
    std::string program = path_in(program_folder, file_name);
    std::string planted =
        path_in(row.place == BESIDE_THE_PROGRAM ? program_folder : working_folder, PLANTED_NAME);
    started_program started = {};
    HWND window = NULL;
    DWORD exit_code = 1;

    ASSERT_FALSE(program_folder.empty());
    ASSERT_FALSE(working_folder.empty());
    ASSERT_TRUE(CopyFileA(source, program.c_str(), FALSE)) << source;
    ASSERT_TRUE(CopyFileA(planted_source, planted.c_str(), FALSE)) << planted_source;
    ASSERT_TRUE(start_program(program.c_str(), NULL, working_folder.c_str(), &started));
    window = wait_for_window(started.process_id, "#32770", NULL, WINDOW_TIMEOUT_MS);
    EXPECT_NE((HWND)NULL, window) << "no window";
    // Its start-up done and its window waiting for input, as a user sees it.
    WaitForInputIdle(started.process, WINDOW_TIMEOUT_MS);
    if (window) {
        // The bare name first: a module already loaded would be found by
        // name wherever it came from.
        EXPECT_EQ(0u, load_in_process(started.process, PLANTED_NAME))
            << "the planted library was loaded from " << planted;
        for (const char *system_library : {"version.dll", "shfolder.dll", "uxtheme.dll"}) {
            DWORD module = load_in_process(started.process, system_library);
            EXPECT_NE(0u, module) << system_library;
            EXPECT_NE(NOT_RUN, module) << system_library;
        }
        if (row.program == PATCH_TOOL) {
            // Common controls still come as the manifest's side-by-side
            // assembly, version 6, not as the system folder's version 5.
            DWORD controls = load_in_process(started.process, "comctl32.dll");
            char controls_path[MAX_PATH + 1] = "";
            GetModuleFileNameExA(started.process, (HMODULE)(uintptr_t)controls, controls_path,
                                 sizeof controls_path);
            CharLowerA(controls_path);
            EXPECT_NE(nullptr, strstr(controls_path, "\\winsxs\\")) << controls_path;
            EXPECT_NE(nullptr, strstr(controls_path, "common-controls")) << controls_path;
            EXPECT_NE(nullptr, strstr(controls_path, "_6.0.")) << controls_path;
        }
        DWORD by_path = load_in_process(started.process, planted.c_str());
        EXPECT_NE(0u, by_path) << "not even by its full path";
        EXPECT_NE(NOT_RUN, by_path);
        if (row.program == PATCH_TOOL)
            EXPECT_TRUE(close_window(window));
        else
            EXPECT_TRUE(press_button(window, IDNO));
        EXPECT_TRUE(wait_for_exit(&started, EXIT_TIMEOUT_MS, &exit_code));
        EXPECT_EQ(0u, exit_code);
    }
    close_program(&started);
    remove_temp_folder(program_folder);
    remove_temp_folder(working_folder);
}

TEST(program_library_search, a_library_planted_where_the_program_runs_is_never_loaded_by_name)
{
    const search_case rows[] = {
        {"patch tool, library beside it", PATCH_TOOL, BESIDE_THE_PROGRAM},
        {"patch tool, library in its working folder", PATCH_TOOL, IN_THE_WORKING_FOLDER},
        {"settings remover, library beside it", SETTINGS_REMOVER, BESIDE_THE_PROGRAM},
        {"settings remover, library in its working folder", SETTINGS_REMOVER,
         IN_THE_WORKING_FOLDER},
    };
    for (const search_case &row : rows) {
        SCOPED_TRACE(row.name);
        check_loads_in_running_program(row);
    }
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A program that crashes ends (the programs started here inherit this)
    // instead of waiting in a debugger until the test's time is up.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    if (argc != 4 || !windows_path_of(argv[1], tavrix_program, sizeof tavrix_program) ||
        !windows_path_of(argv[2], remover_program, sizeof remover_program) ||
        !windows_path_of(argv[3], planted_source, sizeof planted_source)) {
        fprintf(stderr, "usage: program_library_search_test TAVRIX_EXE REMOVER_EXE PLANTED_DLL\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
