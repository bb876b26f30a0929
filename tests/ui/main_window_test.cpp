/* The main window as the user meets it, run in this process: creation,
 * modes, the action button, whole jobs answered box by box, drops, keys,
 * always-on-top, browsing and the about box. */
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <oleacc.h>
#include <shlobj.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/settings_store.h"
#include "base/program_state.h"
#include "engine/progress.h"
#include "tests/support/test_files.h"
#include "tests/ui/window_harness.h"
#include "tests/window_driver/window_driver.h"
#include "texts/texts.h"
#include "ui/about_box.h"
#include "ui/main_window.h"
#include "ui/resources/resource.h"

namespace {

const int CONTROL_SET[10] = {IDC_OPERATION, IDOK, IDC_PATH1, IDC_PATH2, IDC_BROWSE1,
                             IDC_BROWSE2, IDC_OPERATION_LABEL, IDC_LABEL1, IDC_LABEL2,
                             IDC_PARAMETERS};

std::string formatted(enum text_role role, const char *a, const char *b = "", const char *c = "")
{
    char text[908];
    format_text(text, sizeof text, text_of(role), a, b, c);
    return text;
}

HWND focus_of(const window_run *run)
{
    GUITHREADINFO info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    GetGUIThreadInfo(run->thread_id, &info);
    return info.hwndFocus;
}

bool text_is_selected(HWND window, int box_id)
{
    DWORD start = 0;
    DWORD end = 0;
    SendDlgItemMessageA(window, box_id, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    return start == 0 && end == (DWORD)GetWindowTextLengthA(GetDlgItem(window, box_id));
}

bool idle(const window_run *run)
{
    return control_enabled(run->window, IDC_PARAMETERS) && owned_dialog(run, run->window) == NULL;
}

bool menu_checked(HWND window)
{
    HMENU menu = GetMenu(window);
    SendMessageA(window, WM_INITMENU, (WPARAM)menu, 0);
    return (GetMenuState(menu, IDM_TOPMOST, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

bool topmost(HWND window)
{
    return (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

/* A patch that writes "XYZ" at offset 2. */
bytes small_patch(void)
{
    return from_hex("50 41 54 43 48  00 00 02 00 03 58 59 5A  45 4F 46");
}

HDROP make_drop(POINT point, BOOL non_client, const std::vector<std::string> &files);
POINT centre_of(HWND window, int control_id);
void press_keys(const window_run *run, HWND target, std::initializer_list<WPARAM> keys);

/* Ways to answer a box besides pressing one of its buttons: the close
 * button of its frame (Wine's boxes then return IDCANCEL, also a Yes/No
 * box), or a key sent to whatever has the keyboard on the window's thread,
 * as the user's key would go. */
const int CLOSE_BOX = -1;
const int KEY_ESCAPE = -2;
const int KEY_ENTER = -3;

/* The answers that count as consent. */
bool said_yes(int how)
{
    return how == IDYES || how == KEY_ENTER;
}

class main_window_test : public ::testing::Test {
protected:
    window_run run;
    std::string folder;

    void SetUp() override
    {
        memset(&run, 0, sizeof run);
        folder = make_temp_folder();
        ASSERT_FALSE(folder.empty());
    }

    void TearDown() override
    {
        if (run.thread != NULL) {
            EXPECT_TRUE(close_main_window(&run));
        }
        remove_temp_folder(folder);
    }

    void open(const char *first_path = NULL, int on_top = 0)
    {
        ASSERT_TRUE(open_main_window(&run, first_path, on_top));
    }

    void set_box(int box_id, const std::string &text)
    {
        SetDlgItemTextA(run.window, box_id, text.c_str());
    }

    /* Waits for the next box the window shows; checks its text, answers. */
    void answer(const std::string &expected_text, int button)
    {
        HWND box = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(box, (HWND)NULL) << "no box for: " << expected_text;
        char text[1024];
        message_box_text(box, text, sizeof text);
        EXPECT_EQ(std::string(text), expected_text);
        EXPECT_EQ(window_caption(box), "Tavrix");
        if (button == CLOSE_BOX) {
            ASSERT_TRUE(close_window(box));
        } else if (button == KEY_ESCAPE || button == KEY_ENTER) {
            press_keys(&run, focus_of(&run), {(WPARAM)(button == KEY_ESCAPE ? VK_ESCAPE : VK_RETURN)});
        } else {
            ASSERT_TRUE(press_button(box, button));
        }
        ASSERT_TRUE(wait_for_window_gone(box, WAIT_MS));
    }

    void expect_control_set(bool enabled)
    {
        for (int id : CONTROL_SET)
            EXPECT_EQ(control_enabled(run.window, id), enabled) << "control " << id;
    }

    /* After the worker has ended without a result box. */
    void expect_idle_without_box()
    {
        HWND unexpected = NULL;
        ASSERT_TRUE(wait_until(
            [&] {
                unexpected = owned_dialog(&run, run.window);
                return unexpected != NULL || idle(&run);
            },
            WAIT_MS));
        EXPECT_EQ(unexpected, (HWND)NULL) << "a box was shown";
        /* The window's thread is back in its loop only when the finish
         * handler has returned. */
        SendMessageA(run.window, WM_NULL, 0, 0);
    }
};

TEST_F(main_window_test, opens_in_apply_mode_with_the_command_line_path_selected)
{
    struct row {
        const char *first_path;
    } rows[] = {{NULL}, {"C:\\patches\\fix.ips"}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.first_path ? r.first_path : "(no path)");
        open(r.first_path);
        /* A second path in the job request is never shown. */
        EXPECT_EQ(window_caption(run.window), "Tavrix");
        EXPECT_EQ(SendDlgItemMessageA(run.window, IDC_OPERATION, CB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(SendDlgItemMessageA(run.window, IDC_OPERATION, CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(text_of_control(run.window, IDC_LABEL1), text_of(TEXT_APPLY_LABEL1));
        EXPECT_EQ(text_of_control(run.window, IDC_LABEL2), text_of(TEXT_APPLY_LABEL2));
        EXPECT_EQ(text_of_control(run.window, IDOK), text_of(TEXT_APPLY_BUTTON));
        EXPECT_EQ(text_of_control(run.window, IDC_PATH1), r.first_path ? r.first_path : "");
        EXPECT_EQ(text_of_control(run.window, IDC_PATH2), "");
        EXPECT_FALSE(control_enabled(run.window, IDOK));
        EXPECT_EQ(focus_of(&run), GetDlgItem(run.window, IDC_PATH1));
        EXPECT_TRUE(text_is_selected(run.window, IDC_PATH1));
        /* As much as the window reads of a box: nothing typed is cut. */
        EXPECT_EQ(SendDlgItemMessageA(run.window, IDC_PATH1, EM_GETLIMITTEXT, 0, 0), 780);
        EXPECT_EQ(SendDlgItemMessageA(run.window, IDC_PATH2, EM_GETLIMITTEXT, 0, 0), 780);
        EXPECT_NE(SendMessageA(run.window, WM_GETICON, ICON_BIG, 0), 0);
        EXPECT_NE(SendMessageA(run.window, WM_GETICON, ICON_SMALL, 0), 0);
        EXPECT_NE(SendDlgItemMessageA(run.window, IDC_BROWSE1, BM_GETIMAGE, IMAGE_ICON, 0), 0);
        EXPECT_NE(SendDlgItemMessageA(run.window, IDC_BROWSE2, BM_GETIMAGE, IMAGE_ICON, 0), 0);
        EXPECT_EQ(SendDlgItemMessageA(run.window, IDC_PROGRESS, PBM_GETRANGE, FALSE, 0), 100);
        EXPECT_FALSE(topmost(run.window));
        ASSERT_TRUE(close_main_window(&run));
    }
}

std::u16string wide_text(HWND window, int control_id)
{
    WCHAR text[256];
    text[0] = 0;
    GetDlgItemTextW(window, control_id, text, 256);
    return std::u16string((const char16_t *)text);
}

std::u16string wide_item(HWND window, int index)
{
    WCHAR text[256];
    text[0] = 0;
    SendDlgItemMessageW(window, IDC_OPERATION, CB_GETLBTEXT, (WPARAM)index, (LPARAM)text);
    return std::u16string((const char16_t *)text);
}

/* What the user reads, as Unicode: the edition's texts set at run time
 * come out right through the system's code page. */
TEST_F(main_window_test, window_texts_read_as_the_edition_writes_them)
{
    struct row {
        int mode;
        const char16_t *item, *label1, *label2, *button;
    } rows[] = {
#ifdef TAVRIX_EDITION_JA
        {0, u"IPSﾊﾟｯﾁ", u"IPSﾌｧｲﾙ", u"ﾊﾟｯﾁするﾌｧｲﾙ", u"適用(&P)"},
        {1, u"IPSﾌｧｲﾙ作成", u"変更前のﾌｧｲﾙ", u"変更後のﾌｧｲﾙ", u"作成(&C)"},
#else
        {0, u"IPS patching", u"IPS file", u"File to be patched", u"A&pply"},
        {1, u"IPS file creation", u"Unmodified file", u"Modified file", u"&Create"},
#endif
    };
    open();
    for (const row &r : rows) {
        SCOPED_TRACE(r.mode);
        SendMessageA(run.window, WM_COMMAND, r.mode ? IDM_MODE_CREATE : IDM_MODE_APPLY, 0);
        EXPECT_TRUE(wide_item(run.window, r.mode) == r.item);
        EXPECT_TRUE(wide_text(run.window, IDC_LABEL1) == r.label1);
        EXPECT_TRUE(wide_text(run.window, IDC_LABEL2) == r.label2);
        EXPECT_TRUE(wide_text(run.window, IDOK) == r.button);
    }
}

TEST_F(main_window_test, selector_and_mode_commands_set_the_mode_and_empty_the_boxes)
{
    /* how: 0 selector, 1 mode command */
    struct row {
        int how;
        int mode;
    } rows[] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}, {1, 1}, {0, 1}};
    open();
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "how " << r.how << " mode " << r.mode);
        set_box(IDC_PATH1, "C:\\a.ips");
        set_box(IDC_PATH2, "C:\\b.bin");
        ASSERT_TRUE(control_enabled(run.window, IDOK));
        if (r.how == 0) {
            SendDlgItemMessageA(run.window, IDC_OPERATION, CB_SETCURSEL, (WPARAM)r.mode, 0);
            SendMessageA(run.window, WM_COMMAND, MAKEWPARAM(IDC_OPERATION, CBN_SELCHANGE),
                         (LPARAM)GetDlgItem(run.window, IDC_OPERATION));
        } else {
            SendMessageA(run.window, WM_COMMAND, r.mode ? IDM_MODE_CREATE : IDM_MODE_APPLY, 0);
        }
        EXPECT_EQ(current_mode, r.mode);
        EXPECT_EQ(SendDlgItemMessageA(run.window, IDC_OPERATION, CB_GETCURSEL, 0, 0), r.mode);
        EXPECT_EQ(text_of_control(run.window, IDC_LABEL1),
                  text_of(r.mode ? TEXT_CREATE_LABEL1 : TEXT_APPLY_LABEL1));
        EXPECT_EQ(text_of_control(run.window, IDC_LABEL2),
                  text_of(r.mode ? TEXT_CREATE_LABEL2 : TEXT_APPLY_LABEL2));
        EXPECT_EQ(text_of_control(run.window, IDOK),
                  text_of(r.mode ? TEXT_CREATE_BUTTON : TEXT_APPLY_BUTTON));
        EXPECT_EQ(text_of_control(run.window, IDC_PATH1), "");
        EXPECT_EQ(text_of_control(run.window, IDC_PATH2), "");
        EXPECT_FALSE(control_enabled(run.window, IDOK));
    }
    /* A selector that reports no selection leaves the mode alone. */
    set_box(IDC_PATH1, "C:\\a.bin");
    SendDlgItemMessageA(run.window, IDC_OPERATION, CB_SETCURSEL, (WPARAM)-1, 0);
    SendMessageA(run.window, WM_COMMAND, MAKEWPARAM(IDC_OPERATION, CBN_SELCHANGE),
                 (LPARAM)GetDlgItem(run.window, IDC_OPERATION));
    EXPECT_EQ(current_mode, 1);
    EXPECT_EQ(text_of_control(run.window, IDC_PATH1), "C:\\a.bin");
}

TEST_F(main_window_test, action_button_is_enabled_exactly_when_both_boxes_hold_text)
{
    struct row {
        const char *first;
        const char *second;
        bool enabled;
    } rows[] = {
        {"", "", false}, {"a", "", false}, {"a", "b", true},  {"", "b", false},
        {"a", "b", true}, {"a", "b", true}, {" ", " ", true}, {"", "", false},
    };
    open();
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "'" << r.first << "' '" << r.second << "'");
        set_box(IDC_PATH1, r.first);
        set_box(IDC_PATH2, r.second);
        EXPECT_EQ(control_enabled(run.window, IDOK), r.enabled);
        EXPECT_EQ(box_is_empty(run.window, IDC_PATH1), r.first[0] == '\0');
        EXPECT_EQ(box_is_empty(run.window, IDC_PATH2), r.second[0] == '\0');
    }
    /* Enter with an empty box (the action command) starts nothing. */
    set_box(IDC_PATH1, "C:\\missing.ips");
    SendMessageA(run.window, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(idle(&run));
    EXPECT_EQ(std::string(run.job.first_path), "C:\\missing.ips");
    EXPECT_EQ(std::string(run.job.second_path), "");
    /* Escape (the cancel command) does nothing. */
    SendMessageA(run.window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(IsWindow(run.window));
    EXPECT_EQ(WaitForSingleObject(run.thread, 0), (DWORD)WAIT_TIMEOUT);
}

TEST_F(main_window_test, apply_runs_through_questions_result_and_back_to_idle)
{
    /* overwrite: 0 no copy exists yet; else the answer to the overwrite
     * question (not asked when the confirmation is declined). quoted: the
     * boxes hold the paths in double quotes, as the shell's "Copy as path"
     * gives them. focus: the control that has the keyboard when the action
     * starts, and again when the job is over. Only Yes is consent. */
    struct row {
        const char *name;
        int confirm;
        int overwrite;
        bool quoted;
        int focus;
    } rows[] = {
        {"yes, by the keyboard after a drop", KEY_ENTER, 0, false, IDC_PATH2},
        {"no", IDNO, 0, false, IDOK},
        {"overwrite yes", IDYES, IDYES, false, IDC_PATH1},
        {"overwrite no", IDYES, IDNO, false, IDC_OPERATION},
        {"confirmation closed", CLOSE_BOX, 0, false, IDC_PATH2},
        {"confirmation closed over a copy", CLOSE_BOX, IDYES, false, IDOK},
        {"confirmation escaped over a copy", KEY_ESCAPE, IDYES, false, IDC_PATH1},
        {"overwrite closed", IDYES, CLOSE_BOX, false, IDC_PATH2},
        {"overwrite escaped", IDYES, KEY_ESCAPE, false, IDOK},
        {"quoted, yes", IDYES, 0, true, IDOK},
        {"quoted, overwrite yes", IDYES, IDYES, true, IDC_PATH2},
    };
    std::string source_folder = path_in(folder, "source");
    ASSERT_TRUE(CreateDirectoryA(source_folder.c_str(), NULL));
    std::string patch = path_in(folder, "fix.ips");
    std::string target = path_in(source_folder, "game.bin");
    std::string copy = path_in(folder, "fix.bin");
    ASSERT_TRUE(write_whole_file(patch, small_patch()));
    ASSERT_TRUE(write_whole_file(target, from_text("abcdefgh")));
    open();
    bool first = true;
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        DeleteFileA(copy.c_str());
        if (r.overwrite != 0) {
            ASSERT_TRUE(write_whole_file(copy, from_text("old")));
        }
        set_box(IDC_PATH1, r.quoted ? "\"" + patch + "\"" : patch);
        set_box(IDC_PATH2, r.quoted ? "\"" + target + "\"" : target);
        SendMessageA(run.window, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(run.window, r.focus), TRUE);
        ASSERT_EQ(focus_of(&run), GetDlgItem(run.window, r.focus));
        PostMessageA(run.window, WM_COMMAND, IDOK, 0);

        HWND question = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(question, (HWND)NULL);
        expect_control_set(false);
        if (first) {
            EXPECT_EQ(message_box_icon(question), (UINT)MB_ICONQUESTION);
            EXPECT_EQ(message_box_buttons(question), (1u << IDYES) | (1u << IDNO));
            /* Busy: neither a second job nor a close is accepted. A second
             * start would copy the boxes over the marked request; the
             * worker waits in its question meanwhile. */
            char kept[PATH_BUFFER_SIZE];
            memcpy(kept, run.job.first_path, sizeof kept);
            strcpy(run.job.first_path, "marker");
            SendMessageA(run.window, WM_COMMAND, IDOK, 0);
            EXPECT_EQ(std::string(run.job.first_path), "marker");
            memcpy(run.job.first_path, kept, sizeof kept);
            SendMessageA(run.window, WM_SYSCOMMAND, SC_CLOSE, 0);
            SendMessageA(run.window, WM_COMMAND, IDM_EXIT, 0);
            EXPECT_TRUE(IsWindowVisible(run.window));
            EXPECT_EQ(WaitForSingleObject(run.thread, 0), (DWORD)WAIT_TIMEOUT);
            /* A drop while busy is released and ignored: the boxes keep
             * the paths the question names, and the question keeps the
             * keyboard (this row answers it with Enter). */
            HWND question_focus = focus_of(&run);
            EXPECT_EQ(GetAncestor(question_focus, GA_ROOT), question);
            for (int box_id : {IDC_PATH1, IDC_PATH2}) {
                HDROP drop = make_drop(centre_of(run.window, box_id), FALSE,
                                       {path_in(folder, "dropped.ips")});
                PostMessageA(run.window, WM_DROPFILES, (WPARAM)drop, 0);
                ASSERT_TRUE(wait_until([&] { return GlobalSize((HGLOBAL)drop) == 0; }, WAIT_MS))
                    << "drop not released";
            }
            EXPECT_EQ(text_of_control(run.window, IDC_PATH1), patch);
            EXPECT_EQ(text_of_control(run.window, IDC_PATH2), target);
            EXPECT_EQ(std::string(run.job.first_path), patch);
            EXPECT_EQ(focus_of(&run), question_focus);
            EXPECT_EQ(owned_dialog(&run, run.window), question);
            first = false;
        }
        answer(formatted(TEXT_CONFIRM_APPLY, target.c_str(), copy.c_str(), patch.c_str()),
               r.confirm);
        if (r.overwrite != 0 && said_yes(r.confirm))
            answer(formatted(TEXT_ALREADY_EXISTS_OVERWRITE, copy.c_str()), r.overwrite);

        bool accepted = said_yes(r.confirm) && (r.overwrite == 0 || said_yes(r.overwrite));
        if (accepted) {
            HWND result = wait_for_owned_dialog(&run, run.window, WAIT_MS);
            ASSERT_NE(result, (HWND)NULL);
            EXPECT_EQ(message_box_icon(result), (UINT)MB_ICONINFORMATION);
            EXPECT_EQ(SendDlgItemMessageA(run.window, IDC_PROGRESS, PBM_GETPOS, 0, 0), 100);
            EXPECT_EQ(text_of_control(run.window, IDC_STATUS), text_of(TEXT_COMPLETE));
            expect_control_set(false);
            /* Still busy while the result box is open. */
            SendMessageA(run.window, WM_SYSCOMMAND, SC_CLOSE, 0);
            EXPECT_EQ(WaitForSingleObject(run.thread, 0), (DWORD)WAIT_TIMEOUT);
            answer(formatted(TEXT_PATCHED_SUCCESSFULLY, copy.c_str()), IDOK);
        }
        expect_idle_without_box();
        expect_control_set(true);
        EXPECT_EQ(SendDlgItemMessageA(run.window, IDC_PROGRESS, PBM_GETPOS, 0, 0), 0);
        EXPECT_EQ(text_of_control(run.window, IDC_STATUS), "");
        /* The boxes show the paths the job used, without quotes. */
        EXPECT_EQ(text_of_control(run.window, IDC_PATH1), patch);
        EXPECT_EQ(text_of_control(run.window, IDC_PATH2), target);
        EXPECT_EQ(focus_of(&run), GetDlgItem(run.window, r.focus)) << "the keyboard is not back";

        bytes content;
        if (accepted) {
            ASSERT_TRUE(read_whole_file(copy, &content));
            EXPECT_EQ(to_hex(content), to_hex(from_text("abXYZfgh")));
        } else if (r.overwrite != 0) {
            ASSERT_TRUE(read_whole_file(copy, &content));
            EXPECT_EQ(to_hex(content), to_hex(from_text("old")));
        } else {
            EXPECT_FALSE(file_exists(copy));
        }
        bytes original;
        ASSERT_TRUE(read_whole_file(target, &original));
        EXPECT_EQ(to_hex(original), to_hex(from_text("abcdefgh")));
    }
}

TEST_F(main_window_test, create_runs_through_the_window_and_a_failure_shows_a_warning)
{
    std::string changed_folder = path_in(folder, "changed");
    ASSERT_TRUE(CreateDirectoryA(changed_folder.c_str(), NULL));
    std::string unmodified = path_in(folder, "game.bin");
    std::string modified = path_in(changed_folder, "game2.bin");
    std::string patch = path_in(changed_folder, "game2.ips");
    ASSERT_TRUE(write_whole_file(unmodified, from_text("abcdefgh")));
    ASSERT_TRUE(write_whole_file(modified, from_text("abXYZfgh")));
    open();
    SendMessageA(run.window, WM_COMMAND, IDM_MODE_CREATE, 0);
    set_box(IDC_PATH1, unmodified);
    set_box(IDC_PATH2, modified);
    PostMessageA(run.window, WM_COMMAND, IDOK, 0);
    answer(formatted(TEXT_CONFIRM_CREATE, unmodified.c_str(), modified.c_str(), patch.c_str()),
           IDYES);
    HWND result = wait_for_owned_dialog(&run, run.window, WAIT_MS);
    ASSERT_NE(result, (HWND)NULL);
    EXPECT_EQ(message_box_icon(result), (UINT)MB_ICONINFORMATION);
    EXPECT_EQ(SendDlgItemMessageA(run.window, IDC_PROGRESS, PBM_GETPOS, 0, 0), 100);
    EXPECT_EQ(text_of_control(run.window, IDC_STATUS), text_of(TEXT_COMPLETE));
    answer(formatted(TEXT_IPS_FILE_CREATED, patch.c_str()), IDOK);
    expect_idle_without_box();
    bytes content;
    ASSERT_TRUE(read_whole_file(patch, &content));
    /* One record: "XYZ" at 2. */
    EXPECT_EQ(to_hex(content), to_hex(from_hex("50 41 54 43 48 000002 0003 58595A 45 4F 46")));

    /* A failed operation: the warning icon, then idle again. */
    std::string missing = path_in(folder, "missing.bin");
    set_box(IDC_PATH1, missing);
    set_box(IDC_PATH2, modified);
    PostMessageA(run.window, WM_COMMAND, IDOK, 0);
    HWND failure = wait_for_owned_dialog(&run, run.window, WAIT_MS);
    ASSERT_NE(failure, (HWND)NULL);
    EXPECT_EQ(message_box_icon(failure), (UINT)MB_ICONWARNING);
    EXPECT_EQ(message_box_buttons(failure), 1u << IDOK);
    answer(formatted(TEXT_DOES_NOT_EXIST, missing.c_str()), IDOK);
    expect_idle_without_box();
    expect_control_set(true);
}

/* Creation asks the same two questions: only Yes goes on, and whatever
 * else closes a box leaves an existing patch as it was, with no further
 * box. */
TEST_F(main_window_test, create_goes_on_only_after_yes_at_both_questions)
{
    /* overwrite: 0 no patch exists yet; else the answer to the overwrite
     * question (not asked when the confirmation is declined). */
    struct row {
        const char *name;
        int confirm;
        int overwrite;
    } rows[] = {
        {"confirmation closed", CLOSE_BOX, 0},
        {"confirmation escaped over a patch", KEY_ESCAPE, IDYES},
        {"overwrite closed", IDYES, CLOSE_BOX},
        {"overwrite escaped", KEY_ENTER, KEY_ESCAPE},
        {"overwrite yes", IDYES, KEY_ENTER},
    };
    std::string unmodified = path_in(folder, "game.bin");
    std::string modified = path_in(folder, "game2.bin");
    std::string patch = path_in(folder, "game2.ips");
    ASSERT_TRUE(write_whole_file(unmodified, from_text("abcdefgh")));
    ASSERT_TRUE(write_whole_file(modified, from_text("abXYZfgh")));
    open();
    SendMessageA(run.window, WM_COMMAND, IDM_MODE_CREATE, 0);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        DeleteFileA(patch.c_str());
        if (r.overwrite != 0) {
            ASSERT_TRUE(write_whole_file(patch, from_text("old")));
        }
        set_box(IDC_PATH1, unmodified);
        set_box(IDC_PATH2, modified);
        PostMessageA(run.window, WM_COMMAND, IDOK, 0);
        answer(formatted(TEXT_CONFIRM_CREATE, unmodified.c_str(), modified.c_str(),
                         patch.c_str()),
               r.confirm);
        if (r.overwrite != 0 && said_yes(r.confirm))
            answer(formatted(TEXT_ALREADY_EXISTS_OVERWRITE, patch.c_str()), r.overwrite);
        bool accepted = said_yes(r.confirm) && (r.overwrite == 0 || said_yes(r.overwrite));
        if (accepted)
            answer(formatted(TEXT_IPS_FILE_CREATED, patch.c_str()), IDOK);
        expect_idle_without_box();
        expect_control_set(true);
        bytes content;
        if (accepted) {
            ASSERT_TRUE(read_whole_file(patch, &content));
            EXPECT_EQ(to_hex(content), to_hex(from_hex("50 41 54 43 48 000002 0003 58595A 454F46")));
        } else if (r.overwrite != 0) {
            ASSERT_TRUE(read_whole_file(patch, &content));
            EXPECT_EQ(to_hex(content), to_hex(from_text("old")));
        } else {
            EXPECT_FALSE(file_exists(patch));
        }
    }
}

/* ---- Names in the edition's code page -------------------------------------
 * The English edition runs in UTF-8 and takes names in any script; the
 * Japanese edition runs in code page 932 (its tests run with a Japanese
 * locale) and takes the double-byte names it always took. The names are
 * written here in UTF-8 and handed to the window in the test's code page,
 * which is the edition's: this test carries the edition's manifest. What
 * the user reads is read back as Unicode. */

struct edition_names {
    UINT code_page;
    const char *folder;      /* holds every file below */
    const char *unmodified;
    const char *modified;    /* its patch: the same name with .ips */
    const char *patch_name;
    const char *target;      /* the file to be patched, dropped */
    const char *copy;        /* patch_name's base with target's extension */
    const char *long_char;   /* repeated to a path of more than 260 bytes */
};

const edition_names NAMES =
#ifdef TAVRIX_EDITION_JA
    /* ソ (83 5C) and 表 (95 5C) end in a byte that is a backslash alone. */
    {932, "ソフト表", "元の表.sfc", "ドラゴン表.sfc", "ドラゴン表.ips", "ゲーム.ソ", "ドラゴン表.ソ",
     "表"};
#else
    {CP_UTF8, "Игры Ελληνικά 🐉", "Équipe оригинал.smc", "ドラゴン 드래곤 🐲.smc",
     "ドラゴン 드래곤 🐲.ips", "Σοφία ΣΟΦΊΑ.sfç", "ドラゴン 드래곤 🐲.sfç", "Ж"};
#endif

std::wstring wide_of(const std::string &text, UINT code_page)
{
    WCHAR wide[2048];
    int length = MultiByteToWideChar(code_page, 0, text.c_str(), -1, wide, 2048);
    return length > 0 ? std::wstring(wide, (size_t)length - 1) : std::wstring();
}

/* For failure messages. */
std::string utf8_of(const std::wstring &wide)
{
    char text[4096];
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text, sizeof text, NULL, NULL);
    return length > 0 ? std::string(text, (size_t)length - 1) : std::string();
}

/* A name written here in UTF-8, in the test's (the edition's) code page. */
std::string in_code_page(const char *utf8)
{
    std::wstring wide = wide_of(utf8, CP_UTF8);
    char text[2048];
    int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof text, NULL, NULL);
    return length > 0 ? std::string(text, (size_t)length - 1) : std::string();
}

std::wstring shown_text(HWND window)
{
    WCHAR text[2048];
    text[0] = 0;
    GetWindowTextW(window, text, 2048);
    return text;
}

/* The message of a box as the user reads it. */
std::wstring box_message(HWND box)
{
    return shown_text(GetDlgItem(box, 0xFFFF));
}

/* Types the text into the control key by key, as the keyboard does: one
 * character message per UTF-16 unit. */
void type_text(const window_run *run, HWND control, const std::wstring &text)
{
    SendMessageW(control, WM_SETTEXT, 0, (LPARAM)L"");
    for (wchar_t unit : text)
        PostMessageW(control, WM_CHAR, unit, 1);
    /* Handled when the window's thread has taken the messages before it. */
    SendMessageW(run->window, WM_NULL, 0, 0);
    wait_until([&] { return shown_text(control).size() >= text.size(); }, WAIT_MS);
}

/* A drop as the shell of an NT system builds it: the paths in UTF-16. */
HDROP make_wide_drop(POINT point, const std::vector<std::wstring> &files)
{
    size_t size = sizeof(DROPFILES) + sizeof(WCHAR);
    for (const std::wstring &file : files)
        size += (file.size() + 1) * sizeof(WCHAR);
    HGLOBAL memory = GlobalAlloc(GHND, size);
    DROPFILES *drop = (DROPFILES *)GlobalLock(memory);
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = point;
    drop->fNC = FALSE;
    drop->fWide = TRUE;
    WCHAR *list = (WCHAR *)(drop + 1);
    for (const std::wstring &file : files) {
        memcpy(list, file.c_str(), (file.size() + 1) * sizeof(WCHAR));
        list += file.size() + 1;
    }
    GlobalUnlock(memory);
    return (HDROP)memory;
}

class names_test : public main_window_test {
protected:
    std::string dir, unmodified, modified, patch, target, copy;

    void SetUp() override
    {
        main_window_test::SetUp();
        ASSERT_EQ(GetACP(), NAMES.code_page) << "the edition's code page";
        dir = path_in(folder, in_code_page(NAMES.folder));
        ASSERT_TRUE(CreateDirectoryA(dir.c_str(), NULL)) << dir;
        unmodified = path_in(dir, in_code_page(NAMES.unmodified));
        modified = path_in(dir, in_code_page(NAMES.modified));
        patch = path_in(dir, in_code_page(NAMES.patch_name));
        target = path_in(dir, in_code_page(NAMES.target));
        copy = path_in(dir, in_code_page(NAMES.copy));
        ASSERT_TRUE(write_whole_file(unmodified, from_text("abcdefgh")));
        ASSERT_TRUE(write_whole_file(modified, from_text("abXYZfgh")));
        ASSERT_TRUE(write_whole_file(target, from_text("abcdefgh")));
    }

    std::wstring wide(const std::string &text) { return wide_of(text, CP_ACP); }

    /* The next box: its message as the user reads it, then the button. */
    void answer_shown(const std::string &expected, int button)
    {
        HWND box = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(box, (HWND)NULL) << "no box";
        EXPECT_TRUE(box_message(box) == wide(expected)) << "shown: " << utf8_of(box_message(box));
        ASSERT_TRUE(press_button(box, button));
        ASSERT_TRUE(wait_for_window_gone(box, WAIT_MS));
    }
};

TEST_F(names_test, typed_names_make_a_patch_with_every_text_shown_right)
{
    open();
    SendMessageA(run.window, WM_COMMAND, IDM_MODE_CREATE, 0);
    type_text(&run, GetDlgItem(run.window, IDC_PATH1), wide(unmodified));
    type_text(&run, GetDlgItem(run.window, IDC_PATH2), wide(modified));
    EXPECT_TRUE(shown_text(GetDlgItem(run.window, IDC_PATH1)) == wide(unmodified));
    EXPECT_TRUE(shown_text(GetDlgItem(run.window, IDC_PATH2)) == wide(modified));
    EXPECT_TRUE(control_enabled(run.window, IDOK));
    PostMessageA(run.window, WM_COMMAND, IDOK, 0);
    answer_shown(formatted(TEXT_CONFIRM_CREATE, unmodified.c_str(), modified.c_str(),
                           patch.c_str()),
                 IDYES);
    answer_shown(formatted(TEXT_IPS_FILE_CREATED, patch.c_str()), IDOK);
    expect_idle_without_box();
    bytes content;
    ASSERT_TRUE(read_whole_file(patch, &content));
    EXPECT_EQ(to_hex(content), to_hex(from_hex("50 41 54 43 48 000002 0003 58595A 454F46")));
}

TEST_F(names_test, dropped_names_go_by_their_extension_and_apply_the_patch)
{
    ASSERT_TRUE(write_whole_file(patch, small_patch()));
    open();
    HDROP drop = make_wide_drop(centre_of(run.window, IDC_LABEL1), {wide(target), wide(patch)});
    PostMessageA(run.window, WM_DROPFILES, (WPARAM)drop, 0);
    ASSERT_TRUE(wait_until([&] { return GlobalSize((HGLOBAL)drop) == 0; }, WAIT_MS));
    EXPECT_TRUE(shown_text(GetDlgItem(run.window, IDC_PATH1)) == wide(patch));
    EXPECT_TRUE(shown_text(GetDlgItem(run.window, IDC_PATH2)) == wide(target));
    PostMessageA(run.window, WM_COMMAND, IDOK, 0);
    answer_shown(formatted(TEXT_CONFIRM_APPLY, target.c_str(), copy.c_str(), patch.c_str()),
                 IDYES);
    answer_shown(formatted(TEXT_PATCHED_SUCCESSFULLY, copy.c_str()), IDOK);
    expect_idle_without_box();
    bytes content;
    ASSERT_TRUE(read_whole_file(copy, &content));
    EXPECT_EQ(to_hex(content), to_hex(from_text("abXYZfgh")));
    ASSERT_TRUE(read_whole_file(target, &content));
    EXPECT_EQ(to_hex(content), to_hex(from_text("abcdefgh")));
}

TEST_F(names_test, a_browsed_name_fills_the_box_and_its_folder_the_slot)
{
    const int FILE_NAME_BOX = 0x47c;
    ASSERT_TRUE(write_whole_file(patch, small_patch()));
    open();
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "full path" : "name alone, in the remembered folder");
        PostMessageA(run.window, WM_COMMAND, IDM_BROWSE1, 0);
        HWND dialog = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(dialog, (HWND)NULL);
        std::string typed = round == 0 ? patch : in_code_page(NAMES.patch_name);
        SetDlgItemTextW(dialog, FILE_NAME_BOX, wide(typed).c_str());
        ASSERT_TRUE(press_button(dialog, IDOK));
        ASSERT_TRUE(wait_for_window_gone(dialog, WAIT_MS));
        SendMessageA(run.window, WM_NULL, 0, 0);
        EXPECT_TRUE(shown_text(GetDlgItem(run.window, IDC_PATH1)) == wide(patch));
        EXPECT_EQ(std::string(initial_folders[0][MODE_APPLY]), dir);
    }
}

