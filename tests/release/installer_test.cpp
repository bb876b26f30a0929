/* The installer of the build's edition under Wine, each test in a Wine
 * prefix of its own (tests/release/in_fresh_prefix.sh): what a silent
 * install lays out (files, shortcut, uninstall entry), the installed
 * program's batch run, the interactive and the silent uninstall with the
 * settings remover, an install over an earlier one, the guard against a
 * running program, and the language of the pages.
 * Arguments: the installer, the built tavrix.exe, the built
 * tavrix-uninstaller.exe. */
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <shellapi.h>
#include <commctrl.h>
#include <tlhelp32.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_files.h"
#include "tests/window_driver/window_driver.h"
#include "ui/resources/resource.h"

namespace {

#ifdef TAVRIX_EDITION_JA
const wchar_t SETUP_CAPTION[] = L"Tavrix セットアップ";
const wchar_t UNINSTALL_CAPTION[] = L"Tavrix アンインストール";
const wchar_t INSTALL_BUTTON[] = L"インストール(&I)";
const wchar_t CANCEL_BUTTON[] = L"キャンセル";
const wchar_t BROWSE_BUTTON[] = L"参照(&R)...";
const wchar_t PROGRAM_RUNNING[] =
    L"Tavrix が実行中です。Tavrix を終了してから [再試行] を選ぶと続行し、[キャンセル] "
    L"を選ぶと中止します。";
const wchar_t REMOVER_CAPTION[] = L"Tavrix アンインストーラー";
const wchar_t REMOVER_COMPLETION[] = L"削除が完了しました。";
const wchar_t ABORT_QUESTION[] = L"Tavrix セットアップを中止しますか？";
const wchar_t NEXT_PAGE_BUTTON[] = L"次へ(&N) >";
const wchar_t RUN_PROGRAM_OPTION[] = L"Tavrix を実行(&R)";
const wchar_t IPS_FILE_DESCRIPTION[] = L"IPS パッチ ファイル";
#else
const wchar_t SETUP_CAPTION[] = L"Tavrix Setup";
const wchar_t UNINSTALL_CAPTION[] = L"Tavrix Uninstall";
const wchar_t INSTALL_BUTTON[] = L"&Install";
const wchar_t CANCEL_BUTTON[] = L"Cancel";
const wchar_t BROWSE_BUTTON[] = L"B&rowse...";
const wchar_t PROGRAM_RUNNING[] =
    L"Tavrix is running. Close Tavrix, then choose Retry to go on, or Cancel to stop.";
const wchar_t REMOVER_CAPTION[] = L"Tavrix Uninstaller";
const wchar_t REMOVER_COMPLETION[] = L"Deletion is completed.";
const wchar_t ABORT_QUESTION[] = L"Are you sure you want to quit Tavrix Setup?";
const wchar_t NEXT_PAGE_BUTTON[] = L"&Next >";
const wchar_t RUN_PROGRAM_OPTION[] = L"&Run Tavrix";
const wchar_t IPS_FILE_DESCRIPTION[] = L"IPS patch file";
#endif

const char UNINSTALL_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrix";
const DWORD WAIT_MS = 60000;
/* NSIS's exit code when the script gave up (here: the program runs). */
const DWORD SETUP_ABORTED = 2;
/* The installer's buttons: next/install/close, cancel. */
const int NEXT_BUTTON_ID = 1;
const int CANCEL_BUTTON_ID = 2;
/* The browse button of the directory page. */
const int BROWSE_BUTTON_ID = 1001;

std::string setup_program;
std::string built_program;
std::string built_remover;

std::string known_folder(int csidl)
{
    char path[MAX_PATH] = "";
    if (FAILED(SHGetFolderPathA(NULL, csidl, NULL, 0, path)))
        return std::string();
    return path;
}

std::string default_install_folder()
{
    return known_folder(CSIDL_LOCAL_APPDATA) + "\\Programs\\Tavrix";
}

std::string appdata_settings()
{
    return known_folder(CSIDL_APPDATA) + "\\korvane\\tavrix.ini";
}

std::string shortcut_path()
{
    return known_folder(CSIDL_PROGRAMS) + "\\Tavrix.lnk";
}

bool exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> folder_entries(const std::string &folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0)
            names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

/* A program and everything it starts, in one job, so that a test can wait
 * for all of them: the uninstaller runs on from a copy of itself. */
struct job_run {
    HANDLE job;
    HANDLE process;
    DWORD process_id;
};

bool start_in_job(const std::string &command_line, job_run *run)
{
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    std::vector<char> line(command_line.begin(), command_line.end());
    line.push_back('\0');
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    run->job = CreateJobObjectA(NULL, NULL);
    run->process = NULL;
    run->process_id = 0;
    if (!run->job)
        return false;
    if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL,
                        &startup, &process)) {
        CloseHandle(run->job);
        run->job = NULL;
        return false;
    }
    AssignProcessToJobObject(run->job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    run->process = process.hProcess;
    run->process_id = process.dwProcessId;
    return true;
}

/* Waits until no process of the job is left; the first one's exit code. */
bool wait_for_job(job_run *run, DWORD timeout_ms, DWORD *exit_code)
{
    DWORD start = GetTickCount();
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
    for (;;) {
        if (!QueryInformationJobObject(run->job, JobObjectBasicAccountingInformation, &accounting,
                                       sizeof accounting, NULL))
            return false;
        if (accounting.ActiveProcesses == 0)
            break;
        if (GetTickCount() - start >= timeout_ms)
            return false;
        Sleep(20);
    }
    return GetExitCodeProcess(run->process, exit_code) != 0;
}

void end_job(job_run *run)
{
    if (run->job) {
        TerminateJobObject(run->job, 1);
        CloseHandle(run->job);
    }
    if (run->process)
        CloseHandle(run->process);
    run->job = NULL;
    run->process = NULL;
}

/* The programs still running in the job, by name, to say what a wait that
 * ran out was waiting for. */
std::string processes_left(job_run *run)
{
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[63];
    } ids;
    std::string names;
    memset(&ids, 0, sizeof ids);
    if (!QueryInformationJobObject(run->job, JobObjectBasicProcessIdList, &ids, sizeof ids, NULL))
        return "(unknown)";
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; i++) {
        PROCESSENTRY32 entry;
        entry.dwSize = sizeof entry;
        std::string name = "?";
        for (BOOL more = Process32First(snapshot, &entry); more;
             more = Process32Next(snapshot, &entry))
            if (entry.th32ProcessID == (DWORD)ids.list.ProcessIdList[i])
                name = entry.szExeFile;
        names += " " + name;
    }
    CloseHandle(snapshot);
    return names;
}

