/* POSIX stand-in for the processor-feature query: the compiler's own probe
 * of the processor (CPUID on x86). */
#include "platform/platform.h"

int platform_has_sse2(void)
{
    return __builtin_cpu_supports("sse2") != 0;
}
