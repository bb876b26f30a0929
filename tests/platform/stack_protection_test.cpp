// The stack protection of the Windows build (platform/win32/stack_protection.cpp),
// in child processes of this test: a function that overruns its buffer ends
// the process with the platform's overrun status before it can return, and
// every process starts with a guard of its own.
//
// Started as "stack_protection_test overrun N" the program runs a protected
// function that writes N bytes into a buffer of 16 and exits with 0 when it
// returns; as "stack_protection_test guard" it exits with its guard value.
#include <windows.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

extern "C" uintptr_t __stack_chk_guard;

namespace {

const DWORD STACK_BUFFER_OVERRUN = 0xC0000409u;
const DWORD CHILD_TIMEOUT_MS = 30000;

// The byte count comes from the command line, so the compiler cannot see
// the overrun coming and leave the write out or refuse it.
__attribute__((noinline)) int fill_buffer(size_t count)
{
    char buffer[16];
    volatile char *target = buffer;

    memset((char *)target, 'x', count);
    return target[0];
}

// Without this, an overrun in an unprotected build would end in the
// platform's crash handler (under Wine, a debugger that waits).
LONG WINAPI end_with_exception_code(EXCEPTION_POINTERS *exception)
{
    ExitProcess(exception->ExceptionRecord->ExceptionCode);
}

// Runs this program with the arguments and returns its exit code, or -1.
long long run_child(const std::string &arguments)
{
    char self[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(NULL, self, sizeof self);
    std::string line = "\"" + std::string(self, length) + "\" " + arguments;
    STARTUPINFOA startup = {};
    PROCESS_INFORMATION process = {};
    DWORD exit_code = 0;
    long long result = -1;

    startup.cb = sizeof startup;
    if (!CreateProcessA(self, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return -1;
    if (WaitForSingleObject(process.hProcess, CHILD_TIMEOUT_MS) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.hProcess, &exit_code))
        result = exit_code;
    else
        TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

TEST(stack_protection, an_overrun_buffer_ends_the_process_before_its_function_returns)
{
    const struct {
        const char *arguments;
        long long exit_code;
    } rows[] = {
        {"overrun 16", 0},
        {"overrun 20", STACK_BUFFER_OVERRUN},
        {"overrun 64", STACK_BUFFER_OVERRUN},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.exit_code, run_child(row.arguments)) << row.arguments;
}

TEST(stack_protection, every_process_starts_with_a_guard_of_its_own)
{
    long long first = run_child("guard");
    long long second = run_child("guard");

    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(0, first & 0xFF) << "the lowest byte stops a string copy";
    EXPECT_EQ(0, second & 0xFF);
    EXPECT_NE(0x2e5d4f00, first) << "the fixed value before start-up";
    EXPECT_EQ(0u, __stack_chk_guard & 0xFF);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "overrun") == 0) {
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        SetUnhandledExceptionFilter(end_with_exception_code);
        fill_buffer((size_t)atoi(argv[2]));
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "guard") == 0)
        return (int)__stack_chk_guard;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