/* Runs a command line to its end, with everything it starts. */
DWORD run_to_end(const std::string &command_line)
{
    job_run run;
    DWORD exit_code = 0xFFFFFFFF;
    if (start_in_job(command_line, &run)) {
        bool ended = wait_for_job(&run, WAIT_MS, &exit_code);
        EXPECT_TRUE(ended) << command_line << "; still running:" << processes_left(&run);
        end_job(&run);
    } else {
        ADD_FAILURE() << "cannot start " << command_line;
    }
    return exit_code;
}

std::string in_quotes(const std::string &path)
{
    return "\"" + path + "\"";
}

std::wstring window_text(HWND window)
{
    wchar_t text[1024] = L"";
    GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring trimmed(std::wstring text)
{
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return text;
}

struct window_search {
    const wchar_t *caption;
    bool message_box;
    HWND found;
};

BOOL CALLBACK match_caption(HWND window, LPARAM parameter)
{
    window_search *search = (window_search *)parameter;
    char class_name[16] = "";
    /* A message box carries its text in control 0xFFFF; the installer's own
     * message boxes have its window's caption. */
    bool message_box = GetDlgItem(window, 0xFFFF) != NULL;
    if (IsWindowVisible(window) && GetClassNameA(window, class_name, sizeof class_name) &&
        strcmp(class_name, "#32770") == 0 && message_box == search->message_box &&
        trimmed(window_text(window)) == search->caption) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

/* A visible dialog (or, with message_box, a message box) of any process
 * whose caption, trailing spaces aside, is this one; compared as Unicode,
 * so no code page matters. */
HWND wait_for_caption(const wchar_t *caption, DWORD timeout_ms, bool message_box = false)
{
    DWORD start = GetTickCount();
    window_search search = {caption, message_box, NULL};
    for (;;) {
        EnumWindows(match_caption, (LPARAM)&search);
        if (search.found || GetTickCount() - start >= timeout_ms)
            return search.found;
        Sleep(20);
    }
}

struct text_search {
    const wchar_t *text;
    HWND found;
};

BOOL CALLBACK match_box_text(HWND window, LPARAM parameter)
{
    text_search *search = (text_search *)parameter;
    char class_name[16] = "";
    wchar_t text[1024] = L"";
    if (IsWindowVisible(window) && GetClassNameA(window, class_name, sizeof class_name) &&
        strcmp(class_name, "#32770") == 0 && GetDlgItemTextW(window, 0xFFFF, text, 1024) &&
        wcscmp(text, search->text) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

/* A visible message box of any process showing exactly this text. */
HWND wait_for_box_text(const wchar_t *text, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    text_search search = {text, NULL};
    for (;;) {
        EnumWindows(match_box_text, (LPARAM)&search);
        if (search.found || GetTickCount() - start >= timeout_ms)
            return search.found;
        Sleep(20);
    }
}

/* The window's caption, as it is once the page has set it: polled until it
 * is the expected one or the time is up, then returned as it is. */
std::wstring settled_caption(HWND window, const wchar_t *expected, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    std::wstring caption = window_text(window);
    while (caption != expected && GetTickCount() - start < timeout_ms) {
        Sleep(20);
        caption = window_text(window);
    }
    return caption;
}

/* For failure messages: the caption with its spaces shown. */
std::string shown(const std::wstring &caption)
{
    char text[1024] = "";
    WideCharToMultiByte(CP_UTF8, 0, caption.c_str(), -1, text, sizeof text, NULL, NULL);
    return "[" + std::string(text) + "]";
}

/* Waits until the button is enabled (the page's work is done); 1 then. */
bool wait_for_enabled(HWND window, int button_id, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (!IsWindowEnabled(GetDlgItem(window, button_id))) {
        if (GetTickCount() - start >= timeout_ms)
            return false;
        Sleep(50);
    }
    return true;
}

/* Presses a button that may not be enabled yet. */
bool press_when_enabled(HWND window, int button_id, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (!press_button(window, button_id)) {
        if (GetTickCount() - start >= timeout_ms)
            return false;
        Sleep(50);
    }
    return true;
}

/* Presses a button that may not be enabled yet, until the window is gone. */
bool press_until_gone(HWND window, int button_id, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (IsWindow(window) && IsWindowVisible(window)) {
        if (GetTickCount() - start >= timeout_ms)
            return false;
        press_button(window, button_id);
        Sleep(100);
    }
    return true;
}

struct registry_value {
    DWORD type;
    std::string text;
    DWORD number;
};

std::vector<std::pair<std::string, registry_value>> uninstall_entry()
{
    std::vector<std::pair<std::string, registry_value>> values;
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, UNINSTALL_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    for (DWORD index = 0;; index++) {
        char name[256];
        BYTE data[2048];
        DWORD name_length = sizeof name;
        DWORD data_length = sizeof data - 1;
        registry_value value = {0, "", 0};
        if (RegEnumValueA(key, index, name, &name_length, NULL, &value.type, data,
                          &data_length) != ERROR_SUCCESS)
            break;
        if (value.type == REG_SZ) {
            data[data_length] = 0;
            value.text = (const char *)data;
        } else if (value.type == REG_DWORD) {
            memcpy(&value.number, data, sizeof value.number);
        }
        values.push_back(std::make_pair(std::string(name), value));
    }
    RegCloseKey(key);
    return values;
}

bool uninstall_entry_exists()
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, UNINSTALL_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string entry_text(const char *name)
{
    for (const auto &value : uninstall_entry())
        if (value.first == name && value.second.type == REG_SZ)
            return value.second.text;
    return std::string();
}

struct shortcut {
    std::string target;
    std::string arguments;
    std::string working_folder;
};

/* The shortcut as the shell reads it. */
bool read_shortcut(const std::string &path, shortcut *link)
{
    bool result = false;
    IShellLinkA *shell_link = NULL;
    IPersistFile *file = NULL;
    wchar_t wide_path[MAX_PATH];
    char text[MAX_PATH * 2];
    CoInitialize(NULL);
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide_path, MAX_PATH) == 0)
        goto done;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                (void **)&shell_link)))
        goto done;
    if (FAILED(shell_link->QueryInterface(IID_IPersistFile, (void **)&file)) ||
        FAILED(file->Load(wide_path, STGM_READ)))
        goto done;
    if (FAILED(shell_link->GetPath(text, sizeof text, NULL, SLGP_RAWPATH)))
        goto done;
    link->target = text;
    if (FAILED(shell_link->GetArguments(text, sizeof text)))
        goto done;
    link->arguments = text;
    if (FAILED(shell_link->GetWorkingDirectory(text, sizeof text)))
        goto done;
    link->working_folder = text;
    result = true;
done:
    if (file)
        file->Release();
    if (shell_link)
        shell_link->Release();
    CoUninitialize();
    return result;
}

