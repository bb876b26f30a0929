/* Where the settings file lives: next to the program, or in the maker's
 * folder under the user's application-data folder. Shared by the patch tool
 * and the settings remover. Windows only. */
#ifndef TAVRIX_SETTINGS_LOCATION_H
#define TAVRIX_SETTINGS_LOCATION_H

#include <windows.h>

#define SETTINGS_FILE_NAME "tavrix.ini"
/* The maker's folder under the application-data folder. */
#define SETTINGS_FOLDER_NAME "korvane"

/* The buffer every settings path is worked out in: at most 259 characters. */
#define SETTINGS_PATH_SIZE 260

/* The program's folder, with its trailing backslash, followed by file_name
 * when one is given. Non-zero on success; 0 when the folder part + 2, or the
 * folder part + file name + 2, exceeds length (so the whole path has at most
 * length - 2 characters), when the program's own path cannot be had whole,
 * or when it holds no backslash. */
int get_program_folder_path(char *path, int length, const char *file_name);

/* The user's application-data folder followed by folder_name and, when
 * given, file_name; without a file name the folder has no trailing
 * separator. With create set, the folder is created when no entry of that
 * name exists. On platform versions below 5 this is
 * get_program_folder_path(path, length, file_name) instead. Returns the
 * path's length, or 0 when no path could be built: no shfolder.dll or no
 * SHGetFolderPathA in it, no application-data folder, the folder could not
 * be created, or the path does not fit in length - 1 characters (then
 * nothing is created). On those failures the buffer holds an empty text. */
int get_appdata_path(char *path, int length, const char *folder_name, const char *file_name,
                     int create);

/* ---- The steps of the two above, for tests with given inputs ---------- */

/* 1 when a platform of this version (a GetVersion value; its low byte is
 * the major version) has no per-user application-data folder to use, so
 * the settings stay next to the program. */
int uses_program_folder(DWORD version);

/* get_program_folder_path as if the program's full path were module_path. */
int program_folder_path_of(const char *module_path, char *path, int length,
                           const char *file_name);

/* get_appdata_path as if the platform version were version. */
int appdata_path_for_version(DWORD version, char *path, int length, const char *folder_name,
                             const char *file_name, int create);

/* The part of get_appdata_path after the application-data folder is known:
 * appdata_folder joined with folder_name (created when create is set and
 * nothing of that name exists) and file_name. */
int compose_appdata_path(const char *appdata_folder, char *path, int length,
                         const char *folder_name, const char *file_name, int create);

/* 1 when the text's last character in the ANSI code page is a backslash
 * (a trail byte 0x5C of a double-byte character is not one). */
int ends_in_backslash(const char *text);

#endif