/* A path of more than 260 bytes but fewer than 260 characters, typed or
 * dropped, and one of 300 characters pasted: shown whole, and the action
 * refuses it with the operations' message instead of running a cut path;
 * nothing starts. */
TEST_F(names_test, a_path_longer_than_260_bytes_is_refused_never_cut)
{
    enum how { TYPED, DROPPED, PASTED };
    std::string long_path = path_in(dir, "");
    while (long_path.size() <= 260)
        long_path += in_code_page(NAMES.long_char);
    ASSERT_LT(wide(long_path).size(), 260u);
    std::string pasted_path = path_in(dir, "");
    while (wide(pasted_path).size() < 300)
        pasted_path += in_code_page(NAMES.long_char);
    ASSERT_EQ(wide(pasted_path).size(), 300u);
    const std::string existing = patch;
    ASSERT_TRUE(write_whole_file(existing, small_patch()));
    open();
    for (how way : {TYPED, DROPPED, PASTED}) {
        SCOPED_TRACE(way == TYPED ? "typed" : way == DROPPED ? "dropped" : "pasted");
        set_box(IDC_PATH1, existing);
        HWND box2 = GetDlgItem(run.window, IDC_PATH2);
        if (way == DROPPED) {
            HDROP drop = make_wide_drop(centre_of(run.window, IDC_PATH2), {wide(long_path)});
            PostMessageA(run.window, WM_DROPFILES, (WPARAM)drop, 0);
            ASSERT_TRUE(wait_until([&] { return GlobalSize((HGLOBAL)drop) == 0; }, WAIT_MS));
        } else if (way == TYPED) {
            type_text(&run, box2, wide(long_path));
        } else {
            /* A paste replaces the selection, within the box's limit. */
            long_path = pasted_path;
            SendMessageW(box2, WM_SETTEXT, 0, (LPARAM)L"");
            SendMessageW(box2, EM_REPLACESEL, TRUE, (LPARAM)wide(long_path).c_str());
        }
        EXPECT_TRUE(shown_text(GetDlgItem(run.window, IDC_PATH2)) == wide(long_path));
        strcpy(run.job.second_path, "marker");
        PostMessageA(run.window, WM_COMMAND, IDOK, 0);
        HWND box = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(box, (HWND)NULL);
        EXPECT_TRUE(box_message(box) ==
                    wide(formatted(TEXT_FULL_PATH_TOO_LONG, long_path.c_str())));
        /* The icon is told by its pixels; the box of the longest path,
         * which has no space to break its line at, is wider than the
         * screen. */
        if (way != PASTED) {
            EXPECT_EQ(message_box_icon(box), (UINT)MB_ICONWARNING);
        }
        ASSERT_TRUE(press_button(box, IDOK));
        ASSERT_TRUE(wait_for_window_gone(box, WAIT_MS));
        expect_idle_without_box();
        EXPECT_EQ(std::string(run.job.second_path), "marker") << "no job was started";
    }
}

