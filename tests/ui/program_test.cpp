/* The real program (its path the first argument) in processes of its own:
 * settings at start and exit, next to it or with /i in the application
 * data, the single-instance guard, and a batch run beside the window. */
#include <windows.h>
#include <shlobj.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_files.h"
#include "tests/window_driver/window_driver.h"
#include "texts/texts.h"
#include "ui/main_window.h"
#include "ui/resources/resource.h"

namespace {

const DWORD WAIT_MS = 15000;
std::string program_source;

struct window_count {
    int count;
};

BOOL CALLBACK count_main_windows(HWND window, LPARAM parameter)
{
    char class_name[16];
    char caption[16];
    if (IsWindowVisible(window) && GetClassNameA(window, class_name, sizeof class_name) &&
        strcmp(class_name, "#32770") == 0 && GetWindowTextA(window, caption, sizeof caption) &&
        strcmp(caption, "Tavrix") == 0)
        ((window_count *)parameter)->count++;
    return TRUE;
}

struct other_search {
    DWORD process_id;
    HWND except;
    HWND found;
};

BOOL CALLBACK match_other(HWND window, LPARAM parameter)
{
    other_search *search = (other_search *)parameter;
    DWORD process_id = 0;
    char class_name[16];
    char caption[16];
    GetWindowThreadProcessId(window, &process_id);
    if (window != search->except && process_id == search->process_id &&
        IsWindowVisible(window) && GetClassNameA(window, class_name, sizeof class_name) &&
        strcmp(class_name, "#32770") == 0 && GetWindowTextA(window, caption, sizeof caption) &&
        strcmp(caption, "Tavrix") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

/* The first window of the process, other than the main window, that match
 * accepts, polled for until timeout_ms have passed; null when none came. */
HWND wait_for_other_window(DWORD process_id, HWND main_window, DWORD timeout_ms,
                           WNDENUMPROC match)
{
    other_search search = {process_id, main_window, NULL};
    DWORD start = GetTickCount();
    for (;;) {
        EnumWindows(match, (LPARAM)&search);
        if (search.found != NULL || GetTickCount() - start > timeout_ms)
            return search.found;
        Sleep(10);
    }
}

/* A window of the process with the main window's class and caption other
 * than the main window itself: one of its message boxes. */
HWND wait_for_box(DWORD process_id, HWND main_window, DWORD timeout_ms)
{
    return wait_for_other_window(process_id, main_window, timeout_ms, match_other);
}

int visible_main_windows(void)
{
    window_count counted = {0};
    EnumWindows(count_main_windows, (LPARAM)&counted);
    return counted.count;
}

std::string setting(const std::string &file, const char *section, const char *key)
{
    char value[512];
    GetPrivateProfileStringA(section, key, "(missing)", value, sizeof value, file.c_str());
    return value;
}

std::string box_text(HWND window, int id)
{
    char text[512];
    control_text(window, id, text, sizeof text);
    return text;
}

/* What a second start sends the running window: its path in UTF-16, as
 * WM_COPYDATA of the kind the window knows. The window's answer: 1 when it
 * took the path. */
LRESULT hand_path(HWND window, const wchar_t *path)
{
    COPYDATASTRUCT data;
    data.dwData = HANDED_PATH_DATA_KIND;
    data.cbData = (DWORD)((wcslen(path) + 1) * sizeof(wchar_t));
    data.lpData = (void *)path;
    return SendMessageW(window, WM_COPYDATA, 0, (LPARAM)&data);
}

class program_test : public ::testing::Test {
protected:
    std::string folder;
    std::string program;
    /* Ended in TearDown when a failed test left them running. */
    started_program programs[2];

    void SetUp() override
    {
        memset(programs, 0, sizeof programs);
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
        program = path_in(folder, "tavrix.exe");
        ASSERT_TRUE(CopyFileA(program_source.c_str(), program.c_str(), FALSE));
    }

    void TearDown() override
    {
        close_program(&programs[0]);
        close_program(&programs[1]);
        remove_temp_folder(folder);
    }

    /* Starts the program; waits for its window. */
    HWND start(const char *arguments, started_program *started)
    {
        if (!start_program(program.c_str(), arguments, folder.c_str(), started))
            return NULL;
        return wait_for_window(started->process_id, "#32770", "Tavrix", WAIT_MS);
    }

    /* Closes the window as the user would; the program must end with 0. */
    void close_and_expect_exit(HWND window, started_program *started)
    {
        DWORD exit_code = 99;
        ASSERT_TRUE(close_window(window));
        ASSERT_TRUE(wait_for_exit(started, WAIT_MS, &exit_code));
        EXPECT_EQ(exit_code, 0u);
        close_program(started);
    }
};

TEST_F(program_test, settings_are_read_at_start_and_all_five_written_at_exit)
{
    std::string ini = path_in(folder, "tavrix.ini");
    ASSERT_TRUE(write_whole_file(ini, from_text("[INITDIR]\r\nP1M0=C:\\first\r\n"
                                                "P2M1=C:\\fourth\r\n[OPTION]\r\nALWAYSONTOP=1\r\n")));
    started_program &started = programs[0];
    /* Two paths on the line: only the first is shown. */
    HWND window = start("\"C:\\x\\fix.ips\" \"C:\\x\\game.bin\"", &started);
    ASSERT_NE(window, (HWND)NULL);
    EXPECT_EQ(box_text(window, IDC_PATH1), "C:\\x\\fix.ips");
    EXPECT_EQ(box_text(window, IDC_PATH2), "");
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_OPERATION, CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    /* Switched off here; the mode chosen is not kept. */
    SendMessageA(window, WM_COMMAND, IDM_TOPMOST, 0);
    SendMessageA(window, WM_COMMAND, IDM_MODE_CREATE, 0);
    EXPECT_FALSE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    close_and_expect_exit(window, &started);

    EXPECT_EQ(setting(ini, "INITDIR", "P1M0"), "C:\\first");
    EXPECT_EQ(setting(ini, "INITDIR", "P2M0"), "");
    EXPECT_EQ(setting(ini, "INITDIR", "P1M1"), "");
    EXPECT_EQ(setting(ini, "INITDIR", "P2M1"), "C:\\fourth");
    EXPECT_EQ(setting(ini, "OPTION", "ALWAYSONTOP"), "0");

    /* The next start opens in apply mode with the saved option. */
    window = start(NULL, &started);
    ASSERT_NE(window, (HWND)NULL);
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_OPERATION, CB_GETCURSEL, 0, 0), 0);
    EXPECT_FALSE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    close_and_expect_exit(window, &started);
}

TEST_F(program_test, with_i_the_settings_live_in_the_application_data_folder)
{
    char application_data[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(NULL, CSIDL_APPDATA, NULL, 0, application_data), S_OK);
    std::string maker_folder = std::string(application_data) + "\\korvane";
    std::string ini = maker_folder + "\\tavrix.ini";
    DeleteFileA(ini.c_str());
    RemoveDirectoryA(maker_folder.c_str());

    started_program &started = programs[0];
    HWND window = start("/i", &started);
    ASSERT_NE(window, (HWND)NULL);
    SendMessageA(window, WM_COMMAND, IDM_TOPMOST, 0);
    close_and_expect_exit(window, &started);

    EXPECT_EQ(setting(ini, "OPTION", "ALWAYSONTOP"), "1");
    EXPECT_EQ(setting(ini, "INITDIR", "P2M1"), "");
    EXPECT_FALSE(file_exists(path_in(folder, "tavrix.ini")));
    DeleteFileA(ini.c_str());
    RemoveDirectoryA(maker_folder.c_str());
}

/* A second start hands the path on its command line to the open window,
 * which takes it as a file dropped outside its boxes: in apply mode the
 * extension chooses the box, in create mode nothing changes. No path, and
 * only the window comes forward. */
TEST_F(program_test, a_second_start_hands_its_path_to_the_first_window_and_ends)
{
#ifdef TAVRIX_EDITION_JA
    ASSERT_EQ(GetACP(), 932u);
    const std::string named = "C:\\\x83\x51\x81\x5b\x83\x80\x95\x5c\\\x83\x5c.ips"; /* ゲーム表\ソ.ips */
#else
    ASSERT_EQ(GetACP(), (UINT)CP_UTF8);
    const std::string named = "C:\\Игры\\ドラゴン 🐉.ips";
#endif
    const std::string relative = path_in(folder, "fix.ips");
    const struct {
        const char *what;
        std::string arguments;
        int mode;
        std::string first_box;
        std::string second_box;
    } rows[] = {
        {"no path", "", IDM_MODE_APPLY, "", ""},
        {"a patch", "\"C:\\x\\other fix.ips\"", IDM_MODE_APPLY, "C:\\x\\other fix.ips", ""},
        {"a patch, unquoted", "C:\\x\\other.IPS", IDM_MODE_APPLY, "C:\\x\\other.IPS", ""},
        {"a file to be patched", "\"C:\\x\\game.bin\"", IDM_MODE_APPLY, "", "C:\\x\\game.bin"},
        {"a name beyond ASCII", "\"" + named + "\"", IDM_MODE_APPLY, named, ""},
        {"a name relative to the second start's folder", "fix.ips", IDM_MODE_APPLY, relative, ""},
        {"a patch in create mode", "\"C:\\x\\other.ips\"", IDM_MODE_CREATE, "", ""},
    };
    started_program &first = programs[0];
    HWND window = start(NULL, &first);
    ASSERT_NE(window, (HWND)NULL);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        /* Either mode empties both boxes. */
        SendMessageA(window, WM_COMMAND, row.mode, 0);
        SetForegroundWindow(GetDesktopWindow());

        started_program &second = programs[1];
        DWORD exit_code = 99;
        ASSERT_TRUE(start_program(program.c_str(),
                                  row.arguments.empty() ? NULL : row.arguments.c_str(),
                                  folder.c_str(), &second));
        ASSERT_TRUE(wait_for_exit(&second, WAIT_MS, &exit_code));
        EXPECT_EQ(exit_code, 0u);
        close_program(&second);
        EXPECT_EQ(visible_main_windows(), 1);
        EXPECT_EQ(box_text(window, IDC_PATH1), row.first_box);
        EXPECT_EQ(box_text(window, IDC_PATH2), row.second_box);
        EXPECT_EQ(SendDlgItemMessageA(window, IDC_OPERATION, CB_GETCURSEL, 0, 0),
                  row.mode == IDM_MODE_CREATE ? 1 : 0);
        EXPECT_EQ(GetForegroundWindow(), window);
    }
    /* The second starts saved nothing. */
    EXPECT_FALSE(file_exists(path_in(folder, "tavrix.ini")));
    close_and_expect_exit(window, &first);

