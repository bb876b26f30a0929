/* Where the Windows programs load libraries from: the system folder only.
 * A program unpacked into a downloads folder sits beside whatever else was
 * saved there; a library of a name that the program, or a system library
 * under it, loads by bare name would otherwise be found in the program's
 * own folder (or the current one) first and run inside the program.
 *
 * restrict_library_search is called first thing in each program's entry,
 * before anything can load a library; every later load by name in the
 * process, the system libraries' own included, then searches the system
 * folder alone. load_system_library is for the program's own loads by name.
 * Both look the newer loader functions up at run time, so a system without
 * them (before Windows 8, or Windows 7 without its loader update) keeps the
 * standard search order. Side-by-side assemblies named in the manifest
 * (common controls version 6) are found all the same. */
#ifndef TAVRIX_LIBRARY_SEARCH_H
#define TAVRIX_LIBRARY_SEARCH_H

#include <windows.h>

/* Limits the process's default library search to the system folder
 * (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)). Returns 1 when
 * the search is limited, 0 when the system cannot limit it. */
int restrict_library_search(void);

/* Loads a system library by its bare name from the system folder
 * (LoadLibraryExA with LOAD_LIBRARY_SEARCH_SYSTEM32), or with the standard
 * search where the system has no such flag. Null when it cannot be loaded;
 * the caller frees what it got with FreeLibrary, or keeps it loaded. */
HMODULE load_system_library(const char *name);

#endif
