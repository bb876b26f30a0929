/* The settings remover under Wine, its boxes answered through the window
 * driver: every outcome after a Yes, the answers that delete nothing, the
 * texts of the build's edition, and the folder search. Argument: the
 * tavrix-uninstaller program. Started with --below-5, the program instead
 * runs the remover as on a platform version below 5 from wherever it was
 * copied to. */
#include "remover/remover.h"
#include "settings/settings_location.h"
#include "tests/window_driver/window_driver.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

/* The edition's texts, written out as code page 932 bytes for the Japanese
 * one, so a wrong conversion of the sources shows. */
#ifdef TAVRIX_EDITION_JA
static const char CAPTION[] =
    "Tavrix \x83\x41\x83\x93\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x89\x81\x5b";
static const char QUESTION_BEFORE_PATH[] =
    "Tavrix\x82\xcc\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b";
static const char QUESTION_AFTER_PATH[] =
    "\x82\xf0\x8d\xed\x8f\x9c\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48";
static const char COMPLETION[] =
    "\x8d\xed\x8f\x9c\x82\xaa\x8a\xae\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";
#else
static const char CAPTION[] = "Tavrix Uninstaller";
static const char QUESTION_BEFORE_PATH[] = "You are about to delete Tavrix setting file ";
static const char QUESTION_AFTER_PATH[] = ". Are you sure?";
static const char COMPLETION[] = "Deletion is completed.";
#endif

static const DWORD WINDOW_TIMEOUT_MS = 30000;
/* The platform version of Windows NT 4.0, as GetVersion gives it. */
static const DWORD VERSION_NT4 = 0x05650004;

static char remover_program[MAX_PATH + 1];
static char test_program[MAX_PATH + 1];

static bool exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

static void write_file(const std::string &path, const char *contents)
{
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, (FILE *)NULL) << path;
    fputs(contents, file);
    fclose(file);
}

static std::string read_file(const std::string &path)
{
    std::string contents;
    FILE *file = fopen(path.c_str(), "rb");
    int c = 0;
    if (!file)
        return contents;
    while ((c = fgetc(file)) != EOF)
        contents += (char)c;
    fclose(file);
    return contents;
}

static std::string program_folder()
{
    std::string path(test_program);
    return path.substr(0, path.rfind('\\') + 1);
}

/* A new folder name in the temporary folder; Wine reuses process ids
 * quickly, so the time is part of it. */
static std::string fresh_temp_name(const char *prefix)
{
    char folder[MAX_PATH + 1] = "";
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + prefix + std::to_string(GetCurrentProcessId()) + "-"
           + std::to_string(GetTickCount());
}

static std::string maker_folder()
{
    char folder[MAX_PATH + 1] = "";
    EXPECT_TRUE(SUCCEEDED(SHGetFolderPathA(NULL, CSIDL_APPDATA, NULL, 0, folder)));
    std::string path(folder);
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return path + "korvane";
}

enum answer { ANSWER_YES, ANSWER_NO, ANSWER_CANCEL, ANSWER_CLOSE };

/* Waits for the process to end; fails the test (and ends the process) if it
 * shows a window instead. */
static void expect_exit_without_window(started_program *program)
{
    DWORD start = GetTickCount();
    DWORD exit_code = 99;
    for (;;) {
        if (wait_for_exit(program, 20, &exit_code))
            break;
        HWND window = wait_for_window(program->process_id, NULL, NULL, 0);
        if (window) {
            char text[512];
            message_box_text(window, text, sizeof text);
            ADD_FAILURE() << "unexpected window: " << text;
            return;
        }
        if (GetTickCount() - start > WINDOW_TIMEOUT_MS) {
            ADD_FAILURE() << "the program did not end";
            return;
        }
    }
    EXPECT_EQ(exit_code, 0u);
}

/* The question asked by a remover (of process_id), checked and answered;
 * then the completion box when one is expected. The folder's state seen
 * while the question is open is reported in folder_existed. */