/* A drop as the shell builds it: a DROPFILES block in movable global
 * memory, which the window releases with DragFinish. */
HDROP make_drop(POINT point, BOOL non_client, const std::vector<std::string> &files)
{
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string &file : files)
        size += file.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, size);
    DROPFILES *drop = (DROPFILES *)GlobalLock(memory);
    drop->pFiles = sizeof(DROPFILES);
    drop->pt = point;
    drop->fNC = non_client;
    drop->fWide = FALSE;
    char *list = (char *)(drop + 1);
    for (const std::string &file : files) {
        memcpy(list, file.c_str(), file.size() + 1);
        list += file.size() + 1;
    }
    GlobalUnlock(memory);
    return (HDROP)memory;
}

POINT centre_of(HWND window, int control_id)
{
    RECT rect;
    HWND control = GetDlgItem(window, control_id);
    GetWindowRect(control, &rect);
    MapWindowPoints(NULL, window, (POINT *)&rect, 2);
    POINT point = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    return point;
}

TEST_F(main_window_test, dropped_files_go_to_the_box_under_them_or_by_extension)
{
    enum where { BOX1, BOX2, OUTSIDE, CAPTION };
    const std::string long_path = "C:\\" + std::string(297, 'x');
    struct row {
        const char *name;
        int mode;
        where place;
        std::vector<std::string> files;
        std::string box1;
        std::string box2;
    } rows[] = {
        {"ips outside", 0, OUTSIDE, {"C:\\p\\fix.ips"}, "C:\\p\\fix.ips", "keep2"},
        {"IPS outside", 0, OUTSIDE, {"C:\\p\\FIX.IPS"}, "C:\\p\\FIX.IPS", "keep2"},
        {"ipsx outside", 0, OUTSIDE, {"C:\\p\\fix.ipsx"}, "C:\\p\\fix.ipsx", "keep2"},
        {"ip outside", 0, OUTSIDE, {"C:\\p\\fix.ip"}, "keep1", "C:\\p\\fix.ip"},
        {"no extension", 0, OUTSIDE, {"C:\\p\\fix"}, "keep1", "C:\\p\\fix"},
        {"dot in folder only", 0, OUTSIDE, {"C:\\p.ips\\fix"}, "keep1", "C:\\p.ips\\fix"},
        {"other extension", 0, OUTSIDE, {"C:\\p\\game.bin"}, "keep1", "C:\\p\\game.bin"},
        {"pair outside", 0, OUTSIDE, {"C:\\game.bin", "C:\\fix.ips"}, "C:\\fix.ips",
         "C:\\game.bin"},
        {"two to one box", 0, OUTSIDE, {"C:\\one.bin", "C:\\two.bin"}, "keep1", "C:\\two.bin"},
        {"ips onto box 2", 0, BOX2, {"C:\\fix.ips"}, "keep1", "C:\\fix.ips"},
        {"bin onto box 1", 0, BOX1, {"C:\\game.bin"}, "C:\\game.bin", "keep2"},
        {"two onto box 1", 0, BOX1, {"C:\\a.ips", "C:\\b.bin"}, "C:\\b.bin", "keep2"},
        /* Shown whole: the action refuses it rather than run a cut path. */
        {"long path kept whole", 0, OUTSIDE, {long_path}, "keep1", long_path},
        {"caption", 0, CAPTION, {"C:\\fix.ips"}, "keep1", "keep2"},
        {"create outside", 1, OUTSIDE, {"C:\\fix.ips", "C:\\a.bin"}, "keep1", "keep2"},
        {"create onto box 1", 1, BOX1, {"C:\\fix.ips"}, "C:\\fix.ips", "keep2"},
        {"create onto box 2", 1, BOX2, {"C:\\fix.ips"}, "keep1", "C:\\fix.ips"},
        {"create caption", 1, CAPTION, {"C:\\a.bin"}, "keep1", "keep2"},
    };
    open();
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SendMessageA(run.window, WM_COMMAND, r.mode ? IDM_MODE_CREATE : IDM_MODE_APPLY, 0);
        set_box(IDC_PATH1, "keep1");
        set_box(IDC_PATH2, "keep2");
        SetFocus(NULL);
        POINT point = {0, 0};
        if (r.place == BOX1)
            point = centre_of(run.window, IDC_PATH1);
        else if (r.place == BOX2)
            point = centre_of(run.window, IDC_PATH2);
        else if (r.place == OUTSIDE)
            point = centre_of(run.window, IDC_LABEL1);
        /* Posted as the shell posts it; the window has handled it when it
         * has released the drop, which it must do in every case. */
        HDROP drop = make_drop(point, r.place == CAPTION, r.files);
        PostMessageA(run.window, WM_DROPFILES, (WPARAM)drop, 0);
        ASSERT_TRUE(wait_until([&] { return GlobalSize((HGLOBAL)drop) == 0; }, WAIT_MS))
            << "drop not released";
        EXPECT_EQ(text_of_control(run.window, IDC_PATH1), r.box1);
        EXPECT_EQ(text_of_control(run.window, IDC_PATH2), r.box2);
        /* The box that took the last file has the focus, all selected. */
        int changed = r.box2 != "keep2" && (r.box1 == "keep1" || r.place == BOX2 ||
                                            r.files.back() == r.box2)
                          ? IDC_PATH2
                          : (r.box1 != "keep1" ? IDC_PATH1 : 0);
        if (changed != 0) {
            EXPECT_EQ(focus_of(&run), GetDlgItem(run.window, changed));
            EXPECT_TRUE(text_is_selected(run.window, changed));
        }
    }
}

