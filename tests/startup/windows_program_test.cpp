// The real tavrix.exe started with exact command lines (CreateProcessA):
// exit codes of batch runs and malformed lines, files written and files
// never written, quoted and unquoted paths; and, watched as a debugger
// watches it, which libraries a batch run and an interactive start load.
// The window itself is left to the window's tests.
#include <gtest/gtest.h>

#include <windows.h>

#include <ctype.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/operations/operation_files.h"
#include "tests/support/program_folder.h"
#include "tests/startup/windows_program.h"
#include "tests/support/test_files.h"
#include "tests/window_driver/window_driver.h"

namespace {

// A run of the program as its debugger sees it: the exit code (-1 when it
// could not start or was ended after a minute) and the file name, in lower
// case and without its folder, of every module loaded into its process.
struct watched_run {
    long exit_code;
    DWORD process_id;
    std::vector<std::string> modules;
};

// Declared by the headers only for Windows versions the build does not
// assume; the test's platform (Wine, Windows Vista and later) has it.
extern "C" DWORD WINAPI GetFinalPathNameByHandleA(HANDLE file, LPSTR path, DWORD capacity,
                                                  DWORD flags);

std::string module_name_of(HANDLE file)
{
    char path[MAX_PATH + 1];
    DWORD length = file != NULL ? GetFinalPathNameByHandleA(file, path, sizeof path, 0) : 0;
    std::string name = length > 0 && length < sizeof path ? std::string(path, length) : "?";
    name = name.substr(name.rfind('\\') + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return (char)tolower((unsigned char)c); });
    return name;
}

