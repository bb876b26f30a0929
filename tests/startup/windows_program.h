/* Starting the real tavrix.exe, which sits at the top of the build tree,
 * with an exact command line (CreateProcessA: the line reaches the program
 * in the ANSI code page of the test that starts it). */
#ifndef TAVRIX_WINDOWS_PROGRAM_H
#define TAVRIX_WINDOWS_PROGRAM_H

#include <windows.h>

#include <string>
#include <vector>

// The program lands at the top of the build tree, two folders above this test.
inline std::string program_path()
{
    char self[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(NULL, self, sizeof self);
    std::string path(self, length < sizeof self ? length : 0);
    path = path.substr(0, path.rfind('\\'));
    return path + "\\..\\..\\tavrix.exe";
}

// Starts the program with the argument text after its quoted name and
// waits for it; -1 when it could not start or did not end within a minute.
inline long run_program(const std::string &arguments)
{
    const std::string program = program_path();
    std::string line = "\"" + program + "\" " + arguments;
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup = {};
    PROCESS_INFORMATION process = {};
    DWORD exit_code = 0;
    long result = -1;

    startup.cb = sizeof startup;
    if (CreateProcessA(program.c_str(), buffer.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                       &process)) {
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process.hProcess, &exit_code))
            result = (long)exit_code;
        else
            TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return result;
}

#endif
