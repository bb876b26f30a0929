/* The settings values and the file that keeps them between interactive
 * runs. The file's place is worked out afresh for every access; when it
 * cannot be, reads give their defaults and writes write nothing. */
#include "settings/settings_store.h"

#include "platform/platform.h"
#include "settings/settings_location.h"

#include <string.h>

/* Values are read at this size and then cut by this code: large enough for
 * any value a path buffer can hold, in any code page, and for a longer one
 * to show as longer. The private-profile service's own cut at the caller's
 * size may end inside a character of several bytes. */
#define SETTINGS_READ_SIZE (4 * SETTINGS_PATH_SIZE)

char initial_folders[2][2][PATH_BUFFER_SIZE];
int always_on_top = 0;

/* The settings file's path for the application-data flag as it is now;
 * with the flag, the maker's folder is created if it is missing. */
static int settings_file_path(char *path)
{
    if (application_data_flag)
        return get_appdata_path(path, SETTINGS_PATH_SIZE, SETTINGS_FOLDER_NAME,
                                SETTINGS_FILE_NAME, 1)
               != 0;
    return get_program_folder_path(path, SETTINGS_PATH_SIZE, SETTINGS_FILE_NAME);
}

int read_setting_int(const char *section, const char *key, int default_value)
{
    char path[SETTINGS_PATH_SIZE];

    if (!settings_file_path(path))
        return default_value;
    return (int)GetPrivateProfileIntA(section, key, default_value, path);
}

/* The character after position: the platform's step, which takes a
 * double-byte character whole, and in UTF-8, where that step is one byte,
 * on over the continuation bytes (10xxxxxx) of a character of several. */
static const char *next_character(const char *position)
{
    const char *next = platform_char_next(position);

    if (GetACP() == CP_UTF8)
        while (((unsigned char)*next & 0xC0) == 0x80)
            next++;
    return next;
}

/* As many whole characters of text as fit in buffer_size - 1 bytes. */
static void copy_whole_characters(char *buffer, int buffer_size, const char *text)
{
    const char *end = text;
    const char *next = NULL;

    while (*end != '\0') {
        next = next_character(end);
        if (next - text > buffer_size - 1)
            break;
        end = next;
    }
    memcpy(buffer, text, (size_t)(end - text));
    buffer[end - text] = '\0';
}

void read_setting_string(const char *section, const char *key, const char *default_text,
                         char *buffer, int buffer_size)
{
    char path[SETTINGS_PATH_SIZE];
    char value[SETTINGS_READ_SIZE];

    if (buffer_size <= 0)
        return;
    value[0] = '\0';
    if (settings_file_path(path))
        GetPrivateProfileStringA(section, key, default_text, value, sizeof value, path);
    else
        lstrcpynA(value, default_text, sizeof value);
    value[sizeof value - 1] = '\0';
    copy_whole_characters(buffer, buffer_size, value);
}

void write_setting_string(const char *section, const char *key, const char *value)
{
    char path[SETTINGS_PATH_SIZE];

    /* Without a path nothing is written: an empty or relative file name
     * would land in the Windows folder. */
    if (!settings_file_path(path))
        return;
    WritePrivateProfileStringA(section, key, value, path);
}

void write_setting_int(const char *section, const char *key, int value)
{
    char text[16];

    wsprintfA(text, "%d", value);
    write_setting_string(section, key, text);
}

/* "P%dM%d": box number first, then the mode. */
static void folder_key(char *key, int box, int mode)
{
    wsprintfA(key, "P%dM%d", box, mode);
}

void load_settings(void)
{
    char key[16];

    for (int mode = MODE_APPLY; mode <= MODE_CREATE; mode++) {
        for (int box = 1; box <= 2; box++) {
            folder_key(key, box, mode);
            read_setting_string(SETTINGS_FOLDER_SECTION, key, "", initial_folders[box - 1][mode],
                                SETTINGS_PATH_SIZE);
        }
    }
    always_on_top = read_setting_int(SETTINGS_OPTION_SECTION, SETTINGS_ALWAYS_ON_TOP_KEY, 0);
}

void save_settings(void)
{
    char key[16];

    for (int mode = MODE_APPLY; mode <= MODE_CREATE; mode++) {
        for (int box = 1; box <= 2; box++) {
            folder_key(key, box, mode);
            write_setting_string(SETTINGS_FOLDER_SECTION, key, initial_folders[box - 1][mode]);
        }
    }
    write_setting_int(SETTINGS_OPTION_SECTION, SETTINGS_ALWAYS_ON_TOP_KEY, always_on_top);
}