TEST_F(main_window_test, always_on_top_switch_sets_the_check_mark_and_the_z_order)
{
    open();
    EXPECT_FALSE(topmost(run.window));
    EXPECT_FALSE(menu_checked(run.window));
    for (int expected : {1, 0, 1}) {
        SCOPED_TRACE(expected);
        SendMessageA(run.window, WM_COMMAND, IDM_TOPMOST, 0);
        EXPECT_EQ(always_on_top, expected);
        EXPECT_EQ(topmost(run.window), expected == 1);
        EXPECT_EQ(menu_checked(run.window), expected == 1);
    }
    ASSERT_TRUE(close_main_window(&run));

    /* The option as loaded applies from creation on. */
    open(NULL, 1);
    EXPECT_TRUE(topmost(run.window));
    EXPECT_TRUE(menu_checked(run.window));
}

struct thread_window_search {
    const char *window_class;
    HWND owner;
    HWND found;
};

BOOL CALLBACK match_thread_window(HWND window, LPARAM parameter)
{
    thread_window_search *search = (thread_window_search *)parameter;
    char class_name[64];
    if (GetWindow(window, GW_OWNER) == search->owner &&
        GetClassNameA(window, class_name, sizeof class_name) > 0 &&
        strcmp(class_name, search->window_class) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

/* The name assistive technology reads for the control, as Unicode. */
std::u16string accessible_name(HWND control)
{
    std::u16string name;
    IAccessible *accessible = NULL;
    BSTR text = NULL;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    if (SUCCEEDED(AccessibleObjectFromWindow(control, (DWORD)OBJID_CLIENT, IID_IAccessible,
                                             (void **)&accessible))) {
        if (accessible->get_accName(self, &text) == S_OK && text != NULL) {
            name = (const char16_t *)text;
            SysFreeString(text);
        }
        accessible->Release();
    }
    return name;
}

/* The control's pixels as the screen shows them. */
std::vector<COLORREF> pixels_of(HWND control)
{
    RECT rect;
    GetWindowRect(control, &rect);
    HDC screen = GetDC(NULL);
    std::vector<COLORREF> pixels;
    for (int y = rect.top; y < rect.bottom; y++)
        for (int x = rect.left; x < rect.right; x++)
            pixels.push_back(GetPixel(screen, x, y));
    ReleaseDC(NULL, screen);
    return pixels;
}

/* The control's pixels once it has been painted anew and its window has
 * handled every message before (WM_NULL is answered after them). */
std::vector<COLORREF> repainted_pixels_of(HWND window, HWND control)
{
    RedrawWindow(control, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    SendMessageA(window, WM_NULL, 0, 0);
    return pixels_of(control);
}

TEST_F(main_window_test, browse_buttons_are_named_in_the_edition_language_and_look_the_same)
{
    struct row {
        int mode;
        const char16_t *first, *second;
    } rows[] = {
#ifdef TAVRIX_EDITION_JA
        {0, u"IPSﾌｧｲﾙを参照", u"ﾊﾟｯﾁするﾌｧｲﾙを参照"},
        {1, u"変更前のﾌｧｲﾙを参照", u"変更後のﾌｧｲﾙを参照"},
#else
        {0, u"Browse for the IPS file", u"Browse for the file to be patched"},
        {1, u"Browse for the unmodified file", u"Browse for the modified file"},
#endif
    };
    CoInitialize(NULL);
    open();
    thread_window_search search = {TOOLTIPS_CLASSA, NULL, NULL};
    EnumThreadWindows(run.thread_id, match_thread_window, (LPARAM)&search);
    ASSERT_NE(search.found, (HWND)NULL) << "no tooltip control";
    for (const row &r : rows) {
        SCOPED_TRACE(r.mode);
        SendMessageA(run.window, WM_COMMAND, r.mode ? IDM_MODE_CREATE : IDM_MODE_APPLY, 0);
        const struct {
            int id;
            const char16_t *name;
        } buttons[] = {{IDC_BROWSE1, r.first}, {IDC_BROWSE2, r.second}};
        for (const auto &b : buttons) {
            SCOPED_TRACE(b.id);
            HWND button = GetDlgItem(run.window, b.id);
            EXPECT_TRUE(wide_text(run.window, b.id) == b.name);
            EXPECT_TRUE(accessible_name(button) == b.name);
            WCHAR tip[256] = L"";
            TOOLINFOW tool;
            memset(&tool, 0, sizeof tool);
            tool.cbSize = TTTOOLINFOW_V1_SIZE;
            tool.hwnd = run.window;
            tool.uId = (UINT_PTR)button;
            tool.lpszText = tip;
            SendMessageW(search.found, TTM_GETTEXTW, 256, (LPARAM)&tool);
            EXPECT_TRUE(std::u16string((const char16_t *)tip) == b.name);
            /* Still an icon button showing the folder, with no text drawn:
             * the same pixels with the name as without. */
            EXPECT_NE(GetWindowLongA(button, GWL_STYLE) & BS_ICON, 0);
            EXPECT_NE(SendMessageA(button, BM_GETIMAGE, IMAGE_ICON, 0), 0);
            /* Both pictures from a paint that has just finished, so that
             * the mode's change, still painting on a busy machine, is not
             * taken for the name. */
            std::vector<COLORREF> named = repainted_pixels_of(run.window, button);
            SendMessageW(button, WM_SETTEXT, 0, (LPARAM)L"");
            EXPECT_TRUE(repainted_pixels_of(run.window, button) == named) << "the name shows";
        }
    }
    CoUninitialize();
}

TEST_F(main_window_test, about_box_shows_the_version_centred_and_closes_on_ok_or_cancel)
{
    /* close: how the user closes it; every way does. */
    enum way { OK_BUTTON, CANCEL_COMMAND, CLOSE_COMMAND, CLOSE_REQUEST };
    struct row {
        const char *name;
        int move;
        int x;
        int y;
        way close;
    } rows[] = {{"where it opened", 0, 0, 0, OK_BUTTON},
                {"partly off the screen", 1, -250, -120, CANCEL_COMMAND},
                {"bottom right", 1, 1100, 900, CLOSE_COMMAND},
                {"back in the middle", 1, 300, 300, CLOSE_REQUEST}};
    open();
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        if (r.move)
            SetWindowPos(run.window, NULL, r.x, r.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        PostMessageA(run.window, WM_COMMAND, IDM_ABOUT, 0);
        HWND box = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(box, (HWND)NULL);
        EXPECT_EQ(text_of_control(box, IDC_VERSION), "Tavrix " TAVRIX_VERSION_LABEL);
        RECT main_rect;
        RECT box_rect;
        GetWindowRect(run.window, &main_rect);
        GetWindowRect(box, &box_rect);
        int w = box_rect.right - box_rect.left;
        int h = box_rect.bottom - box_rect.top;
        EXPECT_EQ(box_rect.left,
                  main_rect.left + (main_rect.right - main_rect.left) / 2 - w / 2);
        EXPECT_EQ(box_rect.top, main_rect.top + (main_rect.bottom - main_rect.top) / 2 - h / 2);
        EXPECT_EQ(GetWindowLongA(box, GWL_STYLE) & WS_SYSMENU, 0);
        /* Escape gives the cancel command, Alt+F4 the close command, and
         * either ends in the close request. */
        if (r.close == OK_BUTTON)
            ASSERT_TRUE(press_button(box, IDOK));
        else if (r.close == CANCEL_COMMAND)
            PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
        else if (r.close == CLOSE_COMMAND)
            PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            PostMessageA(box, WM_CLOSE, 0, 0);
        ASSERT_TRUE(wait_for_window_gone(box, WAIT_MS));
    }
    EXPECT_TRUE(idle(&run));
}

TEST_F(main_window_test, browsing_fills_the_box_and_keeps_the_folder_per_box_and_mode)
{
    /* The open-file dialog's file name box and filter list. */
    const int FILE_NAME_BOX = 0x47c;
    const int FILTER_LIST = 0x470;
    std::string sub = path_in(folder, "sub");
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), NULL));
    std::string in_sub = path_in(sub, "fix.ips");
    std::string other = path_in(sub, "game.bin");
    const std::string in_root = "C:\\tavrix-browse-test.bin";
    ASSERT_TRUE(write_whole_file(in_sub, small_patch()));
    ASSERT_TRUE(write_whole_file(other, from_text("x")));
    ASSERT_TRUE(write_whole_file(in_root, from_text("x")));
    struct row {
        const char *name;
        int mode;
        int box;
        std::string file; /* empty: cancel the dialog */
        const char *filter;
        std::string slot;
    } rows[] = {
        {"apply, first box", 0, 1, in_sub, "IPS(*.ips)", sub},
        {"apply, second box", 0, 2, other, "All(*.*)", sub},
        {"create, first box", 1, 1, in_sub, "All(*.*)", sub},
        {"create, second box, root folder", 1, 2, in_root, "All(*.*)", "C:\\"},
        {"apply, second box, root folder", 0, 2, in_root, "All(*.*)", "C:\\"},
        {"cancelled", 0, 1, "", "IPS(*.ips)", sub},
    };
    open();
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SendMessageA(run.window, WM_COMMAND, r.mode ? IDM_MODE_CREATE : IDM_MODE_APPLY, 0);
        int box_id = r.box == 1 ? IDC_PATH1 : IDC_PATH2;
        set_box(box_id, "keep");
        char before[2][2][PATH_BUFFER_SIZE];
        memcpy(before, initial_folders, sizeof before);
        /* The browse button's click becomes the browse command. */
        PostMessageA(run.window, WM_COMMAND,
                     MAKEWPARAM(r.box == 1 ? IDC_BROWSE1 : IDC_BROWSE2, BN_CLICKED),
                     (LPARAM)GetDlgItem(run.window, r.box == 1 ? IDC_BROWSE1 : IDC_BROWSE2));
        HWND dialog = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(dialog, (HWND)NULL);
        EXPECT_EQ(text_of_control(dialog, FILTER_LIST), r.filter);
        EXPECT_EQ(SendDlgItemMessageA(dialog, FILTER_LIST, CB_GETCOUNT, 0, 0), 1);
        if (r.file.empty()) {
            ASSERT_TRUE(press_button(dialog, IDCANCEL));
        } else {
            SetDlgItemTextA(dialog, FILE_NAME_BOX, r.file.c_str());
            ASSERT_TRUE(press_button(dialog, IDOK));
        }
        ASSERT_TRUE(wait_for_window_gone(dialog, WAIT_MS));
        SendMessageA(run.window, WM_NULL, 0, 0);
        EXPECT_EQ(text_of_control(run.window, box_id), r.file.empty() ? "keep" : r.file);
        if (!r.file.empty()) {
            EXPECT_EQ(focus_of(&run), GetDlgItem(run.window, box_id));
            EXPECT_TRUE(text_is_selected(run.window, box_id));
        }
        for (int b = 0; b < 2; b++) {
            for (int m = 0; m < 2; m++) {
                std::string expected = before[b][m];
                if (b == r.box - 1 && m == r.mode && !r.file.empty())
                    expected = r.slot;
                EXPECT_EQ(std::string(initial_folders[b][m]), expected)
                    << "slot P" << b + 1 << "M" << m;
            }
        }
    }
    DeleteFileA(in_root.c_str());
}

/* Keys reach a dialog through its thread's loop, so they are posted; the
 * hook sees the loop take the marker posted after them, by which time the
 * keys before it have been dispatched. */
const UINT KEYS_DONE = WM_APP + 17;
volatile LONG keys_done_seen = 0;

LRESULT CALLBACK watch_loop(int code, WPARAM remove, LPARAM message)
{
    const MSG *taken = (const MSG *)message;
    if (code == HC_ACTION && remove == PM_REMOVE && taken->message == KEYS_DONE)
        InterlockedExchange(&keys_done_seen, 1);
    return CallNextHookEx(NULL, code, remove, message);
}

void press_keys(const window_run *run, HWND target, std::initializer_list<WPARAM> keys)
{
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, watch_loop, NULL, run->thread_id);
    ASSERT_NE(hook, (HHOOK)NULL);
    InterlockedExchange(&keys_done_seen, 0);
    for (WPARAM key : keys) {
        PostMessageA(target, WM_KEYDOWN, key, 1);
        PostMessageA(target, WM_KEYUP, key, 0xC0000001);
    }
    PostThreadMessageA(run->thread_id, KEYS_DONE, 0, 0);
    EXPECT_TRUE(wait_until([] { return keys_done_seen != 0; }, WAIT_MS));
    UnhookWindowsHookEx(hook);
}

TEST_F(main_window_test, keys_escape_closes_only_the_about_box_enter_and_space_act)
{
    open();
    /* Escape in a path box: nothing. */
    press_keys(&run, GetDlgItem(run.window, IDC_PATH1), {VK_ESCAPE});
    EXPECT_TRUE(IsWindowVisible(run.window));
    EXPECT_EQ(WaitForSingleObject(run.thread, 0), (DWORD)WAIT_TIMEOUT);

    /* Enter in a path box runs the action command: nothing with an empty
     * box, the operation when both hold text. */
    set_box(IDC_PATH1, path_in(folder, "missing.ips"));
    press_keys(&run, GetDlgItem(run.window, IDC_PATH1), {VK_RETURN});
    EXPECT_EQ(owned_dialog(&run, run.window), (HWND)NULL);
    set_box(IDC_PATH2, path_in(folder, "missing.bin"));
    press_keys(&run, GetDlgItem(run.window, IDC_PATH2), {VK_RETURN});
    answer(formatted(TEXT_DOES_NOT_EXIST, path_in(folder, "missing.ips").c_str()), IDOK);
    expect_idle_without_box();

    struct row {
        const char *name;
        WPARAM key;
        bool closes;
    } rows[] = {{"escape", VK_ESCAPE, true}, {"enter", VK_RETURN, true},
                {"space on OK", VK_SPACE, true}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        PostMessageA(run.window, WM_COMMAND, IDM_ABOUT, 0);
        HWND box = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(box, (HWND)NULL);
        press_keys(&run, GetDlgItem(box, IDOK), {r.key});
        if (r.closes) {
            EXPECT_TRUE(wait_for_window_gone(box, WAIT_MS));
        } else {
            SendMessageA(box, WM_NULL, 0, 0);
            EXPECT_TRUE(IsWindowVisible(box));
            ASSERT_TRUE(press_button(box, IDOK));
            ASSERT_TRUE(wait_for_window_gone(box, WAIT_MS));
        }
    }
}

/* ---- Long jobs ---------------------------------------------------------
 * What the window is sent while a job runs, seen by a dialog procedure put
 * in front of the window's own (on the window's thread, before the window
 * handles it), and a close made by the user at one of those moments: the
 * worker waits in its send meanwhile, so the close always meets the job
 * still running. */

