/* The settings kept between interactive runs in "tavrix.ini": the four
 * initial-folder slots and the always-on-top option; where the file lives
 * is chosen by the application-data flag (/i). */
#ifndef TAVRIX_SETTINGS_STORE_H
#define TAVRIX_SETTINGS_STORE_H

#include "base/path_buffer.h"
#include "base/program_state.h"
#include "settings/settings_location.h"

#define SETTINGS_FOLDER_SECTION "INITDIR"
#define SETTINGS_OPTION_SECTION "OPTION"
#define SETTINGS_ALWAYS_ON_TOP_KEY "ALWAYSONTOP"

/* Process-wide values, touched only on the entry (window) thread. The
 * application-data flag that chooses the file's place is in
 * base/program_state.h. */
/* initial_folders[box - 1][mode] */
extern char initial_folders[2][2][PATH_BUFFER_SIZE];
extern int always_on_top;

/* The four accessors work out the file's place anew for each call (with
 * the application-data flag creating the maker's folder when it is
 * missing), then make one private-profile call. A missing file, section or
 * key, or a file whose place cannot be worked out, reads as the default; a
 * string longer than the buffer is cut to the whole characters that fit in
 * buffer_size - 1 bytes (never inside a character of several bytes). A
 * write that fails, or whose place cannot be worked out, changes nothing. */
int read_setting_int(const char *section, const char *key, int default_value);
void read_setting_string(const char *section, const char *key, const char *default_text,
                         char *buffer, int buffer_size);
void write_setting_string(const char *section, const char *key, const char *value);
void write_setting_int(const char *section, const char *key, int value);

/* Reads P1M0, P2M0, P1M1, P2M1 into the slots (each at most 259
 * characters, empty by default) and ALWAYSONTOP (0 by default, any other
 * value used as read). */
void load_settings(void);
/* Writes the same keys in the same order, empty slots as empty values. */
void save_settings(void);

#endif
