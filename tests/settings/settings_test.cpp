/* The settings file under Wine: where it is looked for, what a save writes
 * and a load reads back, and that a path which cannot be worked out reads
 * defaults and writes nothing anywhere. Started with --deep-child, the
 * program instead loads and saves once from wherever it was copied to. */
#include "settings/settings_location.h"
#include "settings/settings_store.h"
#include "tests/window_driver/window_driver.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

static std::string read_file(const std::string &path)
{
    std::string contents;
    FILE *file = fopen(path.c_str(), "rb");
    char chunk[4096];
    size_t got = 0;

    if (!file)
        return contents;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        contents.append(chunk, got);
    fclose(file);
    return contents;
}

static void write_file(const std::string &path, const std::string &contents)
{
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, (FILE *)NULL) << path;
    fwrite(contents.data(), 1, contents.size(), file);
    fclose(file);
}

static bool exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

/* This program's own folder, with its trailing backslash. */
static std::string program_folder()
{
    char module_path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(NULL, module_path, MAX_PATH);
    std::string path(module_path, length);
    return path.substr(0, path.rfind('\\') + 1);
}

static std::string appdata_folder()
{
    char folder[MAX_PATH + 1] = "";
    EXPECT_TRUE(SUCCEEDED(SHGetFolderPathA(NULL, CSIDL_APPDATA, NULL, 0, folder)));
    std::string path(folder);
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    return path;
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

static void clear_values(const char *junk, int option)
{
    for (int box = 0; box < 2; box++)
        for (int mode = 0; mode < 2; mode++)
            lstrcpynA(initial_folders[box][mode], junk, PATH_BUFFER_SIZE);
    always_on_top = option;
}

/* Lines of a settings file: each of these must appear, in this order. */
static void expect_lines_in_order(const std::string &contents,
                                  std::initializer_list<const char *> lines)
{
    size_t from = 0;
    for (const char *line : lines) {
        std::string wanted = std::string(line) + "\r\n";
        size_t at = contents.find(wanted, from);
        /* A line, not the tail of a longer one. */
        while (at != std::string::npos && at > 0 && contents[at - 1] != '\n')
            at = contents.find(wanted, at + 1);
        EXPECT_NE(at, std::string::npos) << "line \"" << line << "\" (in order) in:\n"
                                         << contents;
        if (at != std::string::npos)
            from = at + wanted.size();
    }
}

/* The file next to the program, removed before and after each test. */
class settings_next_to_program : public testing::Test {
protected:
    std::string file;
    void SetUp() override
    {
        application_data_flag = 0;
        file = program_folder() + "tavrix.ini";
        DeleteFileA(file.c_str());
    }
    void TearDown() override
    {
        DeleteFileA(file.c_str());
        application_data_flag = 0;
    }
};

/* A folder with a character beyond ASCII, in the test's code page: 表 in
 * code page 932 (its trail byte is 0x5C), in UTF-8 for the English build. */
#ifdef TAVRIX_EDITION_JA
#define NON_ASCII_FOLDER "D:\\\x95\x5c"
#else
#define NON_ASCII_FOLDER "D:\\\xe8\xa1\xa8"
#endif

TEST_F(settings_next_to_program, save_writes_all_five_keys_and_load_reads_them_back)
{
    clear_values("", 1);
    lstrcpyA(initial_folders[0][0], "C:\\data\\patches");
    lstrcpyA(initial_folders[1][1], NON_ASCII_FOLDER);
    save_settings();
    expect_lines_in_order(read_file(file),
                          {"[INITDIR]", "P1M0=C:\\data\\patches", "P2M0=", "P1M1=",
                           "P2M1=" NON_ASCII_FOLDER, "[OPTION]", "ALWAYSONTOP=1"});

    clear_values("junk", 7);
    load_settings();
    EXPECT_STREQ(initial_folders[0][0], "C:\\data\\patches");
    EXPECT_STREQ(initial_folders[1][0], "");
    EXPECT_STREQ(initial_folders[0][1], "");
    EXPECT_STREQ(initial_folders[1][1], NON_ASCII_FOLDER);
    EXPECT_EQ(always_on_top, 1);
}

TEST_F(settings_next_to_program, all_slots_empty_still_writes_every_key)
{
    clear_values("", 0);
    save_settings();
    expect_lines_in_order(read_file(file), {"[INITDIR]", "P1M0=", "P2M0=", "P1M1=", "P2M1=",
                                            "[OPTION]", "ALWAYSONTOP=0"});
}

TEST_F(settings_next_to_program, without_a_file_every_value_is_its_default)
{
    clear_values("junk", 9);
    load_settings();
    for (int box = 0; box < 2; box++)
        for (int mode = 0; mode < 2; mode++)
            EXPECT_STREQ(initial_folders[box][mode], "") << "box " << box + 1 << " mode " << mode;
    EXPECT_EQ(always_on_top, 0);
    EXPECT_FALSE(exists(file)) << "a load creates no file";
}

TEST_F(settings_next_to_program, odd_values_are_kept_and_long_folders_cut_to_259)
{
    std::string folder_300 = "C:\\" + std::string(297, 'f');
    write_file(file, "[INITDIR]\r\nP2M1=" + folder_300 + "\r\nP1M0=C:\\x\r\n[OPTION]\r\n"
                         "ALWAYSONTOP=2\r\n[OTHER]\r\nKEEP=me\r\n");
    clear_values("junk", 0);
    load_settings();
    EXPECT_EQ(always_on_top, 2);
    EXPECT_EQ(std::string(initial_folders[1][1]), folder_300.substr(0, 259));
    EXPECT_STREQ(initial_folders[0][0], "C:\\x");
    EXPECT_STREQ(initial_folders[1][0], "");

    save_settings();
    std::string contents = read_file(file);
    expect_lines_in_order(contents, {"ALWAYSONTOP=2"});
    EXPECT_NE(contents.find("P2M1=" + folder_300.substr(0, 259) + "\r\n"), std::string::npos);
    expect_lines_in_order(contents, {"[OTHER]", "KEEP=me"});
}

/* Folders named in the code page of the edition (this test carries the
 * edition's code page: UTF-8 in the English build, 932 in the Japanese
 * one) come back byte for byte; a stored folder longer than a slot is cut
 * to the whole characters that fit in 259 bytes, never inside one. */
TEST_F(settings_next_to_program, folders_in_the_code_page_come_back_whole)
{
#ifdef TAVRIX_EDITION_JA
    ASSERT_EQ(GetACP(), 932u);
    const std::string kanji = "\x95\x5c";          /* 表, trail byte 0x5C */
    const std::string kana = "\x83\x68\x83\x89";   /* ドラ */
    std::string slot_full = "C:\\";                /* 259 bytes */
    for (int i = 0; i < 128; i++)
        slot_full += kanji;
    std::string too_long = "C:\\x";                /* a cut at 259 bytes splits a kanji */
    while (too_long.size() < 300)
        too_long += kanji;
    const std::string cut = too_long.substr(0, 258);
    const std::vector<std::string> folders = {"C:\\" + kana + "\\" + kanji, slot_full,
                                              "D:\\" + kanji + kanji};
#else
    ASSERT_EQ(GetACP(), (UINT)CP_UTF8);
    std::string slot_full = "C:\\x";               /* 259 bytes, ending in an emoji */
    for (int i = 0; i < 125; i++)
        slot_full += "Ж";
    slot_full += "x🐉";
    std::string too_long = "C:\\";                 /* ドラゴン... of 3 bytes each */
    while (too_long.size() < 300)
        too_long += "ド";
    const std::string cut = too_long.substr(0, 258); /* 85 whole characters */
    const std::vector<std::string> folders = {"C:\\Игры\\Ελληνικά", slot_full,
                                              "D:\\ドラゴン 드래곤 🐲", "E:\\Pokémon"};
#endif
    ASSERT_EQ(slot_full.size(), 259u);
    clear_values("", 0);
    for (size_t i = 0; i < 4; i++)
        lstrcpyA(initial_folders[i / 2][i % 2], folders[i % folders.size()].c_str());
    save_settings();
    const std::string contents = read_file(file);
    EXPECT_NE(contents.find("P1M0=" + folders[0] + "\r\n"), std::string::npos) << contents;
    EXPECT_NE(contents.find("P1M1=" + folders[1] + "\r\n"), std::string::npos) << contents;

    clear_values("junk", 0);
    load_settings();
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(std::string(initial_folders[i / 2][i % 2]), folders[i % folders.size()]) << i;

    write_file(file, "[INITDIR]\r\nP1M1=" + too_long + "\r\n");
    load_settings();
    EXPECT_EQ(std::string(initial_folders[0][1]), cut);
}

/* A settings file of an earlier version, written in code page 1252 with
 * plain ASCII folders, reads the same in either code page. */
TEST_F(settings_next_to_program, an_earlier_ascii_settings_file_reads_the_same)
{
    write_file(file, "[INITDIR]\r\nP1M0=C:\\Games\\SNES\r\nP2M0=\r\nP1M1=D:\\roms (old)\r\n"
                     "P2M1=C:\\\r\n[OPTION]\r\nALWAYSONTOP=1\r\n");
    clear_values("junk", 0);
    load_settings();
    EXPECT_STREQ(initial_folders[0][0], "C:\\Games\\SNES");
    EXPECT_STREQ(initial_folders[1][0], "");
    EXPECT_STREQ(initial_folders[0][1], "D:\\roms (old)");
    EXPECT_STREQ(initial_folders[1][1], "C:\\");
    EXPECT_EQ(always_on_top, 1);
}

TEST_F(settings_next_to_program, accessors_read_defaults_cut_strings_and_replace_values)
{
    char text[8];

    EXPECT_EQ(read_setting_int("OPTION", "MISSING", 7), 7);
    read_setting_string("INITDIR", "MISSING", "dflt", text, sizeof text);
    EXPECT_STREQ(text, "dflt");

    write_setting_string("INITDIR", "P1M0", "first");
    write_setting_string("INITDIR", "P1M0", "C:\\longer");
    write_setting_int("OPTION", "ALWAYSONTOP", 12345);
    read_setting_string("INITDIR", "P1M0", "", text, sizeof text);
    EXPECT_STREQ(text, "C:\\long") << "cut to the buffer size - 1";
    EXPECT_EQ(read_setting_int("OPTION", "ALWAYSONTOP", 0), 12345);
    EXPECT_EQ(read_file(file).find("first"), std::string::npos) << "the value was replaced";
}

/* With /i the file is in "korvane" under the user's application-data
 * folder, which the first access creates, even a read. */
TEST(settings_in_application_data, the_folder_is_made_at_the_first_read_and_the_file_at_save)
{
    std::string folder = appdata_folder() + "korvane";
    std::string file = folder + "\\tavrix.ini";
    std::string beside_program = program_folder() + "tavrix.ini";
    char path[SETTINGS_PATH_SIZE];

    RemoveDirectoryA(folder.c_str());
    ASSERT_FALSE(exists(folder)) << folder << " is in use by something else";
    DeleteFileA(beside_program.c_str());

    application_data_flag = 1;
    EXPECT_EQ(get_appdata_path(path, sizeof path, "korvane", "tavrix.ini", 0),
              (int)file.size());
    EXPECT_EQ(std::string(path), file);
    EXPECT_FALSE(exists(folder)) << "creation off creates nothing";

    EXPECT_EQ(read_setting_int("OPTION", "ALWAYSONTOP", 5), 5);
    EXPECT_TRUE(exists(folder)) << "created at the first read";
    EXPECT_FALSE(exists(file)) << "a read creates no file";

    clear_values("", 1);
    lstrcpyA(initial_folders[1][0], "C:\\games");
    save_settings();
    expect_lines_in_order(read_file(file), {"[INITDIR]", "P1M0=", "P2M0=C:\\games", "P1M1=",
                                            "P2M1=", "[OPTION]", "ALWAYSONTOP=1"});
    EXPECT_FALSE(exists(beside_program)) << "nothing next to the program";
    clear_values("junk", 0);
    load_settings();
    EXPECT_STREQ(initial_folders[1][0], "C:\\games");
    EXPECT_EQ(always_on_top, 1);

    application_data_flag = 0;
    DeleteFileA(file.c_str());
    RemoveDirectoryA(folder.c_str());
}

TEST(settings_location, platform_versions_below_5_keep_the_file_next_to_the_program)
{
    static const struct {
        DWORD version;
        int program_folder;
    } rows[] = {
        {0xC0000A04, 1}, /* 98: 4.10 */
        {0x05650004, 1}, /* NT 4.0 */
        {0x00000003, 1},
        {0x08930005, 0}, /* 2000: 5.0 */
        {0x0A280105, 0}, /* XP: 5.1 */
        {0x1DB10106, 0}, /* 7: 6.1 */
        {0x4A61000A, 0}, /* 10.0 */
    };
    for (const auto &row : rows)
        EXPECT_EQ(uses_program_folder(row.version), row.program_folder)
            << "version 0x" << std::hex << row.version;

    std::string folder = appdata_folder() + "korvane";
    char path[SETTINGS_PATH_SIZE];
    RemoveDirectoryA(folder.c_str());
    ASSERT_FALSE(exists(folder)) << folder << " is in use by something else";
    EXPECT_NE(appdata_path_for_version(0x05650004, path, sizeof path, "korvane", "tavrix.ini", 1),
              0);
    EXPECT_EQ(std::string(path), program_folder() + "tavrix.ini");
    EXPECT_FALSE(exists(folder)) << "neither the folder name nor creation is used below 5";
    EXPECT_EQ(appdata_path_for_version(0x0A280105, path, sizeof path, "korvane", "tavrix.ini", 0),
              (int)(folder.size() + 11));
    EXPECT_EQ(std::string(path), folder + "\\tavrix.ini");
}

TEST(settings_location, program_folder_rule)
{
    const std::string folder_248 = "C:\\" + std::string(244, 'p') + "\\";
    const std::string folder_249 = "C:\\" + std::string(245, 'p') + "\\";
    static const char TABLE_932[] = "\x95\x5c"; /* one character whose trail byte is 0x5C */
    const struct {
        std::string module;
        int length;
        const char *file_name;
        int result;
        std::string expected; /* the buffer afterwards */
        bool needs_932;
    } rows[] = {
        {"C:\\Program Files\\Tavrix\\tavrix.exe", 260, "tavrix.ini", 1,
         "C:\\Program Files\\Tavrix\\tavrix.ini", false},
        {"C:\\Program Files\\Tavrix\\tavrix.exe", 260, NULL, 1, "C:\\Program Files\\Tavrix\\",
         false},
        /* The whole path may have at most length - 2 characters. */
        {folder_248 + "t.exe", 260, "tavrix.ini", 1, folder_248 + "tavrix.ini", false},
        /* The folder fits, the name does not: the folder stays in the buffer. */
        {folder_249 + "t.exe", 260, "tavrix.ini", 0, folder_249, false},
        /* Folder part + 2 may not exceed the length: the buffer is untouched. */
        {"C:\\ab\\x.exe", 8, NULL, 1, "C:\\ab\\", false},
        {"C:\\ab\\x.exe", 7, NULL, 0, "unchanged", false},
        {"C:\\ab\\x.exe", 7, "i", 0, "unchanged", false},
        /* No folder at all would be a relative path. */
        {"tavrix.exe", 260, "tavrix.ini", 0, "unchanged", false},
        {std::string("C:\\d\\") + TABLE_932 + ".exe", 260, "tavrix.ini", 1,
         "C:\\d\\tavrix.ini", true},
        {std::string("C:\\") + TABLE_932 + "\\t.exe", 260, "tavrix.ini", 1,
         std::string("C:\\") + TABLE_932 + "\\tavrix.ini", true},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const auto &row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << row.module);
        if (row.needs_932 && GetACP() != 932)
            continue;
        char path[SETTINGS_PATH_SIZE];
        lstrcpyA(path, "unchanged");
        EXPECT_EQ(program_folder_path_of(row.module.c_str(), path, row.length, row.file_name),
                  row.result);
        EXPECT_EQ(std::string(path), row.expected);
    }
    if (GetACP() != 932)
        printf("code page %u: the double-byte rows run in the code page 932 build\n", GetACP());
}