struct shown_progress {
    unsigned percent;
    std::string text;
};

/* What the procedure records, and the close it makes: at the first progress
 * message whose text is close_at, one of the user's ways to close. */
const int CLOSE_BUTTON = 1;
const int FILE_EXIT = 2;
const int ALT_F4 = 3;
std::vector<shown_progress> progress_seen;
std::string close_at;
/* ... and whose percentage is at least this (a check's first message,
 * before anything is read, says 0). */
unsigned close_from_percent = 0;
int close_how = 0;
/* When the close's question had been answered, and when the finish came. */
DWORD answered_at = 0;
DWORD finished_at = 0;
/* With close_when_let_go, the progress message is handled and the worker
 * let go before the close: the job then ends while the question is open. */
bool close_when_let_go = false;
/* The status text once the progress message of the close was handled (the
 * worker still waiting in it, unless let go), and when the finish came. */
std::string status_after_close;
std::string status_at_finish;

void close_by(HWND window, int how)
{
    if (how == CLOSE_BUTTON)
        SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    else if (how == FILE_EXIT)
        SendMessageA(window, WM_COMMAND, IDM_EXIT, 0);
    else
        SendMessageA(window, WM_SYSKEYDOWN, VK_F4, 1u << 29);
    /* The platform may post the close that a key makes: it is taken here,
     * while the worker still waits. */
    MSG posted;
    while (PeekMessageA(&posted, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE))
        DispatchMessageA(&posted);
}

INT_PTR CALLBACK watched_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    bool closed_here = false;
    if (message == UM_PROGRESS) {
        std::string text = lparam != 0 ? (const char *)lparam : "null";
        progress_seen.push_back({(unsigned)wparam, text});
        if (close_how != 0 && text == close_at && (unsigned)wparam >= close_from_percent) {
            int how = close_how;
            close_how = 0;
            if (close_when_let_go) {
                INT_PTR handled = main_window_proc(window, message, wparam, lparam);
                ReplyMessage(handled);
                close_by(window, how);
                answered_at = GetTickCount();
                return handled;
            }
            close_by(window, how);
            answered_at = GetTickCount();
            closed_here = true;
        }
    }
    if (message == UM_FINISH) {
        finished_at = GetTickCount();
        status_at_finish = text_of_control(window, IDC_STATUS);
    }
    INT_PTR handled = main_window_proc(window, message, wparam, lparam);
    if (closed_here)
        status_after_close = text_of_control(window, IDC_STATUS);
    return handled;
}

/* The progress texts in the order they came, one entry per run of equal
 * texts: "Copying...", "Getting file information...", ... */
std::vector<std::string> steps_of(const std::vector<shown_progress> &seen)
{
    std::vector<std::string> steps;
    for (const shown_progress &p : seen)
        if (steps.empty() || steps.back() != p.text)
            steps.push_back(p.text);
    return steps;
}

std::vector<std::string> lines_of(const std::vector<shown_progress> &seen)
{
    std::vector<std::string> lines;
    for (const shown_progress &p : seen)
        lines.push_back(std::to_string(p.percent) + " " + p.text);
    return lines;
}

/* The highest percentage sent with text before the first message with
 * until (all of them when none has it). */
unsigned highest_before(const std::vector<shown_progress> &seen, const std::string &text,
                        const std::string &until)
{
    unsigned highest = 0;
    for (const shown_progress &p : seen) {
        if (p.text == until)
            break;
        if (p.text == text && p.percent > highest)
            highest = p.percent;
    }
    return highest;
}

bool temporary_file_in(const std::string &folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path_in(folder, "tav*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

class long_job_test : public main_window_test {
protected:
    void open_watched()
    {
        open();
        progress_seen.clear();
        close_how = 0;
        close_from_percent = 0;
        close_when_let_go = false;
        answered_at = 0;
        finished_at = 0;
        status_after_close.clear();
        status_at_finish.clear();
        SetWindowLongPtrA(run.window, DWLP_DLGPROC, (LONG_PTR)watched_proc);
    }

    /* Starts the job of mode on the two paths and says yes to its
     * confirmation (and to the overwrite question when output exists). */
    void start_job(int mode, const std::string &first, const std::string &second,
                   const std::string &output)
    {
        bool exists = file_exists(output) != 0;
        SendMessageA(run.window, WM_COMMAND, mode == MODE_CREATE ? IDM_MODE_CREATE : IDM_MODE_APPLY,
                     0);
        set_box(IDC_PATH1, first);
        set_box(IDC_PATH2, second);
        PostMessageA(run.window, WM_COMMAND, IDOK, 0);
        if (mode == MODE_CREATE)
            answer(formatted(TEXT_CONFIRM_CREATE, first.c_str(), second.c_str(), output.c_str()),
                   IDYES);
        else
            answer(formatted(TEXT_CONFIRM_APPLY, second.c_str(), output.c_str(), first.c_str()),
                   IDYES);
        if (exists)
            answer(formatted(TEXT_ALREADY_EXISTS_OVERWRITE, output.c_str()), IDYES);
    }

    /* The job's result box with result, closed; then idle. */
    void expect_result(const std::string &result)
    {
        answer(result, IDOK);
        expect_idle_without_box();
    }
};

/* From the first moment of a long job the bar moves: an apply reports its
 * copy ("Copying...", the copied percentage) before the engine's messages,
 * a create of more than 16 MiB its compared position while no run ends.
 * Short jobs send exactly the messages they always sent. The large inputs
 * are sparse: only the apply's copy writes, its 256 MiB of zeros. */
TEST_F(long_job_test, progress_shows_from_the_start_of_a_long_job)
{
    std::string getting = text_of(TEXT_GETTING_FILE_INFORMATION);
    std::string processing = text_of(TEXT_PROCESSING_PATCH);
    std::string creating = text_of(TEXT_CREATING);
    std::string copying = text_of(TEXT_COPYING);
    std::string complete = text_of(TEXT_COMPLETE);
    std::string big = path_in(folder, "big.bin");
    std::string big_changed = path_in(folder, "big2.bin");
    std::string small = path_in(folder, "small.bin");
    std::string small_changed = path_in(folder, "small2.bin");
    std::string patch = path_in(folder, "fix.ips");
    std::string empty_patch = path_in(folder, "empty.ips");
    ASSERT_TRUE(make_sparse_file(big, 256u << 20));
    ASSERT_TRUE(make_sparse_file(big_changed, 256u << 20));
    ASSERT_TRUE(write_file_at(big_changed, 0x10, from_text("XYZ")));
    ASSERT_TRUE(write_whole_file(small, from_text("ABCDEFGH")));
    ASSERT_TRUE(write_whole_file(small_changed, from_text("ABxDEyyH")));
    ASSERT_TRUE(write_whole_file(patch, small_patch()));
    ASSERT_TRUE(write_whole_file(empty_patch, from_hex("50 41 54 43 48 45 4F 46")));
    open_watched();

    /* A large apply: the copy's steps, then the engine's. */
    start_job(MODE_APPLY, patch, big, path_in(folder, "fix.bin"));
    expect_result(formatted(TEXT_PATCHED_SUCCESSFULLY, path_in(folder, "fix.bin").c_str()));
    EXPECT_EQ(steps_of(progress_seen),
              (std::vector<std::string>{copying, getting, processing, complete}));
    EXPECT_GT(highest_before(progress_seen, copying, getting), 50u);
    size_t copy_steps = 0;
    for (const shown_progress &p : progress_seen)
        copy_steps += p.text == copying;
    EXPECT_LE(copy_steps, 100u) << "more than one copy step per percent";
    DeleteFileA(path_in(folder, "fix.bin").c_str());

    /* A large create: steps by compared position, before "Complete". */
    progress_seen.clear();
    start_job(MODE_CREATE, big, big_changed, path_in(folder, "big2.ips"));
    expect_result(formatted(TEXT_IPS_FILE_CREATED, path_in(folder, "big2.ips").c_str()));
    EXPECT_EQ(steps_of(progress_seen), (std::vector<std::string>{getting, creating, complete}));
    EXPECT_GE(highest_before(progress_seen, creating, complete), 95u);

    /* Short jobs: the small examples' messages, nothing more. */
    const struct {
        int mode;
        std::string first, second, output, result;
        std::vector<std::string> lines;
    } small_jobs[] = {
        {MODE_APPLY, empty_patch, small, path_in(folder, "empty.bin"),
         formatted(TEXT_PATCHED_SUCCESSFULLY, path_in(folder, "empty.bin").c_str()),
         {"0 " + getting, "100 " + processing, "100 " + complete}},
        {MODE_CREATE, small, small_changed, path_in(folder, "small2.ips"),
         formatted(TEXT_IPS_FILE_CREATED, path_in(folder, "small2.ips").c_str()),
         {"0 " + getting, "0 " + creating, "37 " + creating, "87 " + creating,
          "100 " + complete}},
    };
    for (const auto &job : small_jobs) {
        SCOPED_TRACE(job.output);
        progress_seen.clear();
        start_job(job.mode, job.first, job.second, job.output);
        expect_result(job.result);
        EXPECT_EQ(lines_of(progress_seen), job.lines);
    }
}

/* Closing during a job asks, No by default. Only Yes stops the job: the
 * status says "Stopping..." from the answer until the job has ended (read
 * while the job still waits in the message of the close, and when its
 * finish comes), the job is rolled back (the old output keeps its bytes,
 * no temporary file is left) and the window closes within a second. No,
 * Escape, Enter (the default) and the question's close button let the job
 * go on to its result, with its own status. */
TEST_F(long_job_test, closing_during_a_job_asks_and_only_yes_stops_it)
{
    struct row {
        const char *name;
        int mode;
        int how;
        int answer;
    } rows[] = {
        {"create, close button, No", MODE_CREATE, CLOSE_BUTTON, IDNO},
        {"create, File > Exit, Escape", MODE_CREATE, FILE_EXIT, KEY_ESCAPE},
        {"create, Alt+F4, Enter", MODE_CREATE, ALT_F4, KEY_ENTER},
        {"create, close button, question closed", MODE_CREATE, CLOSE_BUTTON, CLOSE_BOX},
        {"create, close button, Yes", MODE_CREATE, CLOSE_BUTTON, IDYES},
        {"create, File > Exit, Yes", MODE_CREATE, FILE_EXIT, IDYES},
        {"create, Alt+F4, Yes", MODE_CREATE, ALT_F4, IDYES},
        {"apply while copying, close button, Yes", MODE_APPLY, CLOSE_BUTTON, IDYES},
        {"apply while copying, Alt+F4, No", MODE_APPLY, ALT_F4, IDNO},
    };
    std::string unmodified = path_in(folder, "game.bin");
    std::string modified = path_in(folder, "game2.bin");
    std::string patch = path_in(folder, "fix.ips");
    ASSERT_TRUE(make_sparse_file(unmodified, 256u << 20));
    ASSERT_TRUE(make_sparse_file(modified, 256u << 20));
    ASSERT_TRUE(write_file_at(modified, 0x10, from_text("XYZ")));
    ASSERT_TRUE(write_whole_file(patch, small_patch()));
    const bytes old_output = from_text("the old output");
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string first = r.mode == MODE_CREATE ? unmodified : patch;
        std::string second = r.mode == MODE_CREATE ? modified : path_in(folder, "big.bin");
        std::string output = path_in(folder, r.mode == MODE_CREATE ? "game2.ips" : "fix.bin");
        if (r.mode == MODE_APPLY) {
            ASSERT_TRUE(make_sparse_file(second, 256u << 20));
        }
        ASSERT_TRUE(write_whole_file(output, old_output));
        open_watched();
        close_at = text_of(r.mode == MODE_CREATE ? TEXT_CREATING : TEXT_COPYING);
        close_how = r.how;
        start_job(r.mode, first, second, output);

        HWND question = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(question, (HWND)NULL);
        EXPECT_EQ(message_box_buttons(question), (1u << IDYES) | (1u << IDNO));
        EXPECT_EQ(message_box_icon(question), (UINT)MB_ICONQUESTION);
        EXPECT_EQ(focus_of(&run), GetDlgItem(question, IDNO)) << "No is the default";
        /* A second close meanwhile asks nothing more. */
        PostMessageA(run.window, WM_SYSCOMMAND, SC_CLOSE, 0);
        answer(text_of(TEXT_CLOSE_DURING_JOB), r.answer);
        if (r.answer == IDYES) {
            /* The job ends within a second of the answer reaching the
             * window (Wine takes its own time to take a box down). */
            EXPECT_EQ(WaitForSingleObject(run.thread, WAIT_MS), (DWORD)WAIT_OBJECT_0)
                << "the window stays open";
            EXPECT_NE(answered_at, 0u);
            EXPECT_NE(finished_at, 0u);
            EXPECT_LE(finished_at - answered_at, 1000u);
            EXPECT_FALSE(IsWindow(run.window));
            bytes kept;
            ASSERT_TRUE(read_whole_file(output, &kept));
            EXPECT_EQ(to_hex(kept), to_hex(old_output));
            EXPECT_FALSE(temporary_file_in(folder));
            /* Nothing after the stop: no "Complete". */
            ASSERT_FALSE(progress_seen.empty());
            EXPECT_EQ(steps_of(progress_seen).back(), close_at);
            EXPECT_EQ(status_after_close, text_of(TEXT_STOPPING));
            EXPECT_EQ(status_at_finish, text_of(TEXT_STOPPING));
        } else {
            if (r.mode == MODE_CREATE)
                expect_result(formatted(TEXT_IPS_FILE_CREATED, output.c_str()));
            else
                expect_result(formatted(TEXT_PATCHED_SUCCESSFULLY, output.c_str()));
            /* Read once the job has gone on, so after it was written. */
            EXPECT_EQ(status_after_close, close_at);
            /* The new output took the old one's place. */
            uint64_t size = 0;
            ASSERT_TRUE(file_size_of(output, &size));
            EXPECT_EQ(size, r.mode == MODE_CREATE ? 16u : 256u << 20);
            EXPECT_FALSE(temporary_file_in(folder));
            EXPECT_TRUE(IsWindow(run.window));
            ASSERT_TRUE(close_main_window(&run));
        }
        CloseHandle(run.thread);
        run.thread = NULL;
        if (r.mode == MODE_APPLY)
            DeleteFileA(second.c_str());
    }
}

/* A job that ends while the close question is open (its last message is
 * handled and the worker let go before the close) has already put its
 * output in the old one's place: whatever the answer, its result box says
 * so; Yes then closes the window, No leaves it open and idle. */
TEST_F(long_job_test, closing_after_the_job_ended_shows_its_result_first)
{
    struct row {
        const char *name;
        int mode;
        int how;
        int answer;
    } rows[] = {
        {"create, close button, Yes", MODE_CREATE, CLOSE_BUTTON, IDYES},
        {"create, File > Exit, No", MODE_CREATE, FILE_EXIT, IDNO},
        {"apply, Alt+F4, Yes", MODE_APPLY, ALT_F4, IDYES},
    };
    std::string unmodified = path_in(folder, "game.bin");
    std::string modified = path_in(folder, "game2.bin");
    std::string patch = path_in(folder, "fix.ips");
    std::string target = path_in(folder, "small.bin");
    ASSERT_TRUE(write_whole_file(unmodified, from_text("abcdefgh")));
    ASSERT_TRUE(write_whole_file(modified, from_text("abXYZfgh")));
    ASSERT_TRUE(write_whole_file(patch, small_patch()));
    ASSERT_TRUE(write_whole_file(target, from_text("abcdefgh")));
    const bytes old_output = from_text("the old output");
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        bool create = r.mode == MODE_CREATE;
        std::string first = create ? unmodified : patch;
        std::string second = create ? modified : target;
        std::string output = path_in(folder, create ? "game2.ips" : "fix.bin");
        ASSERT_TRUE(write_whole_file(output, old_output));
        open_watched();
        close_at = text_of(TEXT_COMPLETE);
        close_how = r.how;
        close_when_let_go = true;
        start_job(r.mode, first, second, output);

        HWND question = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(question, (HWND)NULL);
        ASSERT_TRUE(wait_until([] { return finished_at != 0; }, WAIT_MS))
            << "the job did not end while the question was open";
        bytes now;
        ASSERT_TRUE(read_whole_file(output, &now));
        EXPECT_NE(to_hex(now), to_hex(old_output)) << "the new output is in place";
        answer(text_of(TEXT_CLOSE_DURING_JOB), r.answer);
        answer(create ? formatted(TEXT_IPS_FILE_CREATED, output.c_str())
                      : formatted(TEXT_PATCHED_SUCCESSFULLY, output.c_str()),
               IDOK);
        if (r.answer == IDYES) {
            EXPECT_EQ(WaitForSingleObject(run.thread, WAIT_MS), (DWORD)WAIT_OBJECT_0)
                << "the window stays open";
            EXPECT_FALSE(IsWindow(run.window));
        } else {
            expect_idle_without_box();
            EXPECT_TRUE(IsWindow(run.window));
            ASSERT_TRUE(close_main_window(&run));
        }
        CloseHandle(run.thread);
        run.thread = NULL;
        EXPECT_FALSE(temporary_file_in(folder));
        DeleteFileA(output.c_str());
    }
}

