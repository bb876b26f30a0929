/* What the processor can run, as the kernel reports it. */
#include "platform/platform.h"

#include <windows.h>

int platform_has_sse2(void)
{
    return IsProcessorFeaturePresent(PF_XMMI64_INSTRUCTIONS_AVAILABLE) != 0;
}