// Starts the program under its own debugger on this thread (debug events
// go to the thread that started the process) and follows it to its end.
// process_started is set as soon as the process id is known.
void watch_program(const std::string &program, const std::string &arguments, watched_run *run,
                   HANDLE process_started)
{
    std::string line = "\"" + program + "\" " + arguments;
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup = {};
    PROCESS_INFORMATION process = {};
    const DWORD deadline = GetTickCount() + 60000;
    int ended = 0;

    run->exit_code = -1;
    run->process_id = 0;
    startup.cb = sizeof startup;
    if (!CreateProcessA(program.c_str(), buffer.data(), NULL, NULL, FALSE, DEBUG_ONLY_THIS_PROCESS,
                        NULL, NULL, &startup, &process)) {
        SetEvent(process_started);
        return;
    }
    run->process_id = process.dwProcessId;
    SetEvent(process_started);
    while (!ended) {
        DEBUG_EVENT event;
        DWORD continuation = DBG_CONTINUE;
        if (!WaitForDebugEvent(&event, 1000)) {
            if ((long)(GetTickCount() - deadline) > 0)
                TerminateProcess(process.hProcess, 99);
            continue;
        }
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile != NULL)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            run->modules.push_back(module_name_of(event.u.LoadDll.hFile));
            if (event.u.LoadDll.hFile != NULL)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The loader's breakpoint is the debugger's; everything else is
            // the program's to handle.
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                continuation = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            if ((long)(GetTickCount() - deadline) <= 0)
                run->exit_code = (long)event.u.ExitProcess.dwExitCode;
            ended = 1;
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

watched_run run_watched(const std::string &program, const std::string &arguments)
{
    watched_run run;
    HANDLE started = CreateEventA(NULL, TRUE, FALSE, NULL);
    watch_program(program, arguments, &run, started);
    CloseHandle(started);
    return run;
}

// The libraries of the user interface, and what loading them brings along.
const char *const USER_INTERFACE_MODULES[] = {
    "user32.dll", "gdi32.dll",  "comctl32.dll", "comdlg32.dll", "shell32.dll",
    "combase.dll", "ole32.dll", "oleaut32.dll", "uxtheme.dll",
};

std::vector<std::string> user_interface_modules_in(const std::vector<std::string> &modules)
{
    std::vector<std::string> found;
    for (const char *library : USER_INTERFACE_MODULES)
        if (std::find(modules.begin(), modules.end(), library) != modules.end())
            found.push_back(library);
    return found;
}

std::string joined(const std::vector<std::string> &names)
{
    std::string text;
    for (const std::string &name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

using windows_program_test = program_folder;

TEST_F(windows_program_test, batch_runs_and_malformed_lines_end_with_their_exit_codes)
{
    // "{}" stands for the test's folder.
    const struct {
        const char *arguments;
        long exit_code;
        const char *written; // file written, or null when nothing may change
        const char *written_hex;
    } rows[] = {
        {"/c \"{}\\m m\\orig.smc\" \"{}\\m m\\game.smc\"", 0, "m m\\game.ips", PATCH_HEX},
        {"/i /c \"{}\\m m\\orig.smc\" \"{}\\m m\\game.smc\"", 0, "m m\\game.ips", PATCH_HEX},
        {"/a/c\"{}\\m m\\orig.smc\"\"{}\\m m\\game.smc\"", 0, "m m\\game.ips", PATCH_HEX},
        {"/a \"{}\\p\\fix.ips\" \"{}\\r\\game.smc\"", 0, "p\\fix.smc", "41 42 78 44 45 79 79 48"},
        {"\"{}\\p\\fix.ips\" /a \"{}\\r\\game.smc\"", 0, "p\\fix.smc", "41 42 78 44 45 79 79 48"},
        {"\"{}\\p\\fix.ips\" \"{}\\r\\game.smc\" /a", 0, "p\\fix.smc", "41 42 78 44 45 79 79 48"},
        {"/a \"{}\\p\\none.ips\" \"{}\\r\\game.smc\"", 1, nullptr, nullptr},
        {"/a \"{}\\p\\cut.ips\" \"{}\\r\\game.smc\"", 1, nullptr, nullptr},
        {"/a {}\\p\\fix.ips {}\\r\\game.smc", 1, nullptr, nullptr},
        {"/a {}\\p\\fix.ips", 1, nullptr, nullptr},
        {"/apply \"{}\\p\\fix.ips\" \"{}\\r\\game.smc\"", 1, nullptr, nullptr},
        {"/a \"{}\\p\\fix.ips", 1, nullptr, nullptr},
        {"/a", 1, nullptr, nullptr},
        {"/a\t\"{}\\p\\fix.ips\" \"{}\\r\\game.smc\"", 1, nullptr, nullptr},
        // malformed: refused before anything runs, though an operation is named
        {"/a \"{}\\p\\fix.ips\" \"{}\\r\\game.smc\" \"z\"", 1, nullptr, nullptr},
        {"\"{}\\p\\fix.ips\" {}\\r\\game.smc", 1, nullptr, nullptr},
        {"/c \"{}\\m m\\orig.smc\" \"{}\\m m\\game.smc\" \"{}\\m m\\game.smc\"", 1, nullptr,
         nullptr},
        // the unmodified file spelled in other letter case is the patch file
        {"/c \"{}\\m m\\GAME.IPS\" \"{}\\m m\\game.smc\"", 1, nullptr, nullptr},
        {"/a \"{}\\p\\fix.ips\" \"{}\\P\\FIX.IPS\"", 1, nullptr, nullptr},
    };
    for (const auto &row : rows) {
        TearDown();
        SetUp();
        std::string arguments = row.arguments;
        for (size_t brace; (brace = arguments.find("{}")) != std::string::npos;)
            arguments.replace(brace, 2, folder);
        const std::vector<std::string> before = tree_with_contents();

        EXPECT_EQ(row.exit_code, run_program(arguments)) << row.arguments;
        if (row.written != nullptr) {
            bytes content;
            EXPECT_TRUE(read_whole_file(at(row.written), &content)) << row.arguments;
            EXPECT_EQ(to_hex(from_hex(row.written_hex)), to_hex(content)) << row.arguments;
        } else {
            EXPECT_EQ(before, tree_with_contents()) << row.arguments;
        }
    }
}

// Outputs named without a folder: a bare name in the current folder, a
// file at a drive's root, and a drive-relative name ("C:fix.ips") while the
// current folder lies on another drive (under Wine Z:\proc, a folder of the
// Unix root where no file can be made), which is C:'s current folder, the
// root here. Each is written whole, with its temporary file beside it,
// where the move stays on one drive; no temporary file is left.
TEST_F(windows_program_test, outputs_without_a_folder_are_written_where_their_names_lead)
{
    char previous[MAX_PATH + 1];
    ASSERT_NE(0u, GetCurrentDirectoryA(sizeof previous, previous));
    const std::string root_name = "tvx" + std::to_string(GetCurrentProcessId());
    const struct {
        const char *name;
        std::string current;   // the current folder of the run
        std::string arguments; // "{}" is the test's folder
        std::string patch;     // where the patch is put
        std::string written;   // the copy's full path
    } rows[] = {
        {"bare name", folder + "\\p", "/a \"fix.ips\" \"{}\\r\\game.smc\"", at("p", "fix.ips"),
         at("p", "fix.smc")},
        {"drive root", folder, "/a \"C:\\" + root_name + ".ips\" \"{}\\r\\game.smc\"",
         "C:\\" + root_name + ".ips", "C:\\" + root_name + ".smc"},
        {"drive-relative", "Z:\\proc", "/a \"C:" + root_name + ".ips\" \"{}\\r\\game.smc\"",
         "C:\\" + root_name + ".ips", "C:\\" + root_name + ".smc"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string arguments = row.arguments;
        for (size_t brace; (brace = arguments.find("{}")) != std::string::npos;)
            arguments.replace(brace, 2, folder);
        ASSERT_TRUE(write_whole_file(row.patch, from_hex(PATCH_HEX)));
        DeleteFileA(row.written.c_str());
        ASSERT_TRUE(SetCurrentDirectoryA(row.current.c_str())) << row.current;
        const long exit_code = run_program(arguments);
        SetCurrentDirectoryA(previous);
        bytes content;
        const int read = read_whole_file(row.written, &content);
        if (row.patch.compare(0, 3, "C:\\") == 0 && row.patch.find('\\', 3) == std::string::npos) {
            DeleteFileA(row.patch.c_str());
            DeleteFileA(row.written.c_str());
        }
        EXPECT_EQ(0, exit_code);
        EXPECT_TRUE(read);
        EXPECT_EQ("41 42 78 44 45 79 79 48", to_hex(content));
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA("C:\\tav*.tmp", &found);
        EXPECT_EQ(INVALID_HANDLE_VALUE, search) << "a temporary file at C:\\";
        if (search != INVALID_HANDLE_VALUE)
            FindClose(search);
        for (const std::string &name : list_tree(folder))
            EXPECT_EQ(std::string::npos, name.find(".tmp")) << name;
    }
}

// Under code page 932 (run with a Japanese locale): double-byte names on
// the command line, the copy keeping an extension that ends in a trail byte
// 0x5C (表 is 95 5C, ソ is 83 5C).
TEST_F(windows_program_test, cp932_names_on_the_command_line)
{
    ASSERT_EQ(932u, GetACP()) << "run this test with LC_ALL=ja_JP.UTF-8";
    ASSERT_TRUE(write_whole_file(at("r\\\x83\x5c.\x95\x5c"), from_text(ORIGINAL)));
    ASSERT_TRUE(write_whole_file(at("m m\\\x95\x5c.\x83\x5c"), from_text(MODIFIED)));

    EXPECT_EQ(0, run_program("/a \"" + at("p\\fix.ips") + "\" \"" + at("r\\\x83\x5c.\x95\x5c") + "\""));
    bytes content;
    EXPECT_TRUE(read_whole_file(at("p\\fix.\x95\x5c"), &content));
    EXPECT_EQ(to_hex(from_text(MODIFIED)), to_hex(content));

    EXPECT_EQ(0, run_program("/c \"" + at("m m\\orig.smc") + "\" \"" + at("m m\\\x95\x5c.\x83\x5c") + "\""));
    EXPECT_TRUE(read_whole_file(at("m m\\\x95\x5c.ips"), &content));
    EXPECT_EQ(to_hex(from_hex(PATCH_HEX)), to_hex(content));
}

// A batch run, done or failed, and a malformed line start and end with the
// kernel alone: no user-interface library is loaded into the process, not
// even for a moment (a library would be seen when it loads). A library
// that the program imports at load time, or loads for a character walk,
// formatting or a send to the missing window, shows up here.
TEST_F(windows_program_test, batch_runs_load_no_user_interface_library)
{
    const struct {
        const char *arguments;
        long exit_code;
    } rows[] = {
        {"/c \"{}\\m m\\orig.smc\" \"{}\\m m\\game.smc\"", 0},
        {"/a \"{}\\p\\fix.ips\" \"{}\\r\\game.smc\"", 0},
        {"/a \"{}\\p\\cut.ips\" \"{}\\r\\game.smc\"", 1},
        {"/c \"{}\\m m\\none.smc\" \"{}\\m m\\game.smc\"", 1},
        {"/a \"{}\\p\\fix.ips\" \"{}\\r\\game.smc\" \"z\"", 1},
    };
    for (const auto &row : rows) {
        std::string arguments = row.arguments;
        for (size_t brace; (brace = arguments.find("{}")) != std::string::npos;)
            arguments.replace(brace, 2, folder);

        const watched_run run = run_watched(program_path(), arguments);
        EXPECT_EQ(row.exit_code, run.exit_code) << row.arguments;
        // The watch saw the process's modules at all.
        EXPECT_NE(run.modules.end(), std::find(run.modules.begin(), run.modules.end(), "kernel32.dll"))
            << row.arguments << ": " << joined(run.modules);
        EXPECT_EQ("", joined(user_interface_modules_in(run.modules)))
            << row.arguments << ": " << joined(run.modules);
    }
}

// The control: an interactive start loads the user-interface libraries
// when it needs them, opens its window as before and ends with 0 when the
// window is closed. It runs from a copy in the test's folder, where it
// keeps its settings file.
TEST_F(windows_program_test, interactive_start_loads_the_libraries_and_opens_the_window)
{
    const std::string program = at("tavrix.exe");
    ASSERT_TRUE(CopyFileA(program_path().c_str(), program.c_str(), FALSE));
    watched_run run = {};
    HANDLE started = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::thread watcher(watch_program, program, std::string(""), &run, started);
    WaitForSingleObject(started, INFINITE);
    CloseHandle(started);

    HWND window = run.process_id != 0 ? wait_for_window(run.process_id, "#32770", "Tavrix", 30000)
                                      : NULL;
    EXPECT_NE((HWND)NULL, window);
    if (window != NULL)
        EXPECT_TRUE(close_window(window));
    else if (run.process_id != 0) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, run.process_id);
        if (process != NULL) {
            TerminateProcess(process, 99);
            CloseHandle(process);
        }
    }
    watcher.join();

    EXPECT_EQ(0, run.exit_code);
    const std::vector<std::string> loaded = user_interface_modules_in(run.modules);
    for (const char *library : {"user32.dll", "comctl32.dll"})
        EXPECT_NE(loaded.end(), std::find(loaded.begin(), loaded.end(), library))
            << library << " not in: " << joined(run.modules);
}

} // namespace