/* n bytes of a fixed pattern, the byte i * 7919 >> 3 at each offset i,
 * whose checksums the check's tests work out beforehand. */
bytes noise(size_t size)
{
    bytes content(size);
    for (size_t i = 0; i < size; i++)
        content[i] = (uint8_t)((i * 7919u) >> 3);
    return content;
}

/* The system's description of code, as the window shows it below a
 * sentence: without its closing line break. 1 when there is one. */
int system_words(DWORD code, char *reason, DWORD size)
{
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, code, 0, reason, size, NULL);
    while (length > 0 && (reason[length - 1] == '\r' || reason[length - 1] == '\n'))
        reason[--length] = '\0';
    return length > 0;
}

/* A failure that a system call caused shows the system's own description
 * of it below the job's sentence (also for an old output that another
 * program holds); one that the input itself causes shows the sentence
 * alone, but for a create whose files differ beyond what IPS can address:
 * the first offset where they do. */
TEST_F(long_job_test, a_failure_of_the_system_says_why)
{
    std::string patch = path_in(folder, "fix.ips");
    std::string target = path_in(folder, "game.bin");
    std::string changed = path_in(folder, "game2.bin");
    std::string cut_patch = path_in(folder, "cut.ips");
    std::string long_cut = path_in(folder, "long.ips");
    std::string patch_folder = path_in(folder, "folder.ips");
    ASSERT_TRUE(write_whole_file(patch, small_patch()));
    ASSERT_TRUE(write_whole_file(target, from_text("abcdefgh")));
    ASSERT_TRUE(write_whole_file(changed, from_text("abXYZfgh")));
    ASSERT_TRUE(write_whole_file(cut_patch, from_hex("50 41 54 43 48 00 00 02 00 03 58")));
    ASSERT_TRUE(write_whole_file(long_cut, from_hex("50 41 54 43 48 45 4F 46 00 00 20")));
    ASSERT_TRUE(CreateDirectoryA(patch_folder.c_str(), NULL));
    /* Sparse, 19 MiB: one byte differs far beyond 16 MiB. */
    std::string big = path_in(folder, "big.bin");
    std::string big_changed = path_in(folder, "big2.bin");
    ASSERT_TRUE(make_sparse_file(big, 0x1300000));
    ASSERT_TRUE(make_sparse_file(big_changed, 0x1300000));
    ASSERT_TRUE(write_file_at(big_changed, 0x1234567, from_hex("01")));
    char beyond[512];
    format_text(beyond, sizeof beyond, text_of(TEXT_BEYOND_IPS_REACH), 0x1234567u);
    char reason[512];
    ASSERT_TRUE(system_words(ERROR_SHARING_VIOLATION, reason, sizeof reason));
    const struct {
        const char *name;
        int mode;
        std::string first, second, output, shown;
        std::string held; /* a file another program holds, or "" */
    } rows[] = {
        {"create, an input held by another program", MODE_CREATE, target, changed,
         path_in(folder, "game2.ips"),
         formatted(TEXT_COULD_NOT_BE_OPENED, changed.c_str()) + "\n" + reason, changed},
        {"apply, the file to be patched held by another program", MODE_APPLY, patch, target,
         path_in(folder, "fix.bin"),
         std::string(text_of(TEXT_FILE_COULD_NOT_BE_COPIED)) + "\n" + reason, target},
        {"create, the old patch held by another program", MODE_CREATE, target, changed,
         path_in(folder, "game2.ips"),
         std::string(text_of(TEXT_COULD_NOT_CREATE_NEW_FILE)) + "\n" + reason,
         path_in(folder, "game2.ips")},
        {"apply, the old copy held by another program", MODE_APPLY, patch, target,
         path_in(folder, "fix.bin"),
         std::string(text_of(TEXT_FILE_COULD_NOT_BE_COPIED)) + "\n" + reason,
         path_in(folder, "fix.bin")},
        {"a folder as the patch", MODE_APPLY, patch_folder, target, "",
         formatted(TEXT_OPERATION_NOT_AN_IPS_FILE, patch_folder.c_str()), ""},
        {"a cut patch", MODE_APPLY, cut_patch, target, path_in(folder, "cut.bin"),
         text_of(TEXT_EOF_NOT_FOUND), ""},
        {"a truncation beyond the end", MODE_APPLY, long_cut, target, path_in(folder, "long.bin"),
         text_of(TEXT_TRUNCATE_INVALID), ""},
        {"create, the files differ beyond 16 MiB", MODE_CREATE, big, big_changed,
         path_in(folder, "big2.ips"), std::string(text_of(TEXT_ERROR_DURING_CREATION)) + "\n" + beyond,
         ""},
    };
    const bytes old_output = from_text("the old output");
    open_watched();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        HANDLE held = INVALID_HANDLE_VALUE;
        bool held_output = !r.held.empty() && r.held == r.output;
        if (held_output) {
            ASSERT_TRUE(write_whole_file(r.output, old_output));
        }
        if (!r.held.empty()) {
            held = CreateFileA(r.held.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        if (r.output.empty()) {
            SendMessageA(run.window, WM_COMMAND, IDM_MODE_APPLY, 0);
            set_box(IDC_PATH1, r.first);
            set_box(IDC_PATH2, r.second);
            PostMessageA(run.window, WM_COMMAND, IDOK, 0);
        } else {
            start_job(r.mode, r.first, r.second, r.output);
        }
        HWND box = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(box, (HWND)NULL);
        EXPECT_EQ(message_box_icon(box), (UINT)MB_ICONWARNING);
        answer(r.shown, IDOK);
        expect_idle_without_box();
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        if (held_output) {
            bytes kept;
            EXPECT_TRUE(read_whole_file(r.output, &kept));
            EXPECT_EQ(to_hex(kept), to_hex(old_output));
            DeleteFileA(r.output.c_str());
        } else if (!r.output.empty()) {
            EXPECT_FALSE(file_exists(r.output));
        }
        EXPECT_FALSE(temporary_file_in(folder));
    }
}

/* A Windows path holds 259 characters and its terminator: an output of 259
 * characters is written, one of 260 refused after the questions with "Full
 * path name ... is too long.", before anything is written. The outputs are
 * the derived ones, in a folder of some 190 characters: beside the
 * modified file, the patch's name with the extension of the file to be
 * patched. */
TEST_F(long_job_test, an_output_of_260_characters_is_refused_before_anything_is_written)
{
    std::string deep = folder;
    while (deep.size() < 190) {
        deep += "\\" + std::string(20, 'd');
        ASSERT_TRUE(CreateDirectoryA(deep.c_str(), NULL)) << deep;
    }
    std::string unmodified = path_in(folder, "orig.b");
    std::string target = path_in(folder, "game.bbbbb");
    ASSERT_TRUE(write_whole_file(unmodified, from_text("abcdefgh")));
    ASSERT_TRUE(write_whole_file(target, from_text("abcdefgh")));
    const struct {
        int mode;
        size_t output_length;
    } rows[] = {
        {MODE_CREATE, 259}, {MODE_CREATE, 260}, {MODE_APPLY, 259}, {MODE_APPLY, 260},
    };
    open_watched();
    for (const auto &r : rows) {
        bool create = r.mode == MODE_CREATE;
        /* The output's name before its extension, ".ips" or ".bbbbb". */
        std::string base =
            path_in(deep, std::string(r.output_length - deep.size() - 1 - (create ? 4 : 6), 'n'));
        std::string output = base + (create ? ".ips" : ".bbbbb");
        std::string input = base + (create ? ".b" : ".ips");
        ASSERT_EQ(output.size(), r.output_length);
        SCOPED_TRACE((create ? "create, " : "apply, ") + std::to_string(output.size()));
        if (create) {
            ASSERT_TRUE(write_whole_file(input, from_text("abXYZfgh")));
            start_job(r.mode, unmodified, input, output);
        } else {
            ASSERT_TRUE(write_whole_file(input, small_patch()));
            start_job(r.mode, input, target, output);
        }
        if (r.output_length < MAX_PATH) {
            expect_result(create ? formatted(TEXT_IPS_FILE_CREATED, output.c_str())
                                 : formatted(TEXT_PATCHED_SUCCESSFULLY, output.c_str()));
            EXPECT_TRUE(file_exists(output));
        } else {
            expect_result(formatted(TEXT_FULL_PATH_TOO_LONG, output.c_str()));
            EXPECT_FALSE(file_exists(output));
        }
        EXPECT_FALSE(temporary_file_in(deep));
        DeleteFileA(output.c_str());
        DeleteFileA(input.c_str());
    }
}

/* A full disk says so: the job's sentence, then the system's words. Run by
 * full_disk_window_wine.sh, which makes the small full disk and names its
 * folder in TAVRIX_FULL_DISK_FOLDER; skipped elsewhere. */
TEST_F(long_job_test, full_disk_a_job_on_a_full_disk_says_why)
{
    const char *disk = getenv("TAVRIX_FULL_DISK_FOLDER");
    if (disk == NULL || disk[0] == '\0')
        GTEST_SKIP() << "no full disk made for this run";
    char disk_folder[MAX_PATH];
    ASSERT_TRUE(windows_path_of(disk, disk_folder, sizeof disk_folder));
    char reason[512];
    ASSERT_TRUE(system_words(ERROR_DISK_FULL, reason, sizeof reason));
    /* The inputs, each larger than the room left on the disk; the outputs
     * go there, beside the modified file and the patch. */
    std::string unmodified = path_in(folder, "orig.bin");
    std::string modified = path_in(disk_folder, "game.smc");
    std::string patch = path_in(disk_folder, "fix.ips");
    std::string target = path_in(folder, "game.smc");
    const bytes content = noise(512 * 1024);
    ASSERT_TRUE(write_whole_file(unmodified, bytes(content.size(), 0)));
    ASSERT_TRUE(file_exists(modified)) << "the script puts the modified file on the disk";
    ASSERT_TRUE(write_whole_file(patch, small_patch()));
    ASSERT_TRUE(write_whole_file(target, content));
    const struct {
        const char *name;
        int mode;
        std::string first, second, output, shown;
    } rows[] = {
        {"create", MODE_CREATE, unmodified, modified, path_in(disk_folder, "game.ips"),
         std::string(text_of(TEXT_ERROR_DURING_CREATION)) + "\n" + reason},
        {"apply", MODE_APPLY, patch, target, path_in(disk_folder, "fix.smc"),
         std::string(text_of(TEXT_FILE_COULD_NOT_BE_COPIED)) + "\n" + reason},
    };
    open_watched();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        start_job(r.mode, r.first, r.second, r.output);
        answer(r.shown, IDOK);
        expect_idle_without_box();
        EXPECT_FALSE(file_exists(r.output));
        EXPECT_FALSE(temporary_file_in(disk_folder));
    }
}

/* ---- File > Check files... -------------------------------------------
 * The check's box as the user reads it, in the edition's own words (read
 * as Unicode, so the Japanese edition's code page 932 texts are checked
 * through the system's conversion), with checksums worked out beforehand
 * with Python's zlib.crc32 and hashlib from the fixtures' bytes: noise(n)
 * below is the byte i * 7919 >> 3 at each offset i. */

struct check_texts {
    const char16_t *patch, *size, *records, *bytes, *lowest, *highest, *no_offsets, *least,
        *truncation, *no_truncation, *file, *header, *patched, *holds, *lacks, *cannot,
        *unmodified, *modified, *same, *differ, *unmodified_ends, *could_not_be_opened,
        *eof_not_found, *truncate_invalid, *checking, *unavailable;
};

