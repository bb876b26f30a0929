// The user-interface functions bound on first call: this program links the
// binding in place of the import libraries, as the patch tool does, and
// starts without any user-interface library.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

// The import pointer that calls of GetDesktopWindow go through.
extern void *desktop_window_import __asm__("__imp__GetDesktopWindow@0");

namespace {

// The first call loads the library and reaches the function with the
// caller's arguments, for the platform's calling convention and for a C
// function with a variable argument list; the pointer then holds the
// library's own address, so later calls go straight there. What the calls
// return is what the library's own functions give.
TEST(ui_entry_points, the_first_call_loads_the_library_and_calls_through)
{
    ASSERT_EQ(NULL, GetModuleHandleA("user32.dll")) << "user32 was loaded before any call";

    HWND desktop = GetDesktopWindow();
    HMODULE user32 = GetModuleHandleA("user32.dll");
    ASSERT_NE((HMODULE)NULL, user32);
    void *library_function = (void *)GetProcAddress(user32, "GetDesktopWindow");
    ASSERT_NE(nullptr, library_function);
    EXPECT_EQ(library_function, desktop_window_import);
    EXPECT_NE((HWND)NULL, desktop);
    EXPECT_EQ(((HWND(WINAPI *)(void))library_function)(), desktop);
    EXPECT_EQ(GetDesktopWindow(), desktop);

    char text[64];
    EXPECT_EQ(9, wsprintfA(text, "%d-%s-%c", -42, "abc", 'z'));
    EXPECT_STREQ("-42-abc-z", text);
    const char path[] = "C:\\a.b";
    EXPECT_EQ(path + 3, CharPrevA(path, path + 4));
    RECT rect = {1, 2, 3, 4};
    EXPECT_TRUE(OffsetRect(&rect, 10, 20));
    EXPECT_EQ(11, rect.left);
    EXPECT_EQ(24, rect.bottom);
}

// Each line of the list names a function that its library exports; a
// wrong library would end the program at that function's first call.
TEST(ui_entry_points, every_function_listed_is_exported_by_its_library)
{
    const struct {
        const char *library;
        const char *name;
    } rows[] = {
#define UI_ENTRY_POINT(library, name, decoration) {#library ".dll", #name},
#include "ui/ui_entry_points.h"
#undef UI_ENTRY_POINT
    };
    for (const auto &row : rows) {
        HMODULE library = LoadLibraryA(row.library);
        ASSERT_NE((HMODULE)NULL, library) << row.library;
        EXPECT_NE((FARPROC)NULL, GetProcAddress(library, row.name)) << row.library << " " << row.name;
    }
}

} // namespace
