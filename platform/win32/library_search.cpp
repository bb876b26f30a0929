/* The library search of the Windows programs: see library_search.h. Kernel
 * calls only, so the settings remover and a batch run link nothing more. */
#include "platform/win32/library_search.h"

/* The headers of the oldest system the programs run on lack these. */
#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

typedef BOOL(WINAPI *default_directories_function)(DWORD);

/* The kernel's SetDefaultDllDirectories, or null on a system without it.
 * The flags of LoadLibraryExA that name search folders came with it (the
 * same loader update), so its presence tells whether they are understood. */
static default_directories_function default_directories(void)
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");

    if (kernel == NULL)
        return NULL;
    return (default_directories_function)(void *)GetProcAddress(kernel,
                                                                "SetDefaultDllDirectories");
}

int restrict_library_search(void)
{
    default_directories_function set_default_directories = default_directories();

    if (set_default_directories == NULL)
        return 0;
    return set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32) ? 1 : 0;
}

HMODULE load_system_library(const char *name)
{
    if (default_directories() == NULL)
        return LoadLibraryA(name);
    return LoadLibraryExA(name, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
}