#ifdef TAVRIX_EDITION_JA
const check_texts CHECK_TEXTS = {
    u"IPSﾌｧｲﾙ: %s", u"ｻｲｽﾞ: %s ﾊﾞｲﾄ", u"ﾚｺｰﾄﾞ数: %s (通常: %s、ﾗﾝﾚﾝｸﾞｽ: %s)",
    u"書き込むﾊﾞｲﾄ数: %s", u"書き込む最小ｵﾌｾｯﾄ: 0x%s", u"書き込む最大ｵﾌｾｯﾄ: 0x%s",
    u"書き込むｵﾌｾｯﾄ: なし", u"適用できるﾌｧｲﾙの最小ｻｲｽﾞ: %s ﾊﾞｲﾄ", u"切り詰めｻｲｽﾞ: %s ﾊﾞｲﾄ",
    u"切り詰めｻｲｽﾞ: なし", u"ﾊﾟｯﾁするﾌｧｲﾙ: %s",
    u"512ﾊﾞｲﾄのｺﾋﾟｰ機ﾍｯﾀﾞｰがあるようです(ｻｲｽﾞが1024の倍数より512多い)。ﾍｯﾀﾞｰを除くと:",
    u"ﾊﾟｯﾁ後:", u"ﾌｧｲﾙにはﾊﾟｯﾁが書き込むﾊﾞｲﾄがすべてあります。適用しても何も変わりません。",
    u"ﾌｧｲﾙにはまだﾊﾟｯﾁが適用されていません。", u"このﾌｧｲﾙにはﾊﾟｯﾁを適用できません: %s",
    u"変更前のﾌｧｲﾙ: %s", u"変更後のﾌｧｲﾙ: %s", u"2つのﾌｧｲﾙは同じです。",
    u"ﾌｧｲﾙはｵﾌｾｯﾄ0x%sで最初に異なります。",
    u"ﾌｧｲﾙはｵﾌｾｯﾄ0x%s(変更前のﾌｧｲﾙの終わり)で最初に異なります。", u"%sを開けません。",
    u"EOFが見つかりません。", u"Truncate情報が不正です。", u"ﾁｪｯｸ中...",
    u"%s: このﾊﾞｰｼﾞｮﾝのWindowsでは使えません",
};
#else
const check_texts CHECK_TEXTS = {
    u"IPS file: %s", u"Size: %s bytes", u"Records: %s (plain: %s, run-length: %s)",
    u"Bytes written: %s", u"Lowest offset written: 0x%s", u"Highest offset written: 0x%s",
    u"Offsets written: none", u"Least size of a file it fits: %s bytes",
    u"Truncation size: %s bytes", u"Truncation size: none", u"File to be patched: %s",
    u"Likely a 512-byte copier header (the size is 512 more than a multiple of 1024). "
    u"Without it:",
    u"After patching:",
    u"The file already holds every byte the patch writes: applying changes nothing.",
    u"The file does not hold the patch yet.", u"The patch cannot be applied to this file: %s",
    u"Unmodified file: %s", u"Modified file: %s", u"The files are the same.",
    u"The files first differ at offset 0x%s.",
    u"The files first differ at offset 0x%s, where the unmodified file ends.",
    u"%s could not be opened.", u"EOF not found.", u"Truncate information is invalid.",
    u"Checking...", u"%s: not available on this version of Windows",
};
#endif

