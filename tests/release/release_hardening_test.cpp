/* The protections of what ships, read from the files' own headers: every
 * program (tavrix.exe, tavrix-uninstaller.exe and the installer, the
 * arguments) asks to be loaded at a random address and for non-executable
 * data; the two programs of this build carry the relocations that the
 * random address needs, and have the stack protection linked in and called
 * from their functions. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/window_driver/window_driver.h"

namespace {

/* The arguments in this order, as Windows paths. */
enum shipped_program { TAVRIX, REMOVER, SETUP, SHIPPED_PROGRAMS };
char shipped[SHIPPED_PROGRAMS][MAX_PATH + 1];
const char *const tavrix_program = shipped[TAVRIX];
const char *const remover_program = shipped[REMOVER];
const char *const setup_program = shipped[SETUP];

std::vector<unsigned char> file_bytes(const char *path)
{
    std::vector<unsigned char> bytes;
    FILE *file = fopen(path, "rb");
    int c = 0;

    if (file == NULL)
        return bytes;
    while ((c = fgetc(file)) != EOF)
        bytes.push_back((unsigned char)c);
    fclose(file);
    return bytes;
}

/* The headers of a 32-bit program, or null when the bytes are none. */
const IMAGE_NT_HEADERS32 *headers_of(const std::vector<unsigned char> &image)
{
    const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)image.data();
    const IMAGE_NT_HEADERS32 *headers = NULL;

    if (image.size() < sizeof *dos || dos->e_magic != IMAGE_DOS_SIGNATURE ||
        dos->e_lfanew <= 0 || (size_t)dos->e_lfanew + sizeof *headers > image.size())
        return NULL;
    headers = (const IMAGE_NT_HEADERS32 *)(image.data() + dos->e_lfanew);
    if (headers->Signature != IMAGE_NT_SIGNATURE ||
        headers->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return NULL;
    return headers;
}

/* A symbol of the program's own symbol table: its address relative to the
 * image base, or 0 when the table has no defined symbol of that name. */
DWORD symbol_address(const std::vector<unsigned char> &image, const char *name)
{
    const IMAGE_NT_HEADERS32 *headers = headers_of(image);
    const IMAGE_SECTION_HEADER *sections = NULL;
    size_t table = 0, count = 0, strings = 0;

    if (headers == NULL)
        return 0;
    sections = IMAGE_FIRST_SECTION(headers);
    table = headers->FileHeader.PointerToSymbolTable;
    count = headers->FileHeader.NumberOfSymbols;
    strings = table + count * IMAGE_SIZEOF_SYMBOL;
    if (table == 0 || strings + 4 > image.size())
        return 0;
    for (size_t i = 0; i < count; i++) {
        const IMAGE_SYMBOL *symbol = (const IMAGE_SYMBOL *)(image.data() + table +
                                                             i * IMAGE_SIZEOF_SYMBOL);
        std::string symbol_name;
        if (symbol->N.Name.Short != 0)
            symbol_name.assign((const char *)symbol->N.ShortName,
                               strnlen((const char *)symbol->N.ShortName, 8));
        else if (strings + symbol->N.Name.Long < image.size())
            symbol_name = (const char *)image.data() + strings + symbol->N.Name.Long;
        if (symbol_name == name && symbol->SectionNumber > 0 &&
            symbol->SectionNumber <= headers->FileHeader.NumberOfSections)
            return sections[symbol->SectionNumber - 1].VirtualAddress + symbol->Value;
        i += symbol->NumberOfAuxSymbols;
    }
    return 0;
}

/* How many direct calls (E8 and a 32-bit displacement) in the program's
 * code sections reach the address. */
int calls_to(const std::vector<unsigned char> &image, DWORD target)
{
    const IMAGE_NT_HEADERS32 *headers = headers_of(image);
    const IMAGE_SECTION_HEADER *section = NULL;
    int calls = 0;

    if (headers == NULL || target == 0)
        return 0;
    section = IMAGE_FIRST_SECTION(headers);
    for (int s = 0; s < headers->FileHeader.NumberOfSections; s++, section++) {
        if (!(section->Characteristics & IMAGE_SCN_CNT_CODE) ||
            (size_t)section->PointerToRawData + section->SizeOfRawData > image.size())
            continue;
        const unsigned char *code = image.data() + section->PointerToRawData;
        for (DWORD at = 0; at + 5 <= section->SizeOfRawData; at++) {
            LONG displacement = 0;
            if (code[at] != 0xE8)
                continue;
            memcpy(&displacement, code + at + 1, 4);
            if (section->VirtualAddress + at + 5 + displacement == target)
                calls++;
        }
    }
    return calls;
}

TEST(release_hardening, every_program_asks_for_a_random_address_and_data_not_executable)
{
    for (const char *program : {tavrix_program, remover_program, setup_program}) {
        SCOPED_TRACE(program);
        std::vector<unsigned char> image = file_bytes(program);
        const IMAGE_NT_HEADERS32 *headers = headers_of(image);
        ASSERT_NE((const IMAGE_NT_HEADERS32 *)NULL, headers) << "not a 32-bit program";
        WORD flags = headers->OptionalHeader.DllCharacteristics;
        EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) << "no dynamic base";
        EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) << "not NX compatible";
    }
}

/* Without its relocations a program stays at its preferred address,
 * whatever its flags ask. (The installer's stub comes with the installer
 * builder, without relocations, so only the programs built here count.) */
TEST(release_hardening, the_programs_carry_their_relocations)
{
    for (const char *program : {tavrix_program, remover_program}) {
        SCOPED_TRACE(program);
        std::vector<unsigned char> image = file_bytes(program);
        const IMAGE_NT_HEADERS32 *headers = headers_of(image);
        ASSERT_NE((const IMAGE_NT_HEADERS32 *)NULL, headers);
        EXPECT_FALSE(headers->FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
        EXPECT_GT(headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size,
                  0u);
    }
}

TEST(release_hardening, the_programs_check_their_stack_guard)
{
    for (const char *program : {tavrix_program, remover_program}) {
        SCOPED_TRACE(program);
        std::vector<unsigned char> image = file_bytes(program);
        ASSERT_NE((const IMAGE_NT_HEADERS32 *)NULL, headers_of(image));
        ASSERT_NE(0u, headers_of(image)->FileHeader.PointerToSymbolTable)
            << "no symbol table to find the stack protection by";
        EXPECT_NE(0u, symbol_address(image, "___stack_chk_guard")) << "no stack guard";
        DWORD failure = symbol_address(image, "___stack_chk_fail");
        ASSERT_NE(0u, failure) << "no stack check failure handler";
        EXPECT_GT(calls_to(image, failure), 0) << "no function checks its guard";
    }
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    int usable = argc == 1 + SHIPPED_PROGRAMS;
    for (int i = 0; usable && i < SHIPPED_PROGRAMS; i++)
        usable = windows_path_of(argv[1 + i], shipped[i], sizeof shipped[i]);
    if (!usable) {
        fprintf(stderr, "usage: release_hardening_test TAVRIX_EXE REMOVER_EXE SETUP_EXE\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