bytes file_bytes(const std::string &path)
{
    bytes content;
    read_whole_file(path, &content);
    return content;
}

void silent_install(const char *extra_arguments = "")
{
    ASSERT_EQ(run_to_end(in_quotes(setup_program) + " /S" + extra_arguments), 0u);
}

/* Everything a silent install into folder lays out. */
void expect_installed(const std::string &folder)
{
    std::vector<std::string> names = folder_entries(folder);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"tavrix-uninstaller.exe", "tavrix.exe", "uninstall.exe"}))
        << folder;
    EXPECT_EQ(file_bytes(folder + "\\tavrix.exe"), file_bytes(built_program));
    EXPECT_EQ(file_bytes(folder + "\\tavrix-uninstaller.exe"), file_bytes(built_remover));

    shortcut link;
    ASSERT_TRUE(read_shortcut(shortcut_path(), &link)) << shortcut_path();
    EXPECT_STRCASEEQ(link.target.c_str(), (folder + "\\tavrix.exe").c_str());
    EXPECT_EQ(link.arguments, "/i");
    EXPECT_STRCASEEQ(link.working_folder.c_str(), folder.c_str());

    uint64_t installed_bytes = 0;
    for (const auto &name : names) {
        uint64_t size = 0;
        file_size_of(folder + "\\" + name, &size);
        installed_bytes += size;
    }
    const struct {
        const char *name;
        DWORD type;
        std::string text;
        DWORD number;
    } rows[] = {
        {"DisplayName", REG_SZ, "Tavrix", 0},
        {"DisplayVersion", REG_SZ, TAVRIX_VERSION_LABEL, 0},
        {"VersionMajor", REG_DWORD, "", TAVRIX_VERSION_MAJOR},
        {"VersionMinor", REG_DWORD, "", TAVRIX_VERSION_MINOR},
        {"Publisher", REG_SZ, "Korvane", 0},
        {"DisplayIcon", REG_SZ, folder + "\\tavrix.exe,0", 0},
        {"InstallLocation", REG_SZ, folder, 0},
        {"UninstallString", REG_SZ, in_quotes(folder + "\\uninstall.exe"), 0},
        {"QuietUninstallString", REG_SZ, in_quotes(folder + "\\uninstall.exe") + " /S", 0},
        {"NoModify", REG_DWORD, "", 1},
        {"NoRepair", REG_DWORD, "", 1},
        {"EstimatedSize", REG_DWORD, "", (DWORD)(installed_bytes / 1024)},
    };
    std::vector<std::pair<std::string, registry_value>> values = uninstall_entry();
    EXPECT_EQ(values.size(), sizeof rows / sizeof rows[0]) << "no value more, no value less";
    for (const auto &row : rows) {
        const registry_value *value = NULL;
        for (const auto &found : values)
            if (found.first == row.name)
                value = &found.second;
        ASSERT_NE(value, (const registry_value *)NULL) << row.name;
        ASSERT_EQ(value->type, row.type) << row.name;
        if (row.type == REG_SZ) {
            EXPECT_STRCASEEQ(value->text.c_str(), row.text.c_str()) << row.name;
        } else if (strcmp(row.name, "EstimatedSize") == 0) {
            /* Kibibytes, summed per file or as a whole. */
            EXPECT_NEAR((double)value->number, (double)row.number, 3.0) << row.name;
        } else {
            EXPECT_EQ(value->number, row.number) << row.name;
        }
    }
}

/* Nothing installed is left, nor an entry or shortcut for it. */
void expect_uninstalled(const std::string &folder)
{
    EXPECT_FALSE(exists(folder)) << folder;
    EXPECT_FALSE(exists(shortcut_path()));
    EXPECT_FALSE(uninstall_entry_exists());
}

void write_text(const std::string &path, const char *text)
{
    CreateDirectoryA(path.substr(0, path.rfind('\\')).c_str(), NULL);
    ASSERT_TRUE(write_whole_file(path, from_text(text))) << path;
}

/* The installed program started as the shortcut starts it, closed again by
 * the user: it writes its settings to the application data. */
void run_installed_program_once(const std::string &folder)
{
    started_program program;
    ASSERT_TRUE(start_program((folder + "\\tavrix.exe").c_str(), "/i", folder.c_str(), &program));
    HWND window = wait_for_window(program.process_id, "#32770", "Tavrix", WAIT_MS);
    EXPECT_NE(window, (HWND)NULL);
    if (window)
        close_window(window);
    DWORD exit_code = 1;
    EXPECT_TRUE(wait_for_exit(&program, WAIT_MS, &exit_code));
    EXPECT_EQ(exit_code, 0u);
    close_program(&program);
}

/* Starts the installed program's window; the test closes it. */
HWND start_installed_program(const std::string &folder, started_program *program)
{
    if (!start_program((folder + "\\tavrix.exe").c_str(), "/i", folder.c_str(), program))
        return NULL;
    return wait_for_window(program->process_id, "#32770", "Tavrix", WAIT_MS);
}

void close_installed_program(HWND window, started_program *program)
{
    close_window(window);
    EXPECT_TRUE(wait_for_exit(program, WAIT_MS, NULL));
    close_program(program);
}

/* Uninstalls through the entry's command, as the list of installed programs
 * does, answering the remover's question with answer (IDYES or IDNO). */
void interactive_uninstall(int answer)
{
    job_run run;
    ASSERT_TRUE(start_in_job(entry_text("UninstallString"), &run));
    HWND uninstaller = wait_for_caption(UNINSTALL_CAPTION, WAIT_MS);
    ASSERT_NE(uninstaller, (HWND)NULL) << "no uninstaller window";
    ASSERT_TRUE(press_when_enabled(uninstaller, NEXT_BUTTON_ID, WAIT_MS));
    HWND question = wait_for_caption(REMOVER_CAPTION, WAIT_MS, true);
    ASSERT_NE(question, (HWND)NULL) << "the settings remover did not ask";
    /* The program files are still there while the remover asks. */
    EXPECT_TRUE(exists(default_install_folder() + "\\tavrix.exe"));
    ASSERT_TRUE(press_button(question, answer));
    if (answer == IDYES) {
        ASSERT_TRUE(wait_for_window_gone(question, WAIT_MS));
        HWND done = wait_for_box_text(REMOVER_COMPLETION, WAIT_MS);
        ASSERT_NE(done, (HWND)NULL) << "no completion box";
        ASSERT_TRUE(press_button(done, IDOK));
    }
    EXPECT_TRUE(press_until_gone(uninstaller, NEXT_BUTTON_ID, WAIT_MS)) << "uninstaller stays";
    DWORD exit_code = 1;
    EXPECT_TRUE(wait_for_job(&run, WAIT_MS, &exit_code));
    EXPECT_EQ(exit_code, 0u);
    end_job(&run);
}

