/* The window driver against real message boxes of another process: text,
 * buttons and icon are read as shown, and each way of answering reaches
 * the program. Argument: the message_box_shower program. */
#include "tests/window_driver/window_driver.h"

#include <gtest/gtest.h>
#include <stdio.h>

// Starts a separate program that shows one message box, finds that box from outside, and checks
// what the driver reads from it and does to it; the last test checks path conversion alone. main
// must fill this path before the tests run, because show_box launches it for every box. The
// program's exit code carries the box's answer back, so a press is checked end to end. The four
// extra bytes leave room for the "Z:" that the conversion puts before a Unix path.
static char shower[MAX_PATH + 4];

static const DWORD WINDOW_TIMEOUT_MS = 20000;

/* Starts the shower with one box; the box's handle, or null. */
static HWND show_box(started_program *program, UINT style, const char *caption,
                     const char *text)
{
    char arguments[512];

    // Both strings are quoted without escaping, so neither may hold a double quote or end in a
    // backslash.
    snprintf(arguments, sizeof arguments, "%x \"%s\" \"%s\"", style, caption, text);
    if (!start_program(shower, arguments, NULL, program))
        return NULL;
    return wait_for_window(program->process_id, "#32770", caption, WINDOW_TIMEOUT_MS);
}

TEST(window_driver, reads_and_answers_each_kind_of_box)
{
    // A button mask has the bit set whose number is the button's ID: Yes 6, No 7 and Cancel 2 give
    // 64 + 128 + 4 = 196.
    static const struct {
        UINT style;
        unsigned buttons;
        UINT icon;
        int press;
    } rows[] = {
        {MB_OK | MB_ICONINFORMATION, 1u << IDOK, MB_ICONINFORMATION, IDOK},
        {MB_YESNOCANCEL | MB_ICONQUESTION, (1u << IDYES) | (1u << IDNO) | (1u << IDCANCEL),
         MB_ICONQUESTION, IDNO},
        {MB_YESNO | MB_ICONWARNING, (1u << IDYES) | (1u << IDNO), MB_ICONWARNING, IDYES},
        {MB_OKCANCEL | MB_ICONERROR, (1u << IDOK) | (1u << IDCANCEL), MB_ICONERROR, IDCANCEL},
        {MB_RETRYCANCEL, (1u << IDRETRY) | (1u << IDCANCEL), 0, IDRETRY},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(testing::Message() << "row " << i << ", style 0x" << std::hex
                                        << rows[i].style);
        started_program program;
        char caption[64], text[128];
        DWORD exit_code = 0;

        snprintf(caption, sizeof caption, "Driver box %u", (unsigned)i);
        HWND box = show_box(&program, rows[i].style, caption, "First line, C:\\x\\y.ips");
        ASSERT_NE(box, (HWND)NULL);
        EXPECT_EQ(message_box_text(box, text, sizeof text), 1);
        EXPECT_STREQ(text, "First line, C:\\x\\y.ips");
        EXPECT_EQ(message_box_buttons(box), rows[i].buttons);
        EXPECT_EQ(message_box_icon(box), rows[i].icon);
        // The press ends the box, so text, buttons and icon must be read before it.
        EXPECT_EQ(press_button(box, rows[i].press), 1);
        EXPECT_EQ(wait_for_exit(&program, WINDOW_TIMEOUT_MS, &exit_code), 1);
        EXPECT_EQ(exit_code, (DWORD)rows[i].press);
        close_program(&program);
    }
}

TEST(window_driver, closing_a_box_answers_cancel_and_a_missing_button_is_not_pressed)
{
    started_program program;
    DWORD exit_code = 0;
    HWND box = show_box(&program, MB_YESNOCANCEL, "Driver close", "Close me");

    ASSERT_NE(box, (HWND)NULL);
    // This style has no OK button: the press must report 0 and leave the box open for the close
    // below.
    EXPECT_EQ(press_button(box, IDOK), 0);
    EXPECT_EQ(close_window(box), 1);
    EXPECT_EQ(wait_for_window_gone(box, WINDOW_TIMEOUT_MS), 1);
    EXPECT_EQ(wait_for_exit(&program, WINDOW_TIMEOUT_MS, &exit_code), 1);
    EXPECT_EQ(exit_code, (DWORD)IDCANCEL);
    close_program(&program);
}

TEST(window_driver, a_window_is_found_only_with_its_process_class_and_caption)
{
    started_program program;
    char text[8];
    HWND box = show_box(&program, MB_OK, "Driver search", "Long message text");

    ASSERT_NE(box, (HWND)NULL);
    // A process ID of 0, like the null class and caption in the next search, leaves that condition
    // out.
    EXPECT_EQ(wait_for_window(0, "#32770", "Driver search", 1000), box);
    EXPECT_EQ(wait_for_window(program.process_id, NULL, NULL, 1000) != NULL, true);
    // This search and the next two must find nothing and so use up their whole timeout, which is
    // why it is short.
    EXPECT_EQ(wait_for_window(GetCurrentProcessId(), NULL, "Driver search", 200), (HWND)NULL);
    EXPECT_EQ(wait_for_window(program.process_id, "Edit", "Driver search", 200), (HWND)NULL);
    EXPECT_EQ(wait_for_window(program.process_id, "#32770", "Driver", 200), (HWND)NULL);
    /* A text longer than the buffer is cut, and stays terminated. */
    EXPECT_EQ(message_box_text(box, text, sizeof text), 1);
    EXPECT_STREQ(text, "Long me");
    /* Gone with its program: a finished program leaves no window to find. */
    close_program(&program);
    EXPECT_EQ(wait_for_window_gone(box, WINDOW_TIMEOUT_MS), 1);
}

TEST(window_driver, unix_paths_map_to_drive_z)
{
    // The capacity counts the terminating zero: "/ab" becomes five characters and fits in 6, while
    // "/abc" would need 7 and is refused.
    static const struct {
        const char *path;
        int capacity;
        int result;
        const char *expected;
    } rows[] = {
        {"/work/a b/x.exe", 64, 1, "Z:\\work\\a b\\x.exe"},
        {"C:\\x\\y.exe", 64, 1, "C:\\x\\y.exe"},
        {"/ab", 6, 1, "Z:\\ab"},
        {"/abc", 6, 0, NULL},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        SCOPED_TRACE(rows[i].path);
        char out[64];
        EXPECT_EQ(windows_path_of(rows[i].path, out, rows[i].capacity), rows[i].result);
        if (rows[i].expected) {
            EXPECT_STREQ(out, rows[i].expected);
        }
    }
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so argv[1] is the program's
    // path.
    if (argc < 2 || !windows_path_of(argv[1], shower, sizeof shower)) {
        fprintf(stderr, "usage: window_driver_test MESSAGE_BOX_SHOWER\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