    /* Once the first has ended, a start is a first instance again. */
    window = start(NULL, &first);
    ASSERT_NE(window, (HWND)NULL);
    close_and_expect_exit(window, &first);
}

TEST_F(program_test, a_second_start_while_a_question_is_open_leaves_the_job_alone)
{
    std::string patch = path_in(folder, "fix.ips");
    std::string target = path_in(folder, "game.bin");
    ASSERT_TRUE(write_whole_file(patch, from_hex("50 41 54 43 48 45 4F 46")));
    ASSERT_TRUE(write_whole_file(target, from_text("abc")));
    started_program &first = programs[0];
    HWND window = start(NULL, &first);
    ASSERT_NE(window, (HWND)NULL);
    SendDlgItemMessageA(window, IDC_PATH1, WM_SETTEXT, 0, (LPARAM)patch.c_str());
    SendDlgItemMessageA(window, IDC_PATH2, WM_SETTEXT, 0, (LPARAM)target.c_str());
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    /* The question box has the window's class and caption too. */
    HWND question = wait_for_box(first.process_id, window, WAIT_MS);
    ASSERT_NE(question, (HWND)NULL);

    /* A path on the second start's line is not taken while the job runs. */
    for (const char *arguments : {(const char *)NULL, "\"C:\\x\\other.ips\""}) {
        SCOPED_TRACE(arguments ? arguments : "no path");
        started_program &second = programs[1];
        DWORD exit_code = 99;
        ASSERT_TRUE(start_program(program.c_str(), arguments, folder.c_str(), &second));
        ASSERT_TRUE(wait_for_exit(&second, WAIT_MS, &exit_code));
        EXPECT_EQ(exit_code, 0u);
        close_program(&second);
        EXPECT_TRUE(IsWindowVisible(question));
        EXPECT_EQ(visible_main_windows(), 2);
        EXPECT_EQ(box_text(window, IDC_PATH1), patch);
        EXPECT_EQ(box_text(window, IDC_PATH2), target);
    }
    /* The question box is what a second start finds first; handed to the
     * window itself, the path is refused all the same. */
    EXPECT_EQ(hand_path(window, L"C:\\x\\other.ips"), 0);
    EXPECT_EQ(box_text(window, IDC_PATH1), patch);

    ASSERT_TRUE(press_button(question, IDNO));
    ASSERT_TRUE(wait_for_window_gone(question, WAIT_MS));
    /* The job has ended when the window takes input again; it made no copy. */
    DWORD start_time = GetTickCount();
    while (!IsWindowEnabled(GetDlgItem(window, IDC_PARAMETERS)) &&
           GetTickCount() - start_time < WAIT_MS)
        Sleep(10);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(window, IDC_PARAMETERS))) << "the job never ended";
    EXPECT_FALSE(file_exists(path_in(folder, "fix.bin")));
    /* Idle again, the window takes it. */
    EXPECT_EQ(hand_path(window, L"C:\\x\\other.ips"), 1);
    EXPECT_EQ(box_text(window, IDC_PATH1), "C:\\x\\other.ips");
    close_and_expect_exit(window, &first);
}