/* Opening .ips files: the classes the installer registers for the user. */
const char CLASSES_KEY[] = "Software\\Classes";
const char PROGID[] = "Korvane.Tavrix.ips";

/* A value below HKCU; present tells whether it exists at all. */
std::string user_value(const std::string &key_name, const char *name, bool *present = NULL)
{
    HKEY key = NULL;
    char data[2048] = "";
    DWORD length = sizeof data - 1;
    DWORD type = 0;
    bool found = false;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key_name.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        found = RegQueryValueExA(key, name, NULL, &type, (BYTE *)data, &length) == ERROR_SUCCESS;
        RegCloseKey(key);
        if (!found || type != REG_SZ)
            data[0] = '\0';
        else
            data[length] = '\0';
    }
    if (present)
        *present = found;
    return data;
}

/* The same as a wide string, for texts in the edition's language. */
std::wstring user_value_wide(const std::string &key_name, const wchar_t *name)
{
    HKEY key = NULL;
    wchar_t data[1024] = L"";
    DWORD length = sizeof data - sizeof data[0];
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key_name.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        if (RegQueryValueExW(key, name, NULL, NULL, (BYTE *)data, &length) == ERROR_SUCCESS)
            data[length / sizeof data[0]] = L'\0';
        RegCloseKey(key);
    }
    return data;
}

bool user_key_exists(const std::string &key_name)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key_name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::string class_key(const std::string &name)
{
    return std::string(CLASSES_KEY) + "\\" + name;
}

void set_user_value(const std::string &key_name, const char *name, const std::string &text)
{
    HKEY key = NULL;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key_name.c_str(), 0, NULL, 0, KEY_SET_VALUE,
                              NULL, &key, NULL),
              ERROR_SUCCESS)
        << key_name;
    RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text.c_str(), (DWORD)text.size() + 1);
    RegCloseKey(key);
}

/* Everything the installer registers for .ips in folder, and whether .ips
 * names us as its default. */
void expect_ips_registered(const std::string &folder, bool our_default)
{
    const std::string program = folder + "\\tavrix.exe";
    EXPECT_EQ(user_value_wide(class_key(PROGID), NULL), IPS_FILE_DESCRIPTION);
    EXPECT_STRCASEEQ(user_value(class_key(PROGID) + "\\DefaultIcon", NULL).c_str(),
                     (program + ",0").c_str());
    EXPECT_STRCASEEQ(user_value(class_key(PROGID) + "\\shell\\open\\command", NULL).c_str(),
                     (in_quotes(program) + " /i \"%1\"").c_str());
    bool listed = false;
    user_value(class_key(".ips\\OpenWithProgids"), PROGID, &listed);
    EXPECT_TRUE(listed) << "not in the open-with list";
    if (our_default) {
        EXPECT_EQ(user_value(class_key(".ips"), NULL), PROGID);
    }
}

struct main_window_search {
    std::vector<HWND> found;
};

BOOL CALLBACK collect_main_windows(HWND window, LPARAM parameter)
{
    char class_name[16] = "";
    char caption[16] = "";
    if (IsWindowVisible(window) && GetClassNameA(window, class_name, sizeof class_name) &&
        strcmp(class_name, "#32770") == 0 && GetWindowTextA(window, caption, sizeof caption) &&
        strcmp(caption, "Tavrix") == 0)
        ((main_window_search *)parameter)->found.push_back(window);
    return TRUE;
}

/* The visible windows of any process titled as the program's window. */
std::vector<HWND> program_windows()
{
    main_window_search search;
    EnumWindows(collect_main_windows, (LPARAM)&search);
    return search.found;
}

std::string path_box_text(HWND window, int id)
{
    char text[1024] = "";
    control_text(window, id, text, sizeof text);
    return text;
}

/* Windows' shell reads the user's classes merged over the machine's; Wine
 * 8's shows only the machine's. So that the shell here finds what the
 * installer registered for the user, the test copies those classes into
 * the machine's (of this test's own prefix), as Windows' merged view would
 * show them. */
void copy_key(HKEY from, HKEY to)
{
    char name[256];
    BYTE data[2048];
    for (DWORD index = 0;; index++) {
        DWORD name_length = sizeof name;
        DWORD data_length = sizeof data;
        DWORD type = 0;
        if (RegEnumValueA(from, index, name, &name_length, NULL, &type, data, &data_length) !=
            ERROR_SUCCESS)
            break;
        RegSetValueExA(to, name, 0, type, data, data_length);
    }
    for (DWORD index = 0;; index++) {
        DWORD name_length = sizeof name;
        HKEY from_child = NULL;
        HKEY to_child = NULL;
        if (RegEnumKeyExA(from, index, name, &name_length, NULL, NULL, NULL, NULL) !=
            ERROR_SUCCESS)
            break;
        if (RegOpenKeyExA(from, name, 0, KEY_READ, &from_child) == ERROR_SUCCESS &&
            RegCreateKeyExA(to, name, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &to_child, NULL) ==
                ERROR_SUCCESS)
            copy_key(from_child, to_child);
        if (from_child)
            RegCloseKey(from_child);
        if (to_child)
            RegCloseKey(to_child);
    }
}

void show_user_classes_to_the_shell()
{
    for (const char *name : {".ips", PROGID}) {
        HKEY from = NULL;
        HKEY to = NULL;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, class_key(name).c_str(), 0, KEY_READ, &from),
                  ERROR_SUCCESS)
            << name;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, class_key(name).c_str(), 0, NULL, 0,
                                  KEY_ALL_ACCESS, NULL, &to, NULL),
                  ERROR_SUCCESS)
            << name;
        copy_key(from, to);
        RegCloseKey(from);
        RegCloseKey(to);
    }
}

/* Opens the file as a double click in the shell does. */
void open_through_the_shell(const std::string &file)
{
    HINSTANCE result = ShellExecuteA(NULL, "open", file.c_str(), NULL, NULL, SW_SHOWNORMAL);
    ASSERT_GT((INT_PTR)result, 32) << "the shell cannot open " << file;
}

/* Waits until the window's first path box shows text. */
bool wait_for_first_box(HWND window, const std::string &text, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while (path_box_text(window, IDC_PATH1) != text) {
        if (GetTickCount() - start >= timeout_ms)
            return false;
        Sleep(20);
    }
    return true;
}

/* Closes a program window that the shell started, and waits for its end. */
void close_shell_started_window(HWND window)
{
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process_id);
    ASSERT_NE(process, (HANDLE)NULL);
    close_window(window);
    EXPECT_EQ(WaitForSingleObject(process, WAIT_MS), WAIT_OBJECT_0) << "the program stays";
    CloseHandle(process);
}

