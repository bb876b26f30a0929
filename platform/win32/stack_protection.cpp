/* The run-time part of the compiler's stack protection in the Windows
 * programs (-fstack-protector-strong): the guard value that each protected
 * function puts below its locals on entry and compares on return, and what
 * happens when it differs. The compiler's own support library does the same
 * but gets its guard from the cryptographic service, which imports advapi32
 * at load time and, before the program's entry, loads the crypto provider
 * and the user-interface libraries under it; this one needs the kernel
 * alone, so a batch run still starts with the kernel only and nothing is
 * loaded before the program has limited its library search.
 *
 * Every Windows program and test of the build links this (the top-level
 * CMakeLists.txt); nothing here is itself protected. */
#include <windows.h>
#include <stdint.h>

extern "C" {

/* The guard, read by every protected function. Its lowest byte is zero, so
 * an overflow by a string copy, which stops at a zero, cannot write the
 * guard back as it was. It holds a fixed value only until the constructor
 * below has run, and where the mix comes out as zero. */
#define FIXED_GUARD 0x2e5d4f00u
uintptr_t __stack_chk_guard = FIXED_GUARD;

/* The status that Windows itself reports for an overrun stack buffer. */
#define STACK_BUFFER_OVERRUN 0xC0000409u

/* A new guard for each process, mixed from values that differ between runs
 * and cannot be read from outside it before it starts: the time, the
 * process and thread numbers, the performance counter, the tick count and
 * where the stack and the program were placed. Run as a constructor, before
 * the program's entry and before any protected function that is still
 * running when it returns; it changes the guard only between calls. */
__attribute__((constructor, no_stack_protector)) static void set_up_stack_guard(void)
{
    FILETIME now;
    LARGE_INTEGER counter;
    uintptr_t guard = 0;

    GetSystemTimeAsFileTime(&now);
    guard ^= now.dwLowDateTime ^ now.dwHighDateTime;
    guard ^= GetCurrentProcessId() << 16;
    guard ^= GetCurrentThreadId();
    if (QueryPerformanceCounter(&counter))
        guard ^= counter.LowPart ^ (uintptr_t)counter.HighPart << 8;
    guard ^= GetTickCount() << 12;
    guard ^= (uintptr_t)&guard;
    guard ^= (uintptr_t)GetModuleHandleA(NULL) >> 4;
    guard &= ~(uintptr_t)0xFF;
    if (guard == 0)
        guard = FIXED_GUARD;
    __stack_chk_guard = guard;
}

/* A protected function found its guard overwritten: its frame, return
 * address included, cannot be trusted, so the process ends at once with
 * the status that the platform's own compilers end it with, and runs
 * nothing of its own on the way: no exception handler, no exit handler,
 * no message. */
__attribute__((noreturn, no_stack_protector)) void __stack_chk_fail(void)
{
    TerminateProcess(GetCurrentProcess(), STACK_BUFFER_OVERRUN);
    for (;;)
        ;
}

}