TEST(settings_location, application_data_paths_are_whole_or_none)
{
    static const char TABLE_932[] = "\x95\x5c";
    const std::string roaming = "C:\\Users\\u\\AppData\\Roaming";
    /* With "\korvane\tavrix.ini" (19 characters) this makes 259. */
    const std::string fits = "C:\\" + std::string(259 - 19 - 3, 'a');
    std::string zhe_fits = "C:\\x"; /* as long as fits, in bytes */
    while (zhe_fits.size() < fits.size())
        zhe_fits += "Ж";
    const struct {
        std::string appdata;
        int length;
        const char *file_name;
        std::string expected; /* empty: no path */
        unsigned code_page; /* 0: any */
    } rows[] = {
        {roaming, 260, "tavrix.ini", roaming + "\\korvane\\tavrix.ini", 0},
        {roaming, 260, NULL, roaming + "\\korvane", 0},
        {"C:\\", 260, "tavrix.ini", "C:\\korvane\\tavrix.ini", 0},
        {fits, 260, "tavrix.ini", fits + "\\korvane\\tavrix.ini", 0},
        /* One character more than the buffer holds: no path, not a cut one. */
        {fits + "a", 260, "tavrix.ini", "", 0},
        {roaming, (int)(roaming.size() + 19), "tavrix.ini", "", 0},
        {std::string(259, 'b'), 260, NULL, "", 0},
        {"", 260, "tavrix.ini", "", 0},
        /* Ends in a double-byte character, not in a backslash. */
        {std::string("C:\\") + TABLE_932, 260, "tavrix.ini",
         std::string("C:\\") + TABLE_932 + "\\korvane\\tavrix.ini", 932},
        /* A user name in Cyrillic; limits count bytes (Ж is two). */
        {"C:\\Users\\Пётр\\AppData\\Roaming", 260, "tavrix.ini",
         "C:\\Users\\Пётр\\AppData\\Roaming\\korvane\\tavrix.ini", CP_UTF8},
        {zhe_fits, 260, "tavrix.ini", zhe_fits + "\\korvane\\tavrix.ini", CP_UTF8},
        {"C:\\x" + zhe_fits.substr(3), 260, "tavrix.ini", "", CP_UTF8},
    };
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
        const auto &row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << ": " << row.appdata);
        if (row.code_page != 0 && GetACP() != row.code_page)
            continue;
        char path[SETTINGS_PATH_SIZE];
        lstrcpyA(path, "unchanged");
        EXPECT_EQ(compose_appdata_path(row.appdata.c_str(), path, row.length, "korvane",
                                       row.file_name, 0),
                  (int)row.expected.size());
        EXPECT_EQ(std::string(path), row.expected);
    }
}