struct child_search {
    const wchar_t *text;
    HWND found;
};

BOOL CALLBACK match_child_text(HWND window, LPARAM parameter)
{
    child_search *search = (child_search *)parameter;
    if (IsWindowVisible(window) && window_text(window) == search->text) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

/* A visible control anywhere inside the window with exactly this text. */
HWND wait_for_child_text(HWND window, const wchar_t *text, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    child_search search = {text, NULL};
    for (;;) {
        EnumChildWindows(window, match_child_text, (LPARAM)&search);
        if (search.found || GetTickCount() - start >= timeout_ms)
            return search.found;
        Sleep(20);
    }
}

/* Goes from the first page of an interactive install through to its end,
 * the finish page's "Run Tavrix" left as offered (run) or cleared. Next is
 * pressed on the components and the directory page only, each time once,
 * waiting for the page to change: the install page moves on to the finish
 * page by itself, and a press more would end the installer there. */
void click_through_install(HWND setup, bool run)
{
    HWND option = NULL;
    const DWORD start = GetTickCount();
    while (!(option = wait_for_child_text(setup, RUN_PROGRAM_OPTION, 0))) {
        ASSERT_LT(GetTickCount() - start, WAIT_MS) << "no finish page offering to run Tavrix";
        ASSERT_TRUE(IsWindow(setup)) << "the installer ended before its finish page";
        HWND page = FindWindowExW(setup, NULL, L"#32770", NULL);
        bool components = page && FindWindowExW(page, NULL, WC_TREEVIEWW, NULL);
        bool directory = page && GetDlgItem(page, BROWSE_BUTTON_ID);
        if ((components || directory) && press_button(setup, NEXT_BUTTON_ID)) {
            while (IsWindow(page) && FindWindowExW(setup, NULL, L"#32770", NULL) == page &&
                   GetTickCount() - start < WAIT_MS)
                Sleep(20);
        }
        Sleep(20);
    }
    EXPECT_EQ(SendMessageW(option, BM_GETCHECK, 0, 0), BST_CHECKED) << "offered, not chosen";
    if (!run)
        SendMessageW(option, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_TRUE(press_until_gone(setup, NEXT_BUTTON_ID, WAIT_MS)) << "installer stays";
}

/* An .ips file's association through install and uninstall, with or
 * without another program's default for .ips set before. */
void install_and_uninstall_with_ips_default(const char *other_default)
{
    const std::string other_command = class_key("Other.Patcher\\shell\\open\\command");
    if (other_default) {
        set_user_value(class_key(".ips"), NULL, other_default);
        set_user_value(other_command, NULL, "\"C:\\other\\patcher.exe\" \"%1\"");
    }
    silent_install();
    const std::string folder = default_install_folder();
    expect_ips_registered(folder, other_default == NULL);
    if (other_default) {
        EXPECT_EQ(user_value(class_key(".ips"), NULL), other_default) << "the default was taken";
    }

    EXPECT_EQ(run_to_end(entry_text("QuietUninstallString")), 0u);
    EXPECT_FALSE(user_key_exists(class_key(PROGID)));
    bool listed = true;
    user_value(class_key(".ips\\OpenWithProgids"), PROGID, &listed);
    EXPECT_FALSE(listed) << "still in the open-with list";
    if (other_default) {
        EXPECT_EQ(user_value(class_key(".ips"), NULL), other_default);
        EXPECT_EQ(user_value(other_command, NULL), "\"C:\\other\\patcher.exe\" \"%1\"");
    } else {
        /* Nothing was there before, and nothing is left. */
        EXPECT_FALSE(user_key_exists(class_key(".ips")));
    }
}

TEST(installer, silent_install_into_the_users_programs_folder)
{
    silent_install();
    expect_installed(default_install_folder());
}

TEST(installer, silent_install_into_a_chosen_folder)
{
    const std::string folder = known_folder(CSIDL_PERSONAL) + "\\My Tools\\Tavrix";
    silent_install((" /D=" + folder).c_str());
    expect_installed(folder);
    EXPECT_FALSE(exists(default_install_folder()));
}

TEST(installer, installed_program_runs_a_batch_job)
{
    silent_install();
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string unmodified = path_in(folder, "orig.bin");
    const std::string modified = path_in(folder, "game.bin");
    ASSERT_TRUE(write_whole_file(unmodified, from_text("ABCDEFGH")));
    ASSERT_TRUE(write_whole_file(modified, from_text("ABXDEFGH")));
    EXPECT_EQ(run_to_end(in_quotes(default_install_folder() + "\\tavrix.exe") + " /c " +
                         in_quotes(unmodified) + " " + in_quotes(modified)),
              0u);
    /* One record: offset 2, one byte 'X'. */
    EXPECT_EQ(to_hex(file_bytes(path_in(folder, "game.ips"))),
              to_hex(from_hex("5041544348 000002 0001 58 454F46")));
    remove_temp_folder(folder);
}

TEST(installer, interactive_uninstall_with_yes_removes_the_settings)
{
    silent_install();
    const std::string folder = default_install_folder();
    run_installed_program_once(folder);
    ASSERT_TRUE(exists(appdata_settings())) << "the program wrote no settings with /i";
    write_text(folder + "\\tavrix.ini", "[OPTION]\r\nALWAYSONTOP=1\r\n");
    interactive_uninstall(IDYES);
    EXPECT_FALSE(exists(appdata_settings()));
    EXPECT_FALSE(exists(known_folder(CSIDL_APPDATA) + "\\korvane"));
    expect_uninstalled(folder);
}

TEST(installer, interactive_uninstall_with_no_keeps_the_settings)
{
    silent_install();
    const std::string folder = default_install_folder();
    run_installed_program_once(folder);
    const bytes settings = file_bytes(appdata_settings());
    ASSERT_FALSE(settings.empty());
    write_text(folder + "\\tavrix.ini", "[OPTION]\r\nALWAYSONTOP=1\r\n");
    interactive_uninstall(IDNO);
    EXPECT_EQ(file_bytes(appdata_settings()), settings);
    /* The one next to the program goes with the program's folder. */
    expect_uninstalled(folder);
}

TEST(installer, silent_uninstall_keeps_the_settings_and_asks_nothing)
{
    silent_install();
    const std::string folder = default_install_folder();
    write_text(appdata_settings(), "[OPTION]\r\nALWAYSONTOP=1\r\n");
    write_text(folder + "\\tavrix.ini", "[OPTION]\r\nALWAYSONTOP=1\r\n");
    /* Watched while it runs: were the remover started, its question would
     * show and hold the job open. */
    job_run run;
    ASSERT_TRUE(start_in_job(entry_text("QuietUninstallString"), &run));
    DWORD exit_code = 0xFFFFFFFF;
    HWND question = NULL;
    bool ended = false;
    const DWORD start = GetTickCount();
    while (!ended && question == NULL && GetTickCount() - start < WAIT_MS) {
        ended = wait_for_job(&run, 100, &exit_code);
        if (!ended)
            question = wait_for_caption(REMOVER_CAPTION, 0, true);
    }
    end_job(&run);
    EXPECT_EQ(question, (HWND)NULL) << "the remover asked";
    EXPECT_TRUE(ended);
    EXPECT_EQ(exit_code, 0u);
    EXPECT_TRUE(exists(appdata_settings()));
    expect_uninstalled(folder);
}

TEST(installer, uninstall_keeps_the_folder_when_it_holds_other_files)
{
    silent_install();
    const std::string folder = default_install_folder();
    write_text(folder + "\\notes.txt", "mine");
    EXPECT_EQ(run_to_end(entry_text("QuietUninstallString")), 0u);
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"notes.txt"}));
    EXPECT_FALSE(exists(shortcut_path()));
    EXPECT_FALSE(uninstall_entry_exists());
}

