/* The resources of what ships, under Wine: the version resource of
 * tavrix.exe (first argument) as the file's properties read it, with the
 * platform's version query; none in tavrix-uninstaller.exe (second
 * argument); and the installer (third argument) asking to run as the user
 * who starts it, with no elevation. */
#include <windows.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/window_driver/window_driver.h"

namespace {

#ifdef TAVRIX_EDITION_JA
const WORD EDITION_LANGUAGE = 0x411;
const char *const DESCRIPTION_UTF8 = u8"Tavrix IPSﾊﾟｯﾁﾂｰﾙ";
#else
const WORD EDITION_LANGUAGE = 0x409;
const char *const DESCRIPTION_UTF8 = "Tavrix IPS patch tool";
#endif
/* Unicode strings: the code page of every string table. */
const WORD UNICODE_CODE_PAGE = 1200;

// The tests read these three paths as globals, so main must fill them before RUN_ALL_TESTS.
char tavrix_program[MAX_PATH + 1];
char remover_program[MAX_PATH + 1];
char setup_program[MAX_PATH + 1];

/* A UTF-8 text in the ANSI code page, as VerQueryValueA hands it out. */
std::string in_ansi_code_page(const char *utf8)
{
    // The text goes through UTF-16 because Windows converts only between that and a code page. The
    // length -1 makes both calls convert the terminator too, so ansi can be returned as a C
    // string. Text too long for either buffer makes its call return 0 and gives an empty string,
    // which the caller has to check.
    wchar_t wide[256];
    char ansi[512];
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 256);
    if (length == 0 || WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, NULL, NULL) == 0)
        return std::string();
    return ansi;
}

// An empty block stands for both no version resource and a failed read. VerQueryValueA hands out
// pointers into this block, so the caller must keep it alive and unchanged while using them.
std::vector<char> version_block(const char *program)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(program, &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoA(program, 0, size, block.data()))
        block.clear();
    return block;
}

TEST(version_resource, fixed_part_carries_the_about_box_numbers)
{
    std::vector<char> block = version_block(tavrix_program);
    ASSERT_FALSE(block.empty()) << "no version resource in " << tavrix_program;
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", (void **)&fixed, &length));
    ASSERT_GE(length, sizeof *fixed);
    // The signature that marks a VS_FIXEDFILEINFO; the fields below mean nothing without it.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    /* Major and minor in the high word, the rest zero. */
    EXPECT_EQ(fixed->dwFileVersionMS,
              (DWORD)MAKELONG(TAVRIX_VERSION_MINOR, TAVRIX_VERSION_MAJOR));
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_APP);
    // The mask says which flag bits are valid, so bits outside it are ignored.
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug or pre-release flag";
}

TEST(version_resource, one_translation_in_the_edition_language)
{
    std::vector<char> block = version_block(tavrix_program);
    ASSERT_FALSE(block.empty());
    WORD *translation = NULL;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", (void **)&translation,
                               &length));
    // The length is in bytes: one language WORD and one code page WORD make 4, and a second
    // translation would make it 8.
    ASSERT_EQ(length, 4u) << "exactly one language and code page";
    EXPECT_EQ(translation[0], EDITION_LANGUAGE);
    EXPECT_EQ(translation[1], UNICODE_CODE_PAGE);
}

TEST(version_resource, every_string_reads_back_in_the_edition_table)
{
#ifdef TAVRIX_EDITION_JA
    // Characters missing from the ANSI code page would be replaced without an error, so another
    // code page could make the comparison below meaningless.
    ASSERT_EQ(GetACP(), 932u) << "the Japanese description is compared in code page 932";
#endif
    std::vector<char> block = version_block(tavrix_program);
    ASSERT_FALSE(block.empty());
    const std::string description = in_ansi_code_page(DESCRIPTION_UTF8);
    ASSERT_FALSE(description.empty());
    const struct {
        const char *name;
        std::string value;
    } rows[] = {
        {"ProductName", "Tavrix"},
        {"CompanyName", "Korvane"},
        {"FileDescription", description},
        {"FileVersion", TAVRIX_VERSION_FULL},
        {"ProductVersion", TAVRIX_VERSION_FULL},
        {"LegalCopyright", "Copyright (C) Korvane"},
        {"OriginalFilename", "tavrix.exe"},
        {"InternalName", "tavrix"},
    };
    char table[16];
    // The table's name is the translation pair as eight hex digits: 0x409 and 1200 (0x4B0) give
    // "040904B0".
    wsprintfA(table, "%04X%04X", EDITION_LANGUAGE, UNICODE_CODE_PAGE);
    for (const auto &row : rows) {
        std::string query = std::string("\\StringFileInfo\\") + table + "\\" + row.name;
        char *value = NULL;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(), (void **)&value, &length))
            << query;
        EXPECT_EQ(std::string(value), row.value) << query;
    }
}

