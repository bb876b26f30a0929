/* The settings remover: asks once, deletes the patch tool's settings file
 * from the application-data location and removes the maker's folder when
 * nothing else is left in it. */
#ifndef TAVRIX_REMOVER_H
#define TAVRIX_REMOVER_H

#include <windows.h>

/* Holds the question with any settings path of up to 259 characters. */
#define REMOVER_QUESTION_SIZE 324

/* The number of entries other than "." and ".." in the folder whose path
 * the buffer (SETTINGS_PATH_SIZE bytes) holds; 0 also when the folder cannot
 * be searched (for example, it does not exist). On return the buffer holds
 * the search pattern (the folder, a backslash unless it ends in one, "*").
 * When the pattern does not fit the buffer, the buffer is left as it was and
 * the folder counts as not empty (1), so it is kept. */
int count_folder_entries(char *path);

/* The whole run on a platform of this version (a GetVersion value; below 5
 * the settings file is looked for next to the program). Never creates the
 * maker's folder. When the settings file's path cannot be worked out,
 * deletes nothing and shows nothing. Returns the exit code: always 0. */
int remove_settings_for_version(DWORD version);

/* The program's entry: remove_settings_for_version(GetVersion()). */
int remove_settings(void);

#endif