TEST(settings_location, folder_creation_uses_what_exists_and_creates_nothing_for_no_path)
{
    std::string base = fresh_temp_name("tavrix-create-");
    char path[SETTINGS_PATH_SIZE];
    ASSERT_TRUE(CreateDirectoryA(base.c_str(), NULL));

    /* Created when missing. */
    EXPECT_NE(compose_appdata_path(base.c_str(), path, sizeof path, "korvane", "tavrix.ini", 1),
              0);
    EXPECT_EQ(std::string(path), base + "\\korvane\\tavrix.ini");
    DWORD attributes = GetFileAttributesA((base + "\\korvane").c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));

    /* An entry of that name is used as it is, even a file. */
    write_file(base + "\\plainfile", "x");
    EXPECT_NE(compose_appdata_path(base.c_str(), path, sizeof path, "plainfile", NULL, 1), 0);
    EXPECT_EQ(read_file(base + "\\plainfile"), "x");

    /* A folder that cannot be created gives no path. */
    EXPECT_EQ(compose_appdata_path((base + "\\missing\\deeper").c_str(), path, sizeof path,
                                   "korvane", "tavrix.ini", 1),
              0);
    EXPECT_FALSE(exists(base + "\\missing"));

    /* A path that does not fit creates nothing. */
    EXPECT_EQ(compose_appdata_path(base.c_str(), path, (int)(base.size() + 10), "other",
                                   "tavrix.ini", 1),
              0);
    EXPECT_FALSE(exists(base + "\\other"));

    DeleteFileA((base + "\\plainfile").c_str());
    RemoveDirectoryA((base + "\\korvane").c_str());
    RemoveDirectoryA((base + "\\other").c_str());
    RemoveDirectoryA(base.c_str());
}