TEST(version_resource, settings_remover_carries_none)
{
    DWORD ignored = 0;
    // A size of 0 would also come back for a file that is not there, so its existence is settled
    // first.
    ASSERT_NE(GetFileAttributesA(remover_program), INVALID_FILE_ATTRIBUTES) << remover_program;
    EXPECT_EQ(GetFileVersionInfoSizeA(remover_program, &ignored), 0u);
}

/* Windows starts a program without elevation when its manifest asks for
 * the level asInvoker (Wine does not elevate at all, so the manifest is
 * what shows it). */
TEST(installer_manifest, asks_to_run_as_the_invoking_user)
{
    // Loaded as data, the installer is only mapped for its resources; none of its code runs.
    HMODULE setup = LoadLibraryExA(setup_program, NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(setup, (HMODULE)NULL) << setup_program;
    // The manifest that governs how a program starts has the resource ID 1.
    HRSRC found = FindResourceA(setup, MAKEINTRESOURCEA(1), (LPCSTR)RT_MANIFEST);
    ASSERT_NE(found, (HRSRC)NULL) << "no manifest";
    HGLOBAL loaded = LoadResource(setup, found);
    const char *text = (const char *)LockResource(loaded);
    ASSERT_NE(text, (const char *)NULL);
    // Resource data has no promised terminator, so its size bounds the copy. The copy must come
    // before FreeLibrary, which unmaps the memory text points to.
    std::string manifest(text, SizeofResource(setup, found));
    FreeLibrary(setup);
    // A plain text search, so a manifest with other spacing or single quotes would fail even if it
    // meant the same.
    EXPECT_NE(manifest.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos)
        << manifest;
    EXPECT_EQ(manifest.find("requireAdministrator"), std::string::npos);
    EXPECT_EQ(manifest.find("highestAvailable"), std::string::npos);
}

TEST(installer_version, names_the_product_and_its_version)
{
    std::vector<char> block = version_block(setup_program);
    ASSERT_FALSE(block.empty()) << "no version resource in " << setup_program;
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", (void **)&fixed, &length));
    EXPECT_EQ(fixed->dwProductVersionMS,
              (DWORD)MAKELONG(TAVRIX_VERSION_MINOR, TAVRIX_VERSION_MAJOR));
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    WORD *translation = NULL;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", (void **)&translation,
                               &length));
    // Further translations are allowed here, unlike in tavrix.exe; only the first pair is used.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], EDITION_LANGUAGE);
    char table[64];
    // The code page comes from the installer's own translation and is not checked against
    // UNICODE_CODE_PAGE. The path takes 36 characters and a terminator, within the 64 of table.
    wsprintfA(table, "\\StringFileInfo\\%04X%04X\\ProductName", translation[0], translation[1]);
    char *value = NULL;
    ASSERT_TRUE(VerQueryValueA(block.data(), table, (void **)&value, &length)) << table;
    EXPECT_STREQ(value, "Tavrix");
}

} // namespace

int main(int argc, char **argv)
{
    // This strips the Google Test options from argv, so the count below sees only the program name
    // and the three paths.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 4 || !windows_path_of(argv[1], tavrix_program, sizeof tavrix_program) ||
        !windows_path_of(argv[2], remover_program, sizeof remover_program) ||
        !windows_path_of(argv[3], setup_program, sizeof setup_program)) {
        fprintf(stderr, "usage: release_resources_test TAVRIX_EXE REMOVER_EXE SETUP_EXE\n");
        // Status 2 keeps wrong arguments apart from failed tests, for which RUN_ALL_TESTS returns
        // 1.
        return 2;
    }
    return RUN_ALL_TESTS();
}
