/* A library that no system has, for the library-search tests to put beside
 * a program or into its working folder, as a download saved next to the
 * program would be. Loading it does nothing; what matters is whether a load
 * by its bare name finds it. */
#include <windows.h>

extern "C" __declspec(dllexport) int planted_library_marker(void)
{
    return 0x504c4e54;
}
