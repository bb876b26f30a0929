/* The settings file's place: the program's folder, or the maker's folder
 * under the per-user application-data folder. A path that does not fit is
 * no path, never a shortened one, so nothing is read from, written to or
 * deleted at a file other than the settings file. */
#include "settings/settings_location.h"

#include <string.h>

#include "platform/char_walk.h"
#include "platform/win32/library_search.h"

/* CSIDL_APPDATA: the roaming application-data folder of the current user. */
#define APPDATA_FOLDER_ID 26
/* SHGFP_TYPE_CURRENT: the folder's current path, not its default. */
#define FOLDER_CURRENT_PATH 0

typedef HRESULT(WINAPI *folder_path_function)(HWND, int, HANDLE, DWORD, LPSTR);

int uses_program_folder(DWORD version)
{
    return LOBYTE(LOWORD(version)) < 5;
}

int ends_in_backslash(const char *text)
{
    const char *end = text + lstrlenA(text);

    if (end == text)
        return 0;
    return *platform_char_prev(text, end) == '\\';
}

int program_folder_path_of(const char *module_path, char *path, int length,
                           const char *file_name)
{
    const char *separator = last_character_of(module_path, module_path + lstrlenA(module_path),
                                              '\\', '\\');
    int folder_length = separator != NULL ? (int)(separator + 1 - module_path) : 0;
    int name_length = 0;

    /* Without a folder the file name alone would be a relative path, which
     * the private-profile service resolves into the Windows folder. */
    if (folder_length == 0 || folder_length + 2 > length)
        return 0;
    memcpy(path, module_path, folder_length);
    path[folder_length] = 0;
    if (file_name) {
        name_length = lstrlenA(file_name);
        if (folder_length + name_length + 2 > length)
            return 0;
        memcpy(path + folder_length, file_name, name_length + 1);
    }
    return 1;
}

int get_program_folder_path(char *path, int length, const char *file_name)
{
    char module_path[MAX_PATH + 1];
    DWORD module_length = GetModuleFileNameA(NULL, module_path, sizeof module_path);

    /* A cut module path could end inside a folder name and so give a
     * folder above the program's own. */
    if (module_length == 0 || module_length >= sizeof module_path)
        return 0;
    module_path[module_length] = 0;
    return program_folder_path_of(module_path, path, length, file_name);
}

int compose_appdata_path(const char *appdata_folder, char *path, int length,
                         const char *folder_name, const char *file_name, int create)
{
    /* The application-data folder (up to 259 characters), two separators,
     * the folder name, the file name and the terminating zero. */
    char composed[3 * MAX_PATH];
    int result = 0;
    int appdata_length = lstrlenA(appdata_folder);
    int folder_name_length = lstrlenA(folder_name);
    int file_name_length = file_name ? lstrlenA(file_name) : 0;
    int composed_length = 0;
    int folder_length = 0;

    if (length <= 0)
        return 0;
    path[0] = 0;
    /* An empty folder would leave a path relative to the current drive. */
    if (appdata_length == 0
        || appdata_length + folder_name_length + file_name_length + 3 > (int)sizeof composed)
        goto done;
    memcpy(composed, appdata_folder, appdata_length + 1);
    if (!ends_in_backslash(composed))
        lstrcatA(composed, "\\");
    lstrcatA(composed, folder_name);
    folder_length = lstrlenA(composed);
    if (file_name) {
        if (!ends_in_backslash(composed))
            lstrcatA(composed, "\\");
        lstrcatA(composed, file_name);
    }
    composed_length = lstrlenA(composed);
    /* A path cut to the buffer would name some other file. */
    if (composed_length > length - 1)
        goto done;
    if (create) {
        char kept = composed[folder_length];
        int exists = 0;
        composed[folder_length] = 0;
        exists = GetFileAttributesA(composed) != INVALID_FILE_ATTRIBUTES;
        if (!exists && !CreateDirectoryA(composed, NULL))
            goto done;
        composed[folder_length] = kept;
    }
    result = composed_length;
done:
    if (result)
        memcpy(path, composed, composed_length + 1);
    return result;
}

int appdata_path_for_version(DWORD version, char *path, int length, const char *folder_name,
                             const char *file_name, int create)
{
    HMODULE library = NULL;
    folder_path_function get_folder_path = NULL;
    char appdata_folder[MAX_PATH + 1];
    int result = 0;

    if (uses_program_folder(version))
        return get_program_folder_path(path, length, file_name);
    if (length > 0)
        path[0] = 0;
    /* From the system folder alone: both programs run from a folder that
     * may hold anything the user saved beside them. */
    library = load_system_library("shfolder.dll");
    if (!library)
        goto done;
    get_folder_path =
        (folder_path_function)(void *)GetProcAddress(library, "SHGetFolderPathA");
    if (!get_folder_path)
        goto done;
    appdata_folder[0] = 0;
    if (FAILED(get_folder_path(NULL, APPDATA_FOLDER_ID, NULL, FOLDER_CURRENT_PATH,
                               appdata_folder)))
        goto done;
    appdata_folder[MAX_PATH] = 0;
    result = compose_appdata_path(appdata_folder, path, length, folder_name, file_name, create);
done:
    if (library)
        FreeLibrary(library);
    return result;
}

int get_appdata_path(char *path, int length, const char *folder_name, const char *file_name,
                     int create)
{
    return appdata_path_for_version(GetVersion(), path, length, folder_name, file_name, create);
}