/* ---- The program's own folder, for real: this program copied deep ----- */

static char test_program[MAX_PATH + 1];

/* Makes a chain of folders below base so that the last one, with its
 * trailing backslash, is exactly length characters; the folders made are
 * appended to made (deepest last). */
static std::string make_deep_folder(const std::string &base, size_t length,
                                    std::vector<std::string> *made)
{
    std::string folder = base;
    while (length - folder.size() > 60) {
        folder += std::string(50, 'd');
        CreateDirectoryA(folder.c_str(), NULL);
        made->push_back(folder);
        folder += "\\";
    }
    folder += std::string(length - folder.size() - 1, 'e');
    CreateDirectoryA(folder.c_str(), NULL);
    made->push_back(folder);
    return folder + "\\";
}

/* The child loads, then saves "written" and 4; its exit code is the option
 * it loaded. */
static int run_deep_child()
{
    load_settings();
    int loaded = always_on_top;
    clear_values("written", 4);
    save_settings();
    return loaded;
}

TEST(settings_program_folder, a_folder_too_deep_reads_defaults_and_writes_nothing_anywhere)
{
    char windows_folder[MAX_PATH + 1];
    GetWindowsDirectoryA(windows_folder, sizeof windows_folder);
    const std::string in_windows = std::string(windows_folder) + "\\tavrix.ini";
    const std::string base = fresh_temp_name("tavrix-deep-") + "\\";
    ASSERT_FALSE(exists(in_windows));
    ASSERT_TRUE(CreateDirectoryA(base.c_str(), NULL));
    /* The working folder has a settings file of its own that must not be
     * taken for the program's. */
    write_file(base + "tavrix.ini", "[OPTION]\r\nALWAYSONTOP=5\r\n");

    /* Folder 248 characters: the settings path has 258 and fits; 249: the
     * path would reach 259 and is no path. */
    static const struct {
        size_t folder_length;
        bool fits;
    } rows[] = {{248, true}, {249, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << "folder of " << row.folder_length << " characters");
        std::vector<std::string> made;
        std::string folder = make_deep_folder(base, row.folder_length, &made);
        ASSERT_EQ(folder.size(), row.folder_length);
        std::string program = folder + "s.exe";
        std::string settings = folder + "tavrix.ini";
        ASSERT_TRUE(CopyFileA(test_program, program.c_str(), FALSE)) << program;
        if (row.fits)
            write_file(settings, "[OPTION]\r\nALWAYSONTOP=3\r\n");

        started_program child;
        DWORD exit_code = 99;
        ASSERT_EQ(start_program(program.c_str(), "--deep-child", base.c_str(), &child), 1);
        EXPECT_EQ(wait_for_exit(&child, 60000, &exit_code), 1);
        close_program(&child);

        if (row.fits) {
            EXPECT_EQ(exit_code, 3u) << "read from next to the program";
            std::string contents = read_file(settings);
            expect_lines_in_order(contents, {"[INITDIR]", "P1M0=written", "P2M1=written"});
            expect_lines_in_order(contents, {"[OPTION]", "ALWAYSONTOP=4"});
        } else {
            EXPECT_EQ(exit_code, 0u) << "no path: the default";
            EXPECT_FALSE(exists(settings));
        }
        EXPECT_EQ(read_file(base + "tavrix.ini"), "[OPTION]\r\nALWAYSONTOP=5\r\n");
        EXPECT_FALSE(exists(in_windows)) << "nothing written into the Windows folder";

        DeleteFileA(settings.c_str());
        DeleteFileA(program.c_str());
        for (size_t i = made.size(); i-- > 0;)
            RemoveDirectoryA(made[i].c_str());
    }
    DeleteFileA((base + "tavrix.ini").c_str());
    RemoveDirectoryA(base.c_str());
}

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--deep-child") == 0)
        return run_deep_child();
    testing::InitGoogleTest(&argc, argv);
    GetModuleFileNameA(NULL, test_program, MAX_PATH);
    return RUN_ALL_TESTS();
}