/* A second start finds the window minimised: it restores it before it
 * brings it to the front, with or without a path to hand over. */
TEST_F(program_test, a_second_start_restores_a_minimised_window)
{
    const struct {
        const char *arguments;
        const char *first_box;
    } rows[] = {
        {NULL, ""},
        {"\"C:\\x\\fix.ips\"", "C:\\x\\fix.ips"},
    };
    started_program &first = programs[0];
    HWND window = start(NULL, &first);
    ASSERT_NE(window, (HWND)NULL);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.arguments ? row.arguments : "no path");
        /* Minimised as by its title bar's button; asked again now and then,
         * since Wine may pass over a request that comes while the new
         * window is still being activated. */
        DWORD start_time = GetTickCount();
        for (int tries = 0; !IsIconic(window) && GetTickCount() - start_time < WAIT_MS; tries++) {
            if (tries % 50 == 0)
                PostMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
            Sleep(10);
        }
        ASSERT_TRUE(IsIconic(window));

        started_program &second = programs[1];
        DWORD exit_code = 99;
        ASSERT_TRUE(start_program(program.c_str(), row.arguments, folder.c_str(), &second));
        ASSERT_TRUE(wait_for_exit(&second, WAIT_MS, &exit_code));
        EXPECT_EQ(exit_code, 0u);
        close_program(&second);
        start_time = GetTickCount();
        while (IsIconic(window) && GetTickCount() - start_time < WAIT_MS)
            Sleep(10);
        EXPECT_FALSE(IsIconic(window)) << "still minimised";
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(box_text(window, IDC_PATH1), row.first_box);
    }
    close_and_expect_exit(window, &first);
}

