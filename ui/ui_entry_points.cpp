/* Binds the user-interface entry points of ui/ui_entry_points.h on their
 * first call. Each function gets the import pointer that the compiler calls
 * through for a function declared by the Windows headers (__imp__Name@N),
 * defined here instead of by the import library. The pointer starts at a
 * small stub; the first call runs the stub, which loads the library, looks
 * the function up, stores its address in the pointer and jumps to it with
 * the caller's arguments untouched. Later calls go straight to the library.
 *
 * The stubs are 32-bit x86 code: this file belongs to the i686 build only.
 * Libraries loaded here stay loaded until the process ends, as load-time
 * imports do, and come from the system folder alone (comctl32 through the
 * manifest's side-by-side assembly, as before), never from the program's
 * folder. */
#include <windows.h>

#include "platform/win32/library_search.h"

enum ui_library { USER32, GDI32, COMCTL32, COMDLG32, SHELL32, UI_LIBRARY_COUNT };

static const char *const LIBRARY_NAMES[UI_LIBRARY_COUNT] = {
    "user32.dll", "gdi32.dll", "comctl32.dll", "comdlg32.dll", "shell32.dll",
};

/* What the system loader reports when an import cannot be satisfied. */
#define LIBRARY_NOT_FOUND 0xC0000135u
#define ENTRY_POINT_NOT_FOUND 0xC0000139u

/* The stub of a function: its import pointer's address in eax, then the
 * common part. Nothing else is touched, so the arguments the caller pushed
 * (for any calling convention) are still in place for the real function. */
#define UI_ENTRY_POINT(library, name, decoration)                                            \
    extern "C" __attribute__((naked)) void load_##name(void)                                \
    {                                                                                        \
        __asm__("movl $__imp__" #name decoration ", %eax\n\t"                               \
                "jmp ui_bind_and_jump");                                                     \
    }                                                                                        \
    void *import_##name __asm__("__imp__" #name decoration) = (void *)load_##name;
#include "ui/ui_entry_points.h"
#undef UI_ENTRY_POINT

struct ui_entry_point {
    void **import;
    enum ui_library library;
    const char *name;
};

static const ui_entry_point ENTRY_POINTS[] = {
#define UI_ENTRY_POINT(library, name, decoration) {&import_##name, library, #name},
#include "ui/ui_entry_points.h"
#undef UI_ENTRY_POINT
};

static HMODULE loaded_libraries[UI_LIBRARY_COUNT];

/* Resolves one import pointer and returns the function's address. The
 * window's thread and a worker may both get here for one function; both
 * find the same address and store it whole, so either store may win.
 * Without the library or the function the program cannot go on, and ends
 * as the loader would have refused to start it. */
extern "C" __attribute__((used, force_align_arg_pointer)) void *
bind_entry_point(void **import) __asm__("ui_bind_entry_point");

extern "C" void *bind_entry_point(void **import)
{
    const ui_entry_point *entry = NULL;
    HMODULE library = NULL;
    FARPROC function = NULL;

    for (size_t i = 0; i < sizeof ENTRY_POINTS / sizeof ENTRY_POINTS[0]; i++)
        if (ENTRY_POINTS[i].import == import)
            entry = &ENTRY_POINTS[i];
    if (entry == NULL)
        ExitProcess(ENTRY_POINT_NOT_FOUND);
    library = loaded_libraries[entry->library];
    if (library == NULL) {
        library = load_system_library(LIBRARY_NAMES[entry->library]);
        if (library == NULL)
            ExitProcess(LIBRARY_NOT_FOUND);
        loaded_libraries[entry->library] = library;
    }
    function = GetProcAddress(library, entry->name);
    if (function == NULL)
        ExitProcess(ENTRY_POINT_NOT_FOUND);
    *import = (void *)function;
    return (void *)function;
}

/* The common part of every stub: keeps ecx and edx (which carry arguments
 * in some calling conventions), binds, and jumps to the function as if it
 * had been called directly. */
extern "C" __attribute__((naked)) void bind_and_jump(void) __asm__("ui_bind_and_jump");

extern "C" void bind_and_jump(void)
{
    __asm__("pushl %ecx\n\t"
            "pushl %edx\n\t"
            "pushl %eax\n\t"
            "call ui_bind_entry_point\n\t"
            "addl $4, %esp\n\t"
            "popl %edx\n\t"
            "popl %ecx\n\t"
            "jmp *%eax");
}