TEST(installer, install_over_an_earlier_install_replaces_the_program_and_keeps_the_settings)
{
    const std::string folder = known_folder(CSIDL_PERSONAL) + "\\Tavrix";
    silent_install((" /D=" + folder).c_str());
    /* Make it look like an earlier version's install. */
    ASSERT_TRUE(write_whole_file(folder + "\\tavrix.exe", from_text("an earlier tavrix.exe")));
    HKEY key = NULL;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, UNINSTALL_KEY, 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, "DisplayVersion", 0, REG_SZ, (const BYTE *)"0.70", 5);
    RegCloseKey(key);
    write_text(appdata_settings(), "[INITDIR]\r\nP1M0=C:\\patches\r\n");
    write_text(folder + "\\tavrix.ini", "[OPTION]\r\nALWAYSONTOP=1\r\n");

    /* No folder given: the earlier install's folder is used again. */
    silent_install();
    EXPECT_FALSE(exists(default_install_folder()));
    EXPECT_EQ(file_bytes(folder + "\\tavrix.exe"), file_bytes(built_program));
    EXPECT_EQ(entry_text("DisplayVersion"), TAVRIX_VERSION_LABEL);
    EXPECT_EQ(file_bytes(appdata_settings()), from_text("[INITDIR]\r\nP1M0=C:\\patches\r\n"));
    EXPECT_EQ(file_bytes(folder + "\\tavrix.ini"), from_text("[OPTION]\r\nALWAYSONTOP=1\r\n"));
}

TEST(installer, installer_waits_while_the_program_runs)
{
    silent_install();
    const std::string folder = default_install_folder();
    /* Marks the installed program, to see whether it gets replaced. */
    const bytes marked = joined(file_bytes(built_program), from_text("marked"));
    ASSERT_TRUE(write_whole_file(folder + "\\tavrix.exe", marked));
    started_program program;
    HWND window = start_installed_program(folder, &program);
    ASSERT_NE(window, (HWND)NULL);

    /* Silent: nothing to ask, so it gives up and changes nothing. */
    EXPECT_EQ(run_to_end(in_quotes(setup_program) + " /S"), SETUP_ABORTED);
    EXPECT_EQ(file_bytes(folder + "\\tavrix.exe"), marked);

    job_run run;
    ASSERT_TRUE(start_in_job(in_quotes(setup_program), &run));
    HWND box = wait_for_box_text(PROGRAM_RUNNING, WAIT_MS);
    ASSERT_NE(box, (HWND)NULL) << "no word of the running program";
    EXPECT_EQ(message_box_buttons(box), (1u << IDRETRY) | (1u << IDCANCEL));
    /* Retry while it still runs: asked again. */
    ASSERT_TRUE(press_button(box, IDRETRY));
    ASSERT_TRUE(wait_for_window_gone(box, WAIT_MS));
    box = wait_for_box_text(PROGRAM_RUNNING, WAIT_MS);
    ASSERT_NE(box, (HWND)NULL) << "not asked again while the program runs";
    EXPECT_EQ(wait_for_caption(SETUP_CAPTION, 0), (HWND)NULL) << "went on while it runs";

    close_installed_program(window, &program);
    ASSERT_TRUE(press_button(box, IDRETRY));
    HWND setup = wait_for_caption(SETUP_CAPTION, WAIT_MS);
    ASSERT_NE(setup, (HWND)NULL) << "did not go on after the program closed";
    click_through_install(setup, false);
    DWORD exit_code = 1;
    EXPECT_TRUE(wait_for_job(&run, WAIT_MS, &exit_code));
    EXPECT_EQ(exit_code, 0u);
    end_job(&run);
    EXPECT_EQ(file_bytes(folder + "\\tavrix.exe"), file_bytes(built_program));
}

TEST(installer, uninstaller_waits_while_the_program_runs)
{
    silent_install();
    const std::string folder = default_install_folder();
    started_program program;
    HWND window = start_installed_program(folder, &program);
    ASSERT_NE(window, (HWND)NULL);

    /* Cancel: nothing is removed. */
    job_run run;
    ASSERT_TRUE(start_in_job(entry_text("UninstallString"), &run));
    HWND box = wait_for_box_text(PROGRAM_RUNNING, WAIT_MS);
    ASSERT_NE(box, (HWND)NULL) << "no word of the running program";
    EXPECT_EQ(message_box_buttons(box), (1u << IDRETRY) | (1u << IDCANCEL));
    ASSERT_TRUE(press_button(box, IDCANCEL));
    EXPECT_TRUE(wait_for_job(&run, WAIT_MS, NULL));
    end_job(&run);
    expect_installed(folder);

    /* Retry after the program closed: the uninstall goes on. */
    ASSERT_TRUE(start_in_job(entry_text("UninstallString"), &run));
    box = wait_for_box_text(PROGRAM_RUNNING, WAIT_MS);
    ASSERT_NE(box, (HWND)NULL);
    close_installed_program(window, &program);
    ASSERT_TRUE(press_button(box, IDRETRY));
    HWND uninstaller = wait_for_caption(UNINSTALL_CAPTION, WAIT_MS);
    ASSERT_NE(uninstaller, (HWND)NULL) << "did not go on after the program closed";
    ASSERT_TRUE(press_when_enabled(uninstaller, NEXT_BUTTON_ID, WAIT_MS));
    HWND question = wait_for_caption(REMOVER_CAPTION, WAIT_MS, true);
    ASSERT_NE(question, (HWND)NULL);
    ASSERT_TRUE(press_button(question, IDNO));
    EXPECT_TRUE(press_until_gone(uninstaller, NEXT_BUTTON_ID, WAIT_MS));
    EXPECT_TRUE(wait_for_job(&run, WAIT_MS, NULL));
    end_job(&run);
    expect_uninstalled(folder);
}