static void answer_remover(DWORD process_id, const std::string &settings_path, answer given,
                           bool completion_expected, const std::string &folder,
                           bool *folder_existed)
{
    char text[512];
    HWND box = wait_for_window(process_id, "#32770", CAPTION, WINDOW_TIMEOUT_MS);
    ASSERT_NE(box, (HWND)NULL) << "no question";
    *folder_existed = exists(folder);
    EXPECT_EQ(message_box_text(box, text, sizeof text), 1);
    EXPECT_EQ(std::string(text), QUESTION_BEFORE_PATH + settings_path + QUESTION_AFTER_PATH);
    EXPECT_EQ(message_box_buttons(box), (1u << IDYES) | (1u << IDNO) | (1u << IDCANCEL));
    EXPECT_EQ(message_box_icon(box), (UINT)MB_ICONQUESTION);
    switch (given) {
    case ANSWER_YES: EXPECT_EQ(press_button(box, IDYES), 1); break;
    case ANSWER_NO: EXPECT_EQ(press_button(box, IDNO), 1); break;
    case ANSWER_CANCEL: EXPECT_EQ(press_button(box, IDCANCEL), 1); break;
    case ANSWER_CLOSE: EXPECT_EQ(close_window(box), 1); break;
    }
    ASSERT_EQ(wait_for_window_gone(box, WINDOW_TIMEOUT_MS), 1);
    if (!completion_expected)
        return;
    HWND done = wait_for_window(process_id, "#32770", CAPTION, WINDOW_TIMEOUT_MS);
    ASSERT_NE(done, (HWND)NULL) << "no completion box";
    EXPECT_EQ(message_box_text(done, text, sizeof text), 1);
    EXPECT_STREQ(text, COMPLETION);
    EXPECT_EQ(message_box_buttons(done), 1u << IDOK);
    EXPECT_EQ(message_box_icon(done), (UINT)MB_ICONINFORMATION);
    EXPECT_EQ(press_button(done, IDOK), 1);
    /* Until it has gone, the closing box counts as a window shown after
     * the last answer. */
    ASSERT_EQ(wait_for_window_gone(done, WINDOW_TIMEOUT_MS), 1);
}

/* The maker's folder in the prefix's application data, and a copy of the
 * remover in a private folder with a settings file next to it. */
class remover_run : public testing::Test {
protected:
    std::string folder, settings, other_file, other_folder;
    std::string private_folder, remover_copy, beside_remover;

    void SetUp() override
    {
        folder = maker_folder();
        settings = folder + "\\tavrix.ini";
        other_file = folder + "\\notes.txt";
        other_folder = folder + "\\sub";
        remove_maker_folder();
        ASSERT_FALSE(exists(folder)) << folder << " is in use by something else";
        private_folder = fresh_temp_name("tavrix-remover-");
        CreateDirectoryA(private_folder.c_str(), NULL);
        remover_copy = private_folder + "\\tavrix-uninstaller.exe";
        beside_remover = private_folder + "\\tavrix.ini";
        ASSERT_TRUE(CopyFileA(remover_program, remover_copy.c_str(), FALSE)) << remover_copy;
        write_file(beside_remover, "[OPTION]\r\nALWAYSONTOP=1\r\n");
    }
    void TearDown() override
    {
        remove_maker_folder();
        DeleteFileA(beside_remover.c_str());
        DeleteFileA(remover_copy.c_str());
        RemoveDirectoryA(private_folder.c_str());
    }
    void remove_maker_folder()
    {
        DeleteFileA(settings.c_str());
        DeleteFileA(other_file.c_str());
        RemoveDirectoryA(other_folder.c_str());
        RemoveDirectoryA(folder.c_str());
    }
    /* One whole run: the question answered, the completion box checked when
     * expected, the exit code, and the file next to the remover kept. */
    void run(answer given, bool completion_expected)
    {
        started_program program;
        bool folder_existed = false;
        bool folder_before = exists(folder);
        ASSERT_EQ(start_program(remover_copy.c_str(), NULL, private_folder.c_str(), &program), 1);
        answer_remover(program.process_id, settings, given, completion_expected, folder,
                       &folder_existed);
        EXPECT_EQ(folder_existed, folder_before) << "the folder is never created";
        expect_exit_without_window(&program);
        close_program(&program);
        EXPECT_EQ(read_file(beside_remover), "[OPTION]\r\nALWAYSONTOP=1\r\n")
            << "the file next to the remover is left alone";
    }
};

