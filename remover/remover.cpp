/* The settings remover's run: one question, the deletion of the settings
 * file, the removal of an empty maker's folder, and the completion box when
 * the last of those steps succeeded. */
#include "remover/remover.h"

#include "remover/remover_texts.h"
#include "settings/settings_location.h"

int count_folder_entries(char *path)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = INVALID_HANDLE_VALUE;
    int separator = ends_in_backslash(path) ? 0 : 1;
    int count = 0;

    /* The folder, the separator, "*" and the terminating zero. */
    if (lstrlenA(path) + separator + 2 > SETTINGS_PATH_SIZE) {
        count = 1;
        goto done;
    }
    if (separator)
        lstrcatA(path, "\\");
    lstrcatA(path, "*");
    search = FindFirstFileA(path, &entry);
    if (search == INVALID_HANDLE_VALUE)
        goto done;
    do {
        if (lstrcmpA(entry.cFileName, ".") != 0 && lstrcmpA(entry.cFileName, "..") != 0)
            count++;
    } while (FindNextFileA(search, &entry));
done:
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    return count;
}

int remove_settings_for_version(DWORD version)
{
    char path[SETTINGS_PATH_SIZE];
    char question[REMOVER_QUESTION_SIZE];
    int done = 0;

    /* No path (or one that would not fit) is nothing to delete; the system
     * has no text for that case, so nothing is shown. */
    if (!appdata_path_for_version(version, path, SETTINGS_PATH_SIZE, SETTINGS_FOLDER_NAME,
                                  SETTINGS_FILE_NAME, 0))
        goto finish;
    if (lstrlenA(REMOVER_QUESTION) - 2 + lstrlenA(path) + 1 > REMOVER_QUESTION_SIZE)
        goto finish;
    wsprintfA(question, REMOVER_QUESTION, path);
    if (MessageBoxA(NULL, question, REMOVER_CAPTION, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
        goto finish;
    done = DeleteFileA(path) != 0;
    if (appdata_path_for_version(version, path, SETTINGS_PATH_SIZE, SETTINGS_FOLDER_NAME, NULL,
                                 0)
        && count_folder_entries(path) == 0
        && appdata_path_for_version(version, path, SETTINGS_PATH_SIZE, SETTINGS_FOLDER_NAME, NULL,
                                    0))
        done = RemoveDirectoryA(path) != 0;
    if (done)
        MessageBoxA(NULL, REMOVER_COMPLETION, REMOVER_CAPTION, MB_OK | MB_ICONINFORMATION);
finish:
    return 0;
}

int remove_settings(void)
{
    return remove_settings_for_version(GetVersion());
}