TEST(installer, pages_speak_the_edition_language)
{
    job_run run;
    ASSERT_TRUE(start_in_job(in_quotes(setup_program), &run));
    HWND setup = wait_for_caption(SETUP_CAPTION, WAIT_MS);
    ASSERT_NE(setup, (HWND)NULL) << "no setup window with the edition's caption";
    /* The components page comes first. */
    wchar_t next[256] = L"";
    GetDlgItemTextW(setup, NEXT_BUTTON_ID, next, 256);
    EXPECT_STREQ(next, NEXT_PAGE_BUTTON);
    ASSERT_TRUE(press_when_enabled(setup, NEXT_BUTTON_ID, WAIT_MS));
    ASSERT_NE(wait_for_child_text(setup, BROWSE_BUTTON, WAIT_MS), (HWND)NULL)
        << "no directory page after the components";
    const struct {
        HWND parent;
        int id;
        const wchar_t *text;
    } rows[] = {
        {setup, NEXT_BUTTON_ID, INSTALL_BUTTON},
        {setup, CANCEL_BUTTON_ID, CANCEL_BUTTON},
    };
    for (const auto &row : rows) {
        wchar_t text[256] = L"";
        GetDlgItemTextW(row.parent, row.id, text, 256);
        EXPECT_STREQ(text, row.text) << "control " << row.id;
    }
    /* The directory page sits inside the outer window. */
    HWND page = FindWindowExW(setup, NULL, L"#32770", NULL);
    ASSERT_NE(page, (HWND)NULL);
    wchar_t browse[256] = L"";
    GetDlgItemTextW(page, BROWSE_BUTTON_ID, browse, 256);
    EXPECT_STREQ(browse, BROWSE_BUTTON);
    /* Cancel asks first, in the edition's language: No stays, Yes quits. */
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDNO ? "no" : "yes");
        ASSERT_TRUE(press_button(setup, CANCEL_BUTTON_ID));
        HWND question = wait_for_box_text(ABORT_QUESTION, WAIT_MS);
        ASSERT_NE(question, (HWND)NULL) << "quit without asking";
        EXPECT_EQ(message_box_buttons(question), (1u << IDYES) | (1u << IDNO));
        ASSERT_TRUE(press_button(question, answer));
        ASSERT_TRUE(wait_for_window_gone(question, WAIT_MS));
        if (answer == IDNO) {
            EXPECT_TRUE(IsWindowVisible(setup)) << "quit after No";
        }
    }
    EXPECT_TRUE(wait_for_job(&run, WAIT_MS, NULL));
    end_job(&run);
    EXPECT_FALSE(exists(default_install_folder())) << "cancelled, yet installed";
}

/* A double-clicked patch opens in the window, in the IPS file box in apply
 * mode; the next one reaches the same window. The name holds a space, so
 * the open command must quote it. */
TEST(installer, double_clicked_patches_open_in_one_window)
{
    silent_install();
    EXPECT_TRUE(program_windows().empty()) << "a silent install started the program";
    expect_ips_registered(default_install_folder(), true);
    const std::string folder = make_temp_folder();
    ASSERT_FALSE(folder.empty());
    const std::string first = path_in(folder, "my hack.ips");
    const std::string second = path_in(folder, "other fix.ips");
    ASSERT_TRUE(write_whole_file(first, from_hex("5041544348 454F46")));
    ASSERT_TRUE(write_whole_file(second, from_hex("5041544348 454F46")));

    show_user_classes_to_the_shell();
    open_through_the_shell(first);
    HWND window = wait_for_window(0, "#32770", "Tavrix", WAIT_MS);
    ASSERT_NE(window, (HWND)NULL) << "no window for the double-clicked patch";
    EXPECT_TRUE(wait_for_first_box(window, first, WAIT_MS)) << path_box_text(window, IDC_PATH1);
    EXPECT_EQ(path_box_text(window, IDC_PATH2), "");
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_OPERATION, CB_GETCURSEL, 0, 0), 0) << "not apply mode";

    open_through_the_shell(second);
    EXPECT_TRUE(wait_for_first_box(window, second, WAIT_MS)) << path_box_text(window, IDC_PATH1);
    EXPECT_EQ(program_windows(), std::vector<HWND>{window}) << "not the same one window";
    close_shell_started_window(window);
    remove_temp_folder(folder);
}

TEST(installer, uninstall_removes_the_ips_registration)
{
    install_and_uninstall_with_ips_default(NULL);
}

TEST(installer, another_programs_ips_default_stays_through_install_and_uninstall)
{
    install_and_uninstall_with_ips_default("Other.Patcher");
}

/* The finish page's option starts the program as the shortcut does (its
 * settings go to the application data); the components page offers the
 * association checked, and the install carries it out. */
TEST(installer, finish_page_runs_the_program)
{
    job_run run;
    ASSERT_TRUE(start_in_job(in_quotes(setup_program), &run));
    HWND setup = wait_for_caption(SETUP_CAPTION, WAIT_MS);
    ASSERT_NE(setup, (HWND)NULL);
    HWND page = FindWindowExW(setup, NULL, L"#32770", NULL);
    ASSERT_NE(page, (HWND)NULL);
    HWND tree = FindWindowExW(page, NULL, WC_TREEVIEWW, NULL);
    ASSERT_NE(tree, (HWND)NULL) << "no components page first";
    HTREEITEM program_item = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
    ASSERT_NE(program_item, (HTREEITEM)NULL);
    HTREEITEM option = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                               (LPARAM)program_item);
    ASSERT_NE(option, (HTREEITEM)NULL) << "no option besides the program";
    /* The components tree's check box image: 2 is checked. */
    const LRESULT checked_image = INDEXTOSTATEIMAGEMASK(2);
    EXPECT_EQ(SendMessageW(tree, TVM_GETITEMSTATE, (WPARAM)option, TVIS_STATEIMAGEMASK),
              checked_image);
    click_through_install(setup, true);

    HWND window = wait_for_window(0, "#32770", "Tavrix", WAIT_MS);
    ASSERT_NE(window, (HWND)NULL) << "the finish page started nothing";
    EXPECT_EQ(path_box_text(window, IDC_PATH1), "");
    close_window(window);
    DWORD exit_code = 1;
    EXPECT_TRUE(wait_for_job(&run, WAIT_MS, &exit_code));
    EXPECT_EQ(exit_code, 0u);
    end_job(&run);
    EXPECT_TRUE(exists(appdata_settings())) << "not started with /i";
    EXPECT_FALSE(exists(default_install_folder() + "\\tavrix.ini"));
    expect_ips_registered(default_install_folder(), true);
}