/* Closing the real program during a long job and saying Yes: the job is
 * stopped and rolled back (the old copy keeps its bytes, no temporary file
 * is left), the program ends with 0 and saves its settings. The file to
 * be patched is sparse and large, so its copy runs for seconds; it is
 * stopped early, and little is written. */
TEST_F(program_test, closing_during_a_job_with_yes_stops_it_and_saves_the_settings)
{
    std::string patch = path_in(folder, "fix.ips");
    std::string target = path_in(folder, "game.bin");
    std::string copy = path_in(folder, "fix.bin");
    std::string ini = path_in(folder, "tavrix.ini");
    ASSERT_TRUE(write_whole_file(patch, from_hex("50 41 54 43 48 000002 0001 58 45 4F 46")));
    ASSERT_TRUE(make_sparse_file(target, 0xFFFFFFFFull));
    ASSERT_TRUE(write_whole_file(copy, from_text("the old copy")));
    started_program &started = programs[0];
    HWND window = start(NULL, &started);
    ASSERT_NE(window, (HWND)NULL);
    /* A setting changed, to be found saved. */
    SendMessageA(window, WM_COMMAND, IDM_TOPMOST, 0);
    SendDlgItemMessageA(window, IDC_PATH1, WM_SETTEXT, 0, (LPARAM)patch.c_str());
    SendDlgItemMessageA(window, IDC_PATH2, WM_SETTEXT, 0, (LPARAM)target.c_str());
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    for (int question = 0; question < 2; question++) {
        HWND box = wait_for_box(started.process_id, window, WAIT_MS);
        ASSERT_NE(box, (HWND)NULL);
        ASSERT_TRUE(press_button(box, IDYES));
        ASSERT_TRUE(wait_for_window_gone(box, WAIT_MS));
    }
    ASSERT_TRUE(close_window(window));
    HWND asked = wait_for_box(started.process_id, window, WAIT_MS);
    ASSERT_NE(asked, (HWND)NULL);
    char text[512];
    message_box_text(asked, text, sizeof text);
    ASSERT_TRUE(press_button(asked, IDYES));
    EXPECT_EQ(std::string(text), text_of(TEXT_CLOSE_DURING_JOB));
    DWORD exit_code = 99;
    ASSERT_TRUE(wait_for_exit(&started, WAIT_MS, &exit_code));
    EXPECT_EQ(exit_code, 0u);
    close_program(&started);

    bytes kept;
    ASSERT_TRUE(read_whole_file(copy, &kept));
    EXPECT_EQ(to_hex(kept), to_hex(from_text("the old copy")));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path_in(folder, "tav*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary file was left";
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    EXPECT_EQ(setting(ini, "OPTION", "ALWAYSONTOP"), "1");
}

TEST_F(program_test, a_batch_run_works_while_the_window_is_open)
{
    std::string unmodified = path_in(folder, "game.bin");
    std::string modified = path_in(folder, "game2.bin");
    ASSERT_TRUE(write_whole_file(unmodified, from_text("abcdefgh")));
    ASSERT_TRUE(write_whole_file(modified, from_text("abXYZfgh")));
    started_program &window_program = programs[0];
    HWND window = start(NULL, &window_program);
    ASSERT_NE(window, (HWND)NULL);

    started_program &batch = programs[1];
    DWORD exit_code = 99;
    std::string arguments = "/c \"" + unmodified + "\" \"" + modified + "\"";
    ASSERT_TRUE(start_program(program.c_str(), arguments.c_str(), folder.c_str(), &batch));
    ASSERT_TRUE(wait_for_exit(&batch, WAIT_MS, &exit_code));
    EXPECT_EQ(exit_code, 0u);
    close_program(&batch);
    EXPECT_TRUE(file_exists(path_in(folder, "game2.ips")));
    EXPECT_TRUE(IsWindowVisible(window));
    close_and_expect_exit(window, &window_program);
}

/* A path named beyond ASCII on the command line of an interactive start
 * shows in the first box as it was given, quoted or not. */
TEST_F(program_test, a_name_on_the_command_line_shows_in_the_first_box)
{
#ifdef TAVRIX_EDITION_JA
    ASSERT_EQ(GetACP(), 932u);
    const std::string name = "C:\\\x83\x51\x81\x5b\x83\x80\x95\x5c\\\x83\x5c.ips"; /* ゲーム表\ソ.ips */
#else
    ASSERT_EQ(GetACP(), (UINT)CP_UTF8);
    const std::string name = "C:\\Игры\\ドラゴン 🐉.ips";
#endif
    for (const std::string &arguments : {"\"" + name + "\"", name}) {
        SCOPED_TRACE(arguments);
        started_program &started = programs[0];
        HWND window = start(arguments.c_str(), &started);
        ASSERT_NE(window, (HWND)NULL);
        EXPECT_EQ(box_text(window, IDC_PATH1), name);
        close_and_expect_exit(window, &started);
    }
}

/* Any visible dialog of the process other than the main window and its
 * boxes (which carry its caption): the open-file dialog. */
BOOL CALLBACK match_open_dialog(HWND window, LPARAM parameter)
{
    other_search *search = (other_search *)parameter;
    DWORD process_id = 0;
    char class_name[16];
    char caption[16];
    GetWindowThreadProcessId(window, &process_id);
    if (window != search->except && process_id == search->process_id &&
        IsWindowVisible(window) && GetClassNameA(window, class_name, sizeof class_name) &&
        strcmp(class_name, "#32770") == 0 &&
        (GetWindowTextA(window, caption, sizeof caption) == 0 || strcmp(caption, "Tavrix") != 0)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND wait_for_open_dialog(DWORD process_id, HWND main_window, DWORD timeout_ms)
{
    return wait_for_other_window(process_id, main_window, timeout_ms, match_open_dialog);
}

/* A folder named beyond ASCII, chosen in the open-file dialog, is kept in
 * the settings file at exit and is where the dialog starts after a restart:
 * there the file's name alone finds it. The test runs in the edition's code
 * page (the English build carries the UTF-8 code page, the Japanese one
 * runs in 932), so the names are written in it. */
TEST_F(program_test, a_browsed_folder_named_in_the_code_page_is_kept_through_a_restart)
{
    const int FILE_NAME_BOX = 0x47c;
#ifdef TAVRIX_EDITION_JA
    ASSERT_EQ(GetACP(), 932u);
    /* ゲーム表: 表 ends in the byte 0x5C. */
    const std::string chosen_folder = path_in(folder, "\x83\x51\x81\x5b\x83\x80\x95\x5c");
#else
    ASSERT_EQ(GetACP(), (UINT)CP_UTF8);
    const std::string chosen_folder = path_in(folder, "Игры Ελληνικά ドラゴン 🐉");
#endif
    ASSERT_TRUE(CreateDirectoryA(chosen_folder.c_str(), NULL));
    const std::string patch = path_in(chosen_folder, "fix.ips");
    ASSERT_TRUE(write_whole_file(patch, from_hex("50 41 54 43 48 45 4F 46")));
    const std::string ini = path_in(folder, "tavrix.ini");
    started_program &started = programs[0];
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run == 0 ? "first start: the whole path" : "restart: the name alone");
        HWND window = start(NULL, &started);
        ASSERT_NE(window, (HWND)NULL);
        PostMessageA(window, WM_COMMAND, IDM_BROWSE1, 0);
        HWND dialog = wait_for_open_dialog(started.process_id, window, WAIT_MS);
        ASSERT_NE(dialog, (HWND)NULL);
        SendDlgItemMessageA(dialog, FILE_NAME_BOX, WM_SETTEXT, 0,
                            (LPARAM)(run == 0 ? patch.c_str() : "fix.ips"));
        ASSERT_TRUE(press_button(dialog, IDOK));
        ASSERT_TRUE(wait_for_window_gone(dialog, WAIT_MS));
        DWORD start_time = GetTickCount();
        while (box_text(window, IDC_PATH1) != patch && GetTickCount() - start_time < WAIT_MS)
            Sleep(10);
        EXPECT_EQ(box_text(window, IDC_PATH1), patch);
        close_and_expect_exit(window, &started);
        EXPECT_EQ(setting(ini, "INITDIR", "P1M0"), chosen_folder);
    }
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    char path[MAX_PATH];
    if (argc < 2 || !windows_path_of(argv[1], path, sizeof path)) {
        fprintf(stderr, "usage: program_test <path of tavrix.exe>\n");
        return 2;
    }
    program_source = path;
    return RUN_ALL_TESTS();
}