/* ASCII (the test's paths) as UTF-16. */
std::u16string wide(const std::string &ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

/* format with each %s replaced by the next argument. */
std::u16string fill(const char16_t *format, std::initializer_list<std::u16string> arguments)
{
    std::u16string text = format;
    size_t at = 0;
    for (const std::u16string &argument : arguments) {
        at = text.find(u"%s", at);
        if (at == std::u16string::npos)
            break;
        text.replace(at, 2, argument);
        at += argument.size();
    }
    return text;
}

std::u16string joined_lines(std::initializer_list<std::u16string> lines)
{
    std::u16string text;
    for (const std::u16string &line : lines)
        text += (text.empty() && &line == lines.begin() ? u"" : u"\n") + line;
    return text;
}

/* A file's size and checksums as the box gives them, worked out with
 * Python: "%08X" % zlib.crc32(b), hashlib.md5(b).hexdigest(),
 * hashlib.sha1(b).hexdigest(). */
struct known_file {
    const char16_t *size, *crc32, *md5, *sha1;
};
const known_file NOISE_1536 = {u"1536", u"696AE436", u"c91fc9f5ab2d8fd1440340d5d4e8550e",
                               u"f8b5f4739ea15dd9b988fc98ca0cabc131c0cce0"};
const known_file NOISE_1536_HEADERLESS = {u"1024", u"99FF2EC9",
                                          u"8cfe0684d3b0bfe32290be7e5bbd114c",
                                          u"5be9099ffd6e95f0dbb4579c212989c260f61be4"};
const known_file NOISE_1536_PATCHED = {u"1536", u"7E0953D4", u"de124b29af338b6c85eef047bd5291c4",
                                       u"a4063fbe36d1b487e4281399190e54923a85647a"};
const known_file NOISE_3000 = {u"3000", u"F86D4F2A", u"346c083a76910284b41a87bd767744c6",
                               u"b0296801097ffeaedc45129d175e3c28e4e89055"};
const known_file NOISE_3000_PATCHED = {u"3000", u"596E84C7", u"36e3cbbffc69303e3b5c7eb4ae235f52",
                                       u"a0439986f826c7bbe1af935e3688609d92ddfdbc"};
/* noise(3000) with the byte at 0x123 inverted. */
const known_file NOISE_3000_CHANGED = {u"3000", u"5E2D924A", u"e92f81df3e56660b204ca50a6b895cee",
                                       u"8263c2f2840434946fd0ae99e7e68c8577a540fa"};
/* noise(3000) and "tail". */
const known_file NOISE_3000_TAIL = {u"3004", u"AB4B5E3E", u"cc4b2cebd5c9dfb495dd0d84721e6dcb",
                                    u"98eb93dd8be09fe1cfeb9d146bc18647513151e1"};

std::u16string size_and_checksums(const known_file &file)
{
    return joined_lines({fill(CHECK_TEXTS.size, {file.size}), std::u16string(u"CRC32: ") + file.crc32,
                         std::u16string(u"MD5: ") + file.md5,
                         std::u16string(u"SHA-1: ") + file.sha1});
}

/* Writes "XYZ" at 2 and 300 bytes of AA at 0x100 (24 bytes). */
bytes two_record_patch(void)
{
    return from_hex("50 41 54 43 48  00 00 02 00 03 58 59 5A  00 01 00 00 00 01 2C AA  45 4F 46");
}

/* Its lines: 2 records, 303 bytes from 0x000002 to 0x00022B, a file of
 * 556 bytes at least, no truncation. */
std::u16string two_record_patch_lines(const std::string &path)
{
    return joined_lines({fill(CHECK_TEXTS.patch, {wide(path)}), fill(CHECK_TEXTS.size, {u"24"}),
                         fill(CHECK_TEXTS.records, {u"2", u"1", u"1"}),
                         fill(CHECK_TEXTS.bytes, {u"303"}), fill(CHECK_TEXTS.lowest, {u"000002"}),
                         fill(CHECK_TEXTS.highest, {u"00022B"}),
                         fill(CHECK_TEXTS.least, {u"556"}), CHECK_TEXTS.no_truncation});
}

/* The box's text as Unicode: the message's static control, as
 * message_box_text reads it, but wide. */
std::u16string wide_box_text(HWND box)
{
    WCHAR text[8192];
    text[0] = 0;
    GetDlgItemTextW(box, 0xFFFF, text, 8192);
    return std::u16string((const char16_t *)text);
}

/* What a file's folder holds: each name and its size, for "nothing
 * written". */
std::vector<std::string> listing_of(const std::string &folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path_in(folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0)
            names.push_back(std::string(found.cFileName) + " " +
                            std::to_string(((uint64_t)found.nFileSizeHigh << 32) | found.nFileSizeLow));
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

bool check_command_enabled(HWND window)
{
    HMENU menu = GetMenu(window);
    SendMessageA(window, WM_INITMENU, (WPARAM)menu, 0);
    UINT state = GetMenuState(menu, IDM_CHECK, MF_BYCOMMAND);
    return state != (UINT)-1 && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

class check_test : public long_job_test {
protected:
    /* Runs File > Check files... in mode on the two boxes and returns its
     * box's text and icon, the box closed and the window idle again. */
    void check(int mode, const std::string &first, const std::string &second,
               std::u16string *text, UINT *icon)
    {
        SendMessageA(run.window, WM_COMMAND, mode == MODE_CREATE ? IDM_MODE_CREATE : IDM_MODE_APPLY,
                     0);
        set_box(IDC_PATH1, first);
        set_box(IDC_PATH2, second);
        ASSERT_TRUE(check_command_enabled(run.window));
        progress_seen.clear();
        PostMessageA(run.window, WM_COMMAND, IDM_CHECK, 0);
        HWND box = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(box, (HWND)NULL);
        EXPECT_EQ(window_caption(box), "Tavrix");
        EXPECT_EQ(message_box_buttons(box), 1u << IDOK);
        expect_control_set(false);
        EXPECT_FALSE(check_command_enabled(run.window));
        *icon = message_box_icon(box);
        *text = wide_box_text(box);
        ASSERT_TRUE(press_button(box, IDOK));
        ASSERT_TRUE(wait_for_window_gone(box, WAIT_MS));
        expect_idle_without_box();
        expect_control_set(true);
        /* The check's own status, from its first message on. */
        ASSERT_FALSE(progress_seen.empty());
        EXPECT_EQ(steps_of(progress_seen), std::vector<std::string>{text_of(TEXT_CHECKING)});
        EXPECT_EQ(progress_seen.front().percent, 0u);
    }
};

/* Every kind of answer, each from the real files: a patch alone, a patch
 * and a file, a headered file (512 + 1024 bytes), the copy that a real
 * apply made (it holds the patch), a patch that cannot be applied, the
 * three ways two files of a create relate, and inputs that cannot be
 * read. Nothing is ever written beside the inputs. */
TEST_F(check_test, the_box_answers_is_this_the_right_file)
{
    std::string patch = path_in(folder, "fix.ips");
    std::string cutting = path_in(folder, "cut4.ips");
    std::string beyond = path_in(folder, "long.ips");
    std::string damaged = path_in(folder, "damaged.ips");
    std::string plain = path_in(folder, "plain.bin");
    std::string same = path_in(folder, "same.bin");
    std::string changed = path_in(folder, "changed.bin");
    std::string longer = path_in(folder, "longer.bin");
    std::string headered = path_in(folder, "game.smc");
    std::string small = path_in(folder, "small.bin");
    std::string copy = path_in(folder, "fix.bin");
    ASSERT_TRUE(write_whole_file(patch, two_record_patch()));
    /* One byte at 2, then cut to 4 bytes. */
    ASSERT_TRUE(write_whole_file(cutting, from_hex("50 41 54 43 48 00 00 02 00 01 41 45 4F 46 00 00 04")));
    /* Cut to 32 bytes, which an 8-byte file cannot be. */
    ASSERT_TRUE(write_whole_file(beyond, from_hex("50 41 54 43 48 45 4F 46 00 00 20")));
    ASSERT_TRUE(write_whole_file(damaged, from_hex("50 41 54 43 48 00 00 02 00 03 58")));
    ASSERT_TRUE(write_whole_file(plain, noise(3000)));
    ASSERT_TRUE(write_whole_file(same, noise(3000)));
    bytes inverted = noise(3000);
    inverted[0x123] ^= 0xFF;
    ASSERT_TRUE(write_whole_file(changed, inverted));
    ASSERT_TRUE(write_whole_file(longer, joined(noise(3000), from_text("tail"))));
    ASSERT_TRUE(write_whole_file(headered, noise(1536)));
    ASSERT_TRUE(write_whole_file(small, from_text("abcdefgh")));
    char reason[512];
    ASSERT_TRUE(system_words(ERROR_SHARING_VIOLATION, reason, sizeof reason));
    WCHAR wide_reason[512];
    MultiByteToWideChar(CP_ACP, 0, reason, -1, wide_reason, 512);
    open_watched();

    /* A real apply's copy of plain.bin: the patched bytes, by the model. */
    start_job(MODE_APPLY, patch, plain, copy);
    expect_result(formatted(TEXT_PATCHED_SUCCESSFULLY, copy.c_str()));
    bytes model = noise(3000);
    memcpy(&model[2], "XYZ", 3);
    memset(&model[0x100], 0xAA, 300);
    bytes applied;
    ASSERT_TRUE(read_whole_file(copy, &applied));
    ASSERT_EQ(to_hex(applied), to_hex(model));
    const std::vector<std::string> before = listing_of(folder);

    const std::u16string blank = u"";
    const struct {
        const char *name;
        int mode;
        std::string first, second;
        UINT icon;
        std::u16string shown;
        std::string held; /* a file another program holds, or "" */
    } rows[] = {
        {"the patch alone", MODE_APPLY, cutting, "", MB_ICONINFORMATION,
         joined_lines({fill(CHECK_TEXTS.patch, {wide(cutting)}), fill(CHECK_TEXTS.size, {u"17"}),
                       fill(CHECK_TEXTS.records, {u"1", u"1", u"0"}),
                       fill(CHECK_TEXTS.bytes, {u"1"}), fill(CHECK_TEXTS.lowest, {u"000002"}),
                       fill(CHECK_TEXTS.highest, {u"000002"}), fill(CHECK_TEXTS.least, {u"4"}),
                       fill(CHECK_TEXTS.truncation, {u"4"})}),
         ""},
        {"a patch and a file", MODE_APPLY, patch, plain, MB_ICONINFORMATION,
         joined_lines({two_record_patch_lines(patch), blank, fill(CHECK_TEXTS.file, {wide(plain)}),
                       size_and_checksums(NOISE_3000), blank, CHECK_TEXTS.patched,
                       size_and_checksums(NOISE_3000_PATCHED), CHECK_TEXTS.lacks}),
         ""},
        {"a headered file", MODE_APPLY, patch, headered, MB_ICONINFORMATION,
         joined_lines({two_record_patch_lines(patch), blank,
                       fill(CHECK_TEXTS.file, {wide(headered)}), size_and_checksums(NOISE_1536),
                       CHECK_TEXTS.header, size_and_checksums(NOISE_1536_HEADERLESS), blank,
                       CHECK_TEXTS.patched, size_and_checksums(NOISE_1536_PATCHED),
                       CHECK_TEXTS.lacks}),
         ""},
        {"the copy a real apply made", MODE_APPLY, patch, copy, MB_ICONINFORMATION,
         joined_lines({two_record_patch_lines(patch), blank, fill(CHECK_TEXTS.file, {wide(copy)}),
                       size_and_checksums(NOISE_3000_PATCHED), blank, CHECK_TEXTS.patched,
                       size_and_checksums(NOISE_3000_PATCHED), CHECK_TEXTS.holds}),
         ""},
        {"a patch that cannot be applied", MODE_APPLY, beyond, small, MB_ICONINFORMATION,
         joined_lines({fill(CHECK_TEXTS.patch, {wide(beyond)}), fill(CHECK_TEXTS.size, {u"11"}),
                       fill(CHECK_TEXTS.records, {u"0", u"0", u"0"}),
                       fill(CHECK_TEXTS.bytes, {u"0"}), CHECK_TEXTS.no_offsets,
                       fill(CHECK_TEXTS.least, {u"32"}), fill(CHECK_TEXTS.truncation, {u"32"}),
                       blank, fill(CHECK_TEXTS.file, {wide(small)}),
                       joined_lines({fill(CHECK_TEXTS.size, {u"8"}), u"CRC32: AEEF2A50",
                                     u"MD5: e8dc4081b13434b45189a720b77b6818",
                                     u"SHA-1: 425af12a0743502b322e93a015bcf868e324d56a"}),
                       blank, fill(CHECK_TEXTS.cannot, {CHECK_TEXTS.truncate_invalid})}),
         ""},
        {"create, the files differ", MODE_CREATE, plain, changed, MB_ICONINFORMATION,
         joined_lines({fill(CHECK_TEXTS.unmodified, {wide(plain)}), size_and_checksums(NOISE_3000),
                       blank, fill(CHECK_TEXTS.modified, {wide(changed)}),
                       size_and_checksums(NOISE_3000_CHANGED), blank,
                       fill(CHECK_TEXTS.differ, {u"000123"})}),
         ""},
        {"create, the same bytes", MODE_CREATE, plain, same, MB_ICONINFORMATION,
         joined_lines({fill(CHECK_TEXTS.unmodified, {wide(plain)}), size_and_checksums(NOISE_3000),
                       blank, fill(CHECK_TEXTS.modified, {wide(same)}),
                       size_and_checksums(NOISE_3000), blank, CHECK_TEXTS.same}),
         ""},
        {"create, the modified file goes on", MODE_CREATE, plain, longer, MB_ICONINFORMATION,
         joined_lines({fill(CHECK_TEXTS.unmodified, {wide(plain)}), size_and_checksums(NOISE_3000),
                       blank, fill(CHECK_TEXTS.modified, {wide(longer)}),
                       size_and_checksums(NOISE_3000_TAIL), blank,
                       fill(CHECK_TEXTS.unmodified_ends, {u"000BB8"})}),
         ""},
        {"a damaged patch: the reader's sentence alone", MODE_APPLY, damaged, plain,
         MB_ICONWARNING, CHECK_TEXTS.eof_not_found, ""},
        {"a patch that another program holds", MODE_APPLY, patch, plain, MB_ICONWARNING,
         fill(CHECK_TEXTS.could_not_be_opened, {wide(patch)}) + u"\n" +
             (const char16_t *)wide_reason,
         patch},
        {"a file that another program holds", MODE_APPLY, patch, plain, MB_ICONWARNING,
         fill(CHECK_TEXTS.could_not_be_opened, {wide(plain)}) + u"\n" +
             (const char16_t *)wide_reason,
         plain},
        {"create, a modified file that another program holds", MODE_CREATE, plain, changed,
         MB_ICONWARNING,
         fill(CHECK_TEXTS.could_not_be_opened, {wide(changed)}) + u"\n" +
             (const char16_t *)wide_reason,
         changed},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (!r.held.empty()) {
            held = CreateFileA(r.held.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        std::u16string text;
        UINT icon = 0;
        check(r.mode, r.first, r.second, &text, &icon);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_TRUE(text == r.shown) << "the box's lines differ";
        EXPECT_EQ(icon, r.icon);
        EXPECT_EQ(listing_of(folder), before) << "something was written";
        /* The paths stay in the boxes: the same check can run again. */
        EXPECT_EQ(text_of_control(run.window, IDC_PATH1), r.first);
    }
}

/* A Windows without CNG (before Vista; here Wine with bcrypt.dll turned
 * off, which this case's CMake entry does) gives no MD5 or SHA-1: the box
 * still tells each size and CRC32, and says the other two are not
 * available, rather than taking the file for unreadable. */
TEST_F(check_test, on_a_windows_without_cng_the_box_tells_crc32_and_says_the_rest_is_missing)
{
    if (getenv("TAVRIX_SYSTEM_WITHOUT_DIGESTS") == nullptr)
        GTEST_SKIP() << "runs where bcrypt.dll is turned off";
    std::string patch = path_in(folder, "fix.ips");
    std::string plain = path_in(folder, "plain.bin");
    ASSERT_TRUE(write_whole_file(patch, two_record_patch()));
    ASSERT_TRUE(write_whole_file(plain, noise(3000)));
    open_watched();
    const std::u16string missing =
        joined_lines({fill(CHECK_TEXTS.unavailable, {u"MD5"}),
                      fill(CHECK_TEXTS.unavailable, {u"SHA-1"})});
    const std::u16string shown = joined_lines(
        {two_record_patch_lines(patch), u"", fill(CHECK_TEXTS.file, {wide(plain)}),
         fill(CHECK_TEXTS.size, {NOISE_3000.size}), std::u16string(u"CRC32: ") + NOISE_3000.crc32,
         missing, u"", CHECK_TEXTS.patched, fill(CHECK_TEXTS.size, {NOISE_3000_PATCHED.size}),
         std::u16string(u"CRC32: ") + NOISE_3000_PATCHED.crc32, missing, CHECK_TEXTS.lacks});
    std::u16string text;
    UINT icon = 0;
    check(MODE_APPLY, patch, plain, &text, &icon);
    EXPECT_TRUE(text == shown) << "the box's lines differ";
    EXPECT_EQ(icon, (UINT)MB_ICONINFORMATION);
}

/* The command is offered only while the window is idle and its boxes hold
 * what the mode's check reads: in apply mode the patch, with or without
 * the file; in create mode both files. Sent all the same, it starts
 * nothing then. */
TEST_F(check_test, while_a_job_runs_or_the_boxes_lack_a_path_the_check_is_not_offered)
{
    std::string patch = path_in(folder, "fix.ips");
    std::string target = path_in(folder, "game.bin");
    ASSERT_TRUE(write_whole_file(patch, small_patch()));
    ASSERT_TRUE(write_whole_file(target, from_text("abcdefgh")));
    const struct {
        int mode;
        std::string first, second;
        bool offered;
    } rows[] = {
        {MODE_APPLY, "", "", false},        {MODE_APPLY, "", target, false},
        {MODE_APPLY, patch, "", true},      {MODE_APPLY, patch, target, true},
        {MODE_CREATE, "", "", false},       {MODE_CREATE, target, "", false},
        {MODE_CREATE, "", target, false},   {MODE_CREATE, patch, target, true},
    };
    open_watched();
    for (const auto &r : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << r.mode << " '" << r.first << "' '"
                                        << r.second << "'");
        SendMessageA(run.window, WM_COMMAND, r.mode == MODE_CREATE ? IDM_MODE_CREATE : IDM_MODE_APPLY,
                     0);
        set_box(IDC_PATH1, r.first);
        set_box(IDC_PATH2, r.second);
        EXPECT_EQ(check_command_enabled(run.window), r.offered);
        if (!r.offered) {
            progress_seen.clear();
            SendMessageA(run.window, WM_COMMAND, IDM_CHECK, 0);
            EXPECT_EQ(owned_dialog(&run, run.window), (HWND)NULL);
            EXPECT_TRUE(idle(&run));
            EXPECT_TRUE(progress_seen.empty()) << "a check ran";
        }
    }

    /* A job waits in its question: no check, whatever the boxes hold. */
    SendMessageA(run.window, WM_COMMAND, IDM_MODE_APPLY, 0);
    set_box(IDC_PATH1, patch);
    set_box(IDC_PATH2, target);
    PostMessageA(run.window, WM_COMMAND, IDOK, 0);
    HWND question = wait_for_owned_dialog(&run, run.window, WAIT_MS);
    ASSERT_NE(question, (HWND)NULL);
    EXPECT_FALSE(check_command_enabled(run.window));
    progress_seen.clear();
    SendMessageA(run.window, WM_COMMAND, IDM_CHECK, 0);
    EXPECT_EQ(owned_dialog(&run, run.window), question);
    EXPECT_TRUE(progress_seen.empty()) << "a check ran beside the job";
    answer(formatted(TEXT_CONFIRM_APPLY, target.c_str(), path_in(folder, "fix.bin").c_str(),
                     patch.c_str()),
           IDNO);
    expect_idle_without_box();
    EXPECT_TRUE(check_command_enabled(run.window));
}

/* A check of a large file moves the bar by the bytes read, one step per
 * percent at most, up to 100, all the while saying "Checking...". A close
 * during it asks as during a job: No lets it go on to its box; Yes stops
 * it before its next block, so the window closes at once with no box,
 * saying "Stopping..." meanwhile. The files are sparse, 3 GiB for a stop
 * (were it not taken, the check would end with its box, which holds the
 * window open), and nothing is written. */
TEST_F(check_test, while_checking_a_large_file_a_close_asks_and_yes_stops_it)
{
    struct row {
        const char *name;
        int mode;
        uint64_t size;
        int how;
        int answer;
    } rows[] = {
        {"apply, close button, Yes", MODE_APPLY, 3ull << 30, CLOSE_BUTTON, IDYES},
        {"create, File > Exit, Yes", MODE_CREATE, 3ull << 30, FILE_EXIT, IDYES},
        {"apply, Alt+F4, No", MODE_APPLY, 256u << 20, ALT_F4, IDNO},
    };
    std::string patch = path_in(folder, "fix.ips");
    std::string big = path_in(folder, "big.bin");
    std::string big_too = path_in(folder, "big2.bin");
    ASSERT_TRUE(write_whole_file(patch, two_record_patch()));
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(make_sparse_file(big, r.size));
        ASSERT_TRUE(make_sparse_file(big_too, r.size));
        const std::vector<std::string> before = listing_of(folder);
        open_watched();
        close_at = text_of(TEXT_CHECKING);
        close_from_percent = 1;
        close_how = r.how;
        SendMessageA(run.window, WM_COMMAND, r.mode == MODE_CREATE ? IDM_MODE_CREATE : IDM_MODE_APPLY,
                     0);
        set_box(IDC_PATH1, r.mode == MODE_CREATE ? big_too : patch);
        set_box(IDC_PATH2, big);
        PostMessageA(run.window, WM_COMMAND, IDM_CHECK, 0);

        HWND question = wait_for_owned_dialog(&run, run.window, WAIT_MS);
        ASSERT_NE(question, (HWND)NULL);
        EXPECT_EQ(message_box_buttons(question), (1u << IDYES) | (1u << IDNO));
        EXPECT_EQ(focus_of(&run), GetDlgItem(question, IDNO)) << "No is the default";
        answer(text_of(TEXT_CLOSE_DURING_JOB), r.answer);
        if (r.answer == IDYES) {
            EXPECT_EQ(WaitForSingleObject(run.thread, WAIT_MS), (DWORD)WAIT_OBJECT_0)
                << "the window stays open";
            EXPECT_FALSE(IsWindow(run.window));
            EXPECT_EQ(status_after_close, text_of(TEXT_STOPPING));
            EXPECT_EQ(status_at_finish, text_of(TEXT_STOPPING));
            ASSERT_FALSE(progress_seen.empty());
            EXPECT_LT(progress_seen.back().percent, 100u) << "the check went on to its end";
        } else {
            HWND box = wait_for_owned_dialog(&run, run.window, WAIT_MS * 6);
            ASSERT_NE(box, (HWND)NULL);
            EXPECT_EQ(message_box_icon(box), (UINT)MB_ICONINFORMATION);
            EXPECT_NE(wide_box_text(box).find(fill(CHECK_TEXTS.size, {u"268435456"})),
                      std::u16string::npos);
            ASSERT_TRUE(press_button(box, IDOK));
            ASSERT_TRUE(wait_for_window_gone(box, WAIT_MS));
            expect_idle_without_box();
            EXPECT_EQ(status_after_close, text_of(TEXT_CHECKING));
            /* By bytes read: each percent once at most, rising to 100. */
            EXPECT_EQ(steps_of(progress_seen), std::vector<std::string>{text_of(TEXT_CHECKING)});
            for (size_t i = 1; i < progress_seen.size(); i++)
                EXPECT_GT(progress_seen[i].percent, progress_seen[i - 1].percent) << "step " << i;
            EXPECT_GE(progress_seen.size(), 20u);
            EXPECT_EQ(progress_seen.back().percent, 100u);
            ASSERT_TRUE(close_main_window(&run));
        }
        CloseHandle(run.thread);
        run.thread = NULL;
        EXPECT_EQ(listing_of(folder), before) << "something was written";
        DeleteFileA(big.c_str());
        DeleteFileA(big_too.c_str());
    }
}

TEST(centre_over_owner, centres_on_the_reference_or_the_desktop_with_signed_division)
{
    struct row {
        int left, top, width, height; /* reference; width 0: none (desktop) */
        int own_width, own_height;
        int expected_left, expected_top;
    } rows[] = {
        {0, 0, 200, 100, 100, 50, 50, 25},
        {-301, -151, 201, 101, 101, 51, -301 + 100 - 50, -151 + 50 - 25},
        {1000, 900, 501, 301, 120, 80, 1000 + 250 - 60, 900 + 150 - 40},
    };
    HWND reference = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                                     GetModuleHandleA(NULL), NULL);
    HWND own = CreateWindowExA(0, "STATIC", "", WS_POPUP, 5, 5, 10, 10, NULL, NULL,
                               GetModuleHandleA(NULL), NULL);
    ASSERT_NE(reference, (HWND)NULL);
    ASSERT_NE(own, (HWND)NULL);
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.left << "," << r.top);
        SetWindowPos(reference, NULL, r.left, r.top, r.width, r.height, SWP_NOZORDER);
        SetWindowPos(own, NULL, 5, 5, r.own_width, r.own_height, SWP_NOZORDER);
        centre_over_owner(own, reference);
        RECT rect;
        GetWindowRect(own, &rect);
        EXPECT_EQ(rect.left, r.expected_left);
        EXPECT_EQ(rect.top, r.expected_top);
        EXPECT_EQ(rect.right - rect.left, r.own_width);
    }
    RECT desktop;
    GetWindowRect(GetDesktopWindow(), &desktop);
    SetWindowPos(own, NULL, 5, 5, 101, 51, SWP_NOZORDER);
    centre_over_owner(own, NULL);
    RECT rect;
    GetWindowRect(own, &rect);
    EXPECT_EQ(rect.left, desktop.left + (desktop.right - desktop.left) / 2 - 50);
    EXPECT_EQ(rect.top, desktop.top + (desktop.bottom - desktop.top) / 2 - 25);
    DestroyWindow(own);
    DestroyWindow(reference);
}

} // namespace