/* Clearing the option in an install over one that registered .ips turns
 * the association off; the program itself is installed as ever. */
TEST(installer, install_with_the_option_cleared_registers_nothing)
{
    silent_install();
    expect_ips_registered(default_install_folder(), true);
    job_run run;
    ASSERT_TRUE(start_in_job(in_quotes(setup_program), &run));
    HWND setup = wait_for_caption(SETUP_CAPTION, WAIT_MS);
    ASSERT_NE(setup, (HWND)NULL);
    HWND page = FindWindowExW(setup, NULL, L"#32770", NULL);
    HWND tree = page ? FindWindowExW(page, NULL, WC_TREEVIEWW, NULL) : NULL;
    ASSERT_NE(tree, (HWND)NULL) << "no components page first";
    HTREEITEM option = (HTREEITEM)SendMessageW(
        tree, TVM_GETNEXTITEM, TVGN_NEXT, SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    ASSERT_NE(option, (HTREEITEM)NULL);
    /* As the user does it: the option selected, then the space bar, which
     * reaches the page through the tree's message queue. */
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)option);
    PostMessageW(tree, WM_KEYDOWN, VK_SPACE, 0);
    PostMessageW(tree, WM_KEYUP, VK_SPACE, 0);
    /* The components tree's check box image: 1 is cleared. */
    const DWORD start = GetTickCount();
    while (SendMessageW(tree, TVM_GETITEMSTATE, (WPARAM)option, TVIS_STATEIMAGEMASK) !=
               (LRESULT)INDEXTOSTATEIMAGEMASK(1) &&
           GetTickCount() - start < WAIT_MS)
        Sleep(20);
    EXPECT_EQ(SendMessageW(tree, TVM_GETITEMSTATE, (WPARAM)option, TVIS_STATEIMAGEMASK),
              (LRESULT)INDEXTOSTATEIMAGEMASK(1));
    click_through_install(setup, false);
    DWORD exit_code = 1;
    EXPECT_TRUE(wait_for_job(&run, WAIT_MS, &exit_code));
    EXPECT_EQ(exit_code, 0u);
    end_job(&run);
    expect_installed(default_install_folder());
    EXPECT_FALSE(user_key_exists(class_key(PROGID)));
    EXPECT_FALSE(user_key_exists(class_key(".ips")));
}

/* Every page of the installer and of the uninstaller, also when its work
 * is done, is captioned with the edition's text alone, with no space after
 * it. */
TEST(installer, window_captions_end_without_a_space)
{
    job_run run;
    ASSERT_TRUE(start_in_job(in_quotes(setup_program), &run));
    HWND setup = wait_for_caption(SETUP_CAPTION, WAIT_MS);
    ASSERT_NE(setup, (HWND)NULL);
    std::wstring caption = settled_caption(setup, SETUP_CAPTION, 5000);
    EXPECT_TRUE(caption == SETUP_CAPTION) << "components page: " << shown(caption);
    HWND page = FindWindowExW(setup, NULL, L"#32770", NULL);
    ASSERT_TRUE(press_when_enabled(setup, NEXT_BUTTON_ID, WAIT_MS));
    DWORD start = GetTickCount();
    while (FindWindowExW(setup, NULL, L"#32770", NULL) == page && GetTickCount() - start < WAIT_MS)
        Sleep(20);
    caption = settled_caption(setup, SETUP_CAPTION, 5000);
    EXPECT_TRUE(caption == SETUP_CAPTION) << "directory page: " << shown(caption);
    ASSERT_TRUE(press_when_enabled(setup, NEXT_BUTTON_ID, WAIT_MS));
    /* The install has begun once its entry is written; the finish page
     * follows when it is done. */
    start = GetTickCount();
    while (!uninstall_entry_exists() && GetTickCount() - start < WAIT_MS)
        Sleep(50);
    ASSERT_TRUE(uninstall_entry_exists());
    HWND option = wait_for_child_text(setup, RUN_PROGRAM_OPTION, WAIT_MS);
    ASSERT_NE(option, (HWND)NULL) << "no finish page";
    caption = settled_caption(setup, SETUP_CAPTION, 5000);
    EXPECT_TRUE(caption == SETUP_CAPTION) << "finish page: " << shown(caption);
    SendMessageW(option, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_TRUE(press_until_gone(setup, NEXT_BUTTON_ID, WAIT_MS));
    EXPECT_TRUE(wait_for_job(&run, WAIT_MS, NULL));
    end_job(&run);

    ASSERT_TRUE(start_in_job(entry_text("UninstallString"), &run));
    HWND uninstaller = wait_for_caption(UNINSTALL_CAPTION, WAIT_MS);
    ASSERT_NE(uninstaller, (HWND)NULL);
    caption = settled_caption(uninstaller, UNINSTALL_CAPTION, 5000);
    EXPECT_TRUE(caption == UNINSTALL_CAPTION) << "confirmation page: " << shown(caption);
    ASSERT_TRUE(press_when_enabled(uninstaller, NEXT_BUTTON_ID, WAIT_MS));
    HWND question = wait_for_caption(REMOVER_CAPTION, WAIT_MS, true);
    ASSERT_NE(question, (HWND)NULL);
    ASSERT_TRUE(press_button(question, IDNO));
    ASSERT_TRUE(wait_for_enabled(uninstaller, NEXT_BUTTON_ID, WAIT_MS));
    caption = settled_caption(uninstaller, UNINSTALL_CAPTION, 5000);
    EXPECT_TRUE(caption == UNINSTALL_CAPTION) << "uninstalled: " << shown(caption);
    EXPECT_TRUE(press_until_gone(uninstaller, NEXT_BUTTON_ID, WAIT_MS));
    EXPECT_TRUE(wait_for_job(&run, WAIT_MS, NULL));
    end_job(&run);
}

} // namespace

int main(int argc, char **argv)
{
    char path[MAX_PATH + 1];
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4) {
        fprintf(stderr, "usage: installer_test SETUP_EXE TAVRIX_EXE REMOVER_EXE\n");
        return 2;
    }
    std::string *targets[] = {&setup_program, &built_program, &built_remover};
    for (int i = 0; i < 3; i++) {
        if (!windows_path_of(argv[i + 1], path, sizeof path))
            return 2;
        *targets[i] = path;
    }
    /* Wine starts a prefix's desktop process (explorer.exe, which lives as
     * long as the prefix's server) from the first program that needs it.
     * Were that the installer, or the menu builder that Wine starts for its
     * notice that file types changed, the desktop would join the
     * installer's job and the wait for the job would never end. So the
     * test starts it first, with a window of its own. */
    DestroyWindow(CreateWindowA("STATIC", "", 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL));
    return RUN_ALL_TESTS();
}