TEST_F(remover_run, every_outcome_after_yes)
{
    enum content { NOTHING, EMPTY, OTHER_FILE, OTHER_FOLDER };
    static const struct {
        const char *name;
        bool settings_file;
        content folder_holds;
        bool removal_blocked;
        bool folder_after;
        bool completion;
    } rows[] = {
        {"file deleted, empty folder removed", true, EMPTY, false, false, true},
        {"file deleted, folder with another file kept", true, OTHER_FILE, false, true, true},
        {"file deleted, removal of the empty folder fails", true, EMPTY, true, true, false},
        {"no file, empty folder removed", false, EMPTY, false, false, true},
        {"no file, folder with a subfolder kept", false, OTHER_FOLDER, false, true, false},
        {"no file and no folder", false, NOTHING, false, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        remove_maker_folder();
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (row.folder_holds != NOTHING) {
            ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
        }
        if (row.settings_file)
            write_file(settings, "[OPTION]\r\nALWAYSONTOP=0\r\n");
        if (row.folder_holds == OTHER_FILE)
            write_file(other_file, "mine");
        if (row.folder_holds == OTHER_FOLDER) {
            ASSERT_TRUE(CreateDirectoryA(other_folder.c_str(), NULL));
        }
        if (row.removal_blocked) {
            /* Open without delete sharing: the folder cannot go while held. */
            holder = CreateFileA(folder.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        }

        run(ANSWER_YES, row.completion);

        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
        EXPECT_FALSE(exists(settings));
        EXPECT_EQ(exists(folder), row.folder_after);
        if (row.folder_holds == OTHER_FILE) {
            EXPECT_EQ(read_file(other_file), "mine");
        }
        if (row.folder_holds == OTHER_FOLDER) {
            EXPECT_TRUE(exists(other_folder));
        }
        if (HasFatalFailure())
            return;
    }
}

TEST_F(remover_run, no_cancel_and_closing_delete_nothing)
{
    static const struct {
        const char *name;
        answer given;
        bool with_folder;
    } rows[] = {
        {"No", ANSWER_NO, true},
        {"Cancel", ANSWER_CANCEL, true},
        {"closing the box", ANSWER_CLOSE, true},
        {"No without a folder", ANSWER_NO, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        remove_maker_folder();
        if (row.with_folder) {
            ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
            write_file(settings, "[OPTION]\r\nALWAYSONTOP=0\r\n");
        }

        run(row.given, false);

        EXPECT_EQ(exists(settings), row.with_folder);
        EXPECT_EQ(exists(folder), row.with_folder);
        if (HasFatalFailure())
            return;
    }
}

/* ---- Names in any script (English edition) ------------------------------ */

/* The user's application-data folder under a user name in Cyrillic, set
 * through the prefix's registry for the length of the test, as the system
 * sets it for such a user; the value is put back afterwards. The English
 * remover, in the UTF-8 code page, finds the settings file there and names
 * it in its question. This test runs in the same code page (it carries the
 * remover's manifest), so the paths it writes and reads are UTF-8 too. */
/* A registry value as it was before the test, put back afterwards (deleted
 * again when it did not exist). */
struct saved_value {
    HKEY key = NULL;
    bool existed = false;
    DWORD type = 0;
    std::vector<BYTE> data;

    bool save(const wchar_t *key_path, const wchar_t *name)
    {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, NULL, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        existed = RegQueryValueExW(key, name, NULL, &type, NULL, &size) == ERROR_SUCCESS;
        data.resize(size);
        if (existed && RegQueryValueExW(key, name, NULL, &type, data.data(), &size) != ERROR_SUCCESS)
            return false;
        return true;
    }
    void restore(const wchar_t *name)
    {
        if (key == NULL)
            return;
        if (existed)
            RegSetValueExW(key, name, 0, type, data.data(), (DWORD)data.size());
        else
            RegDeleteValueW(key, name);
        RegCloseKey(key);
        key = NULL;
    }
};

/* The user's application-data folder under a user name in Cyrillic, set
 * through the prefix's registry for the length of the test, as the system
 * sets it for such a user ("User Shell Folders"; "Shell Folders" is the
 * system's mirror of it, which a lookup rewrites, so both are put back).
 * The English remover, in the UTF-8 code page, finds the settings file
 * there and names it in its question. This test runs in the same code page
 * (it carries the remover's manifest), so the paths it writes and reads are
 * UTF-8 too. */
class remover_cyrillic_user : public remover_run {
protected:
    saved_value user_shell_folder, shell_folder;
    std::vector<std::wstring> made;
    static constexpr const wchar_t *USER_SHELL_FOLDERS =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t *SHELL_FOLDERS =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

    void SetUp() override
    {
#ifdef TAVRIX_EDITION_JA
        GTEST_SKIP() << "the Japanese remover keeps code page 932; the English one takes "
                        "names in any script";
#endif
        ASSERT_EQ(GetACP(), (UINT)CP_UTF8) << "this test runs in the UTF-8 code page";
        ASSERT_TRUE(user_shell_folder.save(USER_SHELL_FOLDERS, L"AppData"));
        ASSERT_TRUE(user_shell_folder.existed);
        ASSERT_TRUE(shell_folder.save(SHELL_FOLDERS, L"AppData"));
        /* C:\users\Пётр Иванов\AppData\Roaming */
        const std::wstring user = L"C:\\users\\\x041f\x0451\x0442\x0440 "
                                  L"\x0418\x0432\x0430\x043d\x043e\x0432";
        const std::wstring roaming = user + L"\\AppData\\Roaming";
        for (const std::wstring &made_folder : {user, user + L"\\AppData", roaming}) {
            if (CreateDirectoryW(made_folder.c_str(), NULL))
                made.push_back(made_folder);
        }
        ASSERT_EQ(RegSetValueExW(user_shell_folder.key, L"AppData", 0, REG_EXPAND_SZ,
                                 (const BYTE *)roaming.c_str(),
                                 (DWORD)((roaming.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        remover_run::SetUp();
        ASSERT_EQ(folder, "C:\\users\\Пётр Иванов\\AppData\\Roaming\\korvane");
    }
    void TearDown() override
    {
        if (!IsSkipped())
            remover_run::TearDown();
        user_shell_folder.restore(L"AppData");
        shell_folder.restore(L"AppData");
        for (size_t i = made.size(); i-- > 0;)
            RemoveDirectoryW(made[i].c_str());
    }
};

TEST_F(remover_cyrillic_user, finds_and_names_the_settings_file_and_removes_the_folder)
{
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    write_file(settings, "[INITDIR]\r\nP1M0=C:\\Игры\r\n");

    run(ANSWER_YES, true);

    EXPECT_FALSE(exists(settings));
    EXPECT_FALSE(exists(folder));
}

/* The English remover carries its manifest, which asks for the UTF-8 code
 * page and nothing else, as its only resource; the Japanese one has none. */
struct resource_list {
    std::vector<std::string> entries;
};

static BOOL CALLBACK list_name(HMODULE, LPCSTR type, LPSTR name, LONG_PTR parameter)
{
    std::string entry = IS_INTRESOURCE(type) ? std::to_string((ULONG_PTR)type) : type;
    entry += "/";
    entry += IS_INTRESOURCE(name) ? std::to_string((ULONG_PTR)name) : name;
    ((resource_list *)parameter)->entries.push_back(entry);
    return TRUE;
}

static BOOL CALLBACK list_type(HMODULE module, LPSTR type, LONG_PTR parameter)
{
    EnumResourceNamesA(module, type, list_name, parameter);
    return TRUE;
}

TEST(remover_resources, only_the_english_remover_has_a_resource_its_code_page_manifest)
{
    HMODULE module = LoadLibraryExA(remover_program, NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, (HMODULE)NULL) << remover_program;
    resource_list list;
    EnumResourceTypesA(module, list_type, (LONG_PTR)&list);
#ifdef TAVRIX_EDITION_JA
    EXPECT_TRUE(list.entries.empty()) << list.entries.size() << " resources";
#else
    ASSERT_EQ(list.entries, std::vector<std::string>{"24/1"});
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(found, (HRSRC)NULL);
    std::string manifest((const char *)LockResource(LoadResource(module, found)),
                         SizeofResource(module, found));
    EXPECT_NE(manifest.find("<activeCodePage "
                            "xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">"
                            "UTF-8</activeCodePage>"),
              std::string::npos);
    for (const char *other : {"<dependency", "<dpiAware", "<requestedExecutionLevel",
                              "<assemblyIdentity"})
        EXPECT_EQ(manifest.find(other), std::string::npos) << other;
#endif
    FreeLibrary(module);
}

/* ---- Below version 5: the remover's own folder --------------------------- */

static DWORD WINAPI run_below_5(LPVOID)
{
    return (DWORD)remove_settings_for_version(VERSION_NT4);
}

/* The settings file is looked for next to the program; the folder always
 * holds the program, so it stays; the maker's folder is not touched. */
TEST(remover_below_version_5, deletes_the_file_next_to_the_program_and_keeps_its_folder)
{
    std::string settings = program_folder() + "tavrix.ini";
    std::string folder = maker_folder();
    bool folder_existed = true;
    DWORD exit_code = 99;

    RemoveDirectoryA(folder.c_str());
    ASSERT_FALSE(exists(folder)) << folder << " is in use by something else";
    write_file(settings, "[OPTION]\r\nALWAYSONTOP=1\r\n");
    HANDLE thread = CreateThread(NULL, 0, run_below_5, NULL, 0, NULL);
    ASSERT_NE(thread, (HANDLE)NULL);
    answer_remover(GetCurrentProcessId(), settings, ANSWER_YES, true, folder, &folder_existed);
    EXPECT_EQ(WaitForSingleObject(thread, WINDOW_TIMEOUT_MS), WAIT_OBJECT_0);
    GetExitCodeThread(thread, &exit_code);
    CloseHandle(thread);
    EXPECT_EQ(exit_code, 0u);
    EXPECT_FALSE(exists(settings));
    EXPECT_TRUE(exists(program_folder()));
    EXPECT_FALSE(folder_existed);
    EXPECT_FALSE(exists(folder));
    DeleteFileA(settings.c_str());
}

/* A program folder so deep that the settings path would reach 259
 * characters: no path, so nothing is deleted and nothing shown. The test
 * program is copied there and runs the remover as below version 5. */
TEST(remover_below_version_5, a_settings_path_that_does_not_fit_deletes_nothing_and_shows_nothing)
{
    std::string base = fresh_temp_name("tavrix-rdeep-");
    std::vector<std::string> made;
    ASSERT_TRUE(CreateDirectoryA(base.c_str(), NULL));
    made.push_back(base);
    std::string folder = base + "\\";
    while (249 - folder.size() > 60) {
        folder += std::string(50, 'd');
        CreateDirectoryA(folder.c_str(), NULL);
        made.push_back(folder);
        folder += "\\";
    }
    folder += std::string(249 - folder.size() - 1, 'e');
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    made.push_back(folder);
    folder += "\\";
    ASSERT_EQ(folder.size(), 249u);
    std::string program = folder + "r.exe";
    std::string settings = folder + "tavrix.ini"; /* 259 characters */
    ASSERT_TRUE(CopyFileA(test_program, program.c_str(), FALSE));
    write_file(settings, "kept");

    started_program child;
    ASSERT_EQ(start_program(program.c_str(), "--below-5", folder.c_str(), &child), 1);
    expect_exit_without_window(&child);
    close_program(&child);
    EXPECT_EQ(read_file(settings), "kept");

    DeleteFileA(settings.c_str());
    DeleteFileA(program.c_str());
    for (size_t i = made.size(); i-- > 0;)
        RemoveDirectoryA(made[i].c_str());
}

/* ---- The folder search ---------------------------------------------------- */

TEST(count_folder_entries, counts_all_but_dot_entries_and_leaves_the_pattern)
{
    std::string base = fresh_temp_name("tavrix-count-");
    ASSERT_TRUE(CreateDirectoryA(base.c_str(), NULL));
    std::string full = base + "\\full";
    ASSERT_TRUE(CreateDirectoryA(full.c_str(), NULL));
    write_file(full + "\\a.txt", "a");
    write_file(full + "\\b", "b");
    ASSERT_TRUE(CreateDirectoryA((full + "\\sub").c_str(), NULL));
    std::string empty = base + "\\empty";
    ASSERT_TRUE(CreateDirectoryA(empty.c_str(), NULL));

    const struct {
        std::string path;
        int count;
        std::string pattern;
    } rows[] = {
        {full, 3, full + "\\*"},
        {full + "\\", 3, full + "\\*"},
        {empty, 0, empty + "\\*"},
        {base + "\\missing", 0, base + "\\missing\\*"},
        /* 257 characters: the pattern just fits the 260 bytes. */
        {"C:\\" + std::string(254, 'm'), 0, "C:\\" + std::string(254, 'm') + "\\*"},
        /* 258: it does not; the folder counts as not empty and is kept. */
        {"C:\\" + std::string(255, 'm'), 1, "C:\\" + std::string(255, 'm')},
        /* Ending in a backslash, only "*" is added: 258 fits, 259 does not. */
        {"C:\\" + std::string(254, 'm') + "\\", 0, "C:\\" + std::string(254, 'm') + "\\*"},
        {"C:\\" + std::string(255, 'm') + "\\", 1, "C:\\" + std::string(255, 'm') + "\\"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        /* The buffer of SETTINGS_PATH_SIZE bytes, with a guard after it. */
        struct {
            char path[SETTINGS_PATH_SIZE];
            char guard[16];
        } area;
        memset(&area, 0x5A, sizeof area);
        lstrcpyA(area.path, row.path.c_str());
        EXPECT_EQ(count_folder_entries(area.path), row.count);
        EXPECT_EQ(std::string(area.path), row.pattern);
        for (char byte : area.guard)
            ASSERT_EQ(byte, 0x5A) << "written past the buffer";
    }

    /* A folder whose last character's trail byte is 0x5C: one separator is
     * still added, so its own entries are counted. */
    if (GetACP() == 932) {
        std::string kanji = base + "\\\x95\x5c";
        ASSERT_TRUE(CreateDirectoryA(kanji.c_str(), NULL));
        write_file(kanji + "\\one", "1");
        char path[SETTINGS_PATH_SIZE];
        lstrcpyA(path, kanji.c_str());
        EXPECT_EQ(count_folder_entries(path), 1);
        EXPECT_EQ(std::string(path), kanji + "\\*");
        DeleteFileA((kanji + "\\one").c_str());
        RemoveDirectoryA(kanji.c_str());
    } else {
        printf("code page %u: the double-byte folder runs in the code page 932 build\n",
               GetACP());
    }

    DeleteFileA((full + "\\a.txt").c_str());
    DeleteFileA((full + "\\b").c_str());
    RemoveDirectoryA((full + "\\sub").c_str());
    RemoveDirectoryA(full.c_str());
    RemoveDirectoryA(empty.c_str());
    RemoveDirectoryA(base.c_str());
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--below-5") == 0)
        return remove_settings_for_version(VERSION_NT4) == 0 ? 0 : 1;
    testing::InitGoogleTest(&argc, argv);
    GetModuleFileNameA(NULL, test_program, MAX_PATH);
    if (argc < 2 || !windows_path_of(argv[1], remover_program, sizeof remover_program)) {
        fprintf(stderr, "usage: remover_test TAVRIX_UNINSTALLER\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
