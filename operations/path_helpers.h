/* Path helpers: extension handling that walks by characters of the ANSI code
 * page (a trail byte 0x5C is never a separator), and existence. */
#ifndef TAVRIX_PATH_HELPERS_H
#define TAVRIX_PATH_HELPERS_H

/* capacity counts the terminating zero. On failure the output is "". */
int replace_extension(const char *path, char *output, int capacity, const char *extension);
int extract_extension(const char *path, char *output, int capacity);
int path_exists(const char *path);

#endif
