/* Path helpers: the extension of a path's final component, replacing it,
 * and existence. Every walk steps by whole characters of the ANSI code page,
 * so the trail byte of a double-byte character is never taken for the
 * separator or a full stop. */
#include "operations/path_helpers.h"

#include <string.h>

#include "platform/char_walk.h"
#include "platform/path_separator.h"
#include "platform/platform.h"

/* The full stop that separates the final component's extension, or null
 * when that component has none: the walk back stops at the last backslash
 * or full stop, whichever comes first. */
static const char *find_extension_separator(const char *path)
{
    const char *found = last_character_of(path, path + strlen(path), PLATFORM_PATH_SEPARATOR, '.');

    return found != NULL && *found == '.' ? found : NULL;
}

int replace_extension(const char *path, char *output, int capacity, const char *extension)
{
    const char *separator = NULL;
    size_t base_length = 0;
    size_t extension_length = 0;
    size_t needed = 0;

    if (capacity < 1)
        return 0;
    output[0] = '\0';
    separator = find_extension_separator(path);
    /* A leading full stop of the whole path (".cfg") belongs to the name. */
    base_length = separator != NULL && separator != path ? (size_t)(separator - path) : strlen(path);
    extension_length = strlen(extension);
    needed = extension_length != 0 ? base_length + extension_length + 2 : base_length + 1;
    if (needed > (size_t)capacity)
        return 0;
    memcpy(output, path, base_length);
    output[base_length] = '\0';
    if (extension_length != 0) {
        output[base_length] = '.';
        memcpy(output + base_length + 1, extension, extension_length + 1);
    }
    return 1;
}

int extract_extension(const char *path, char *output, int capacity)
{
    const char *separator = NULL;
    size_t length = 0;

    if (capacity < 1)
        return 0;
    output[0] = '\0';
    separator = find_extension_separator(path);
    if (separator == NULL)
        return 1;
    length = strlen(separator + 1);
    if (length + 1 > (size_t)capacity)
        return 0;
    memcpy(output, separator + 1, length + 1);
    return 1;
}

int path_exists(const char *path)
{
    return path != NULL && platform_path_exists(path);
}
