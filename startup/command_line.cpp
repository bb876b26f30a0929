/* The patch tool's command line: switches /a, /c and /i, and up to two
 * paths, quoted or (the first only) unquoted. */
#include "startup/command_line.h"

#include <string.h>

#include "platform/platform.h"

/* An unquoted path must leave room in the path buffer beyond its zero. */
#define MAX_UNQUOTED_PATH_LENGTH 258

int parse_command_line(const char *arguments, int *mode, int *appdata_flag, job_request *job)
{
    const char *position = arguments != NULL ? arguments : "";
    int paths_taken = 0;
    int chosen_mode = MODE_NONE;
    int flag = 0;
    int malformed = 0;

    while (*position != '\0' && !malformed) {
        if (*position == ' ') {
            position++;
        } else if (*position == '/') {
            /* One character names the switch; unknown ones are ignored. */
            position++;
            if (*position == 'a')
                chosen_mode = MODE_APPLY;
            else if (*position == 'c')
                chosen_mode = MODE_CREATE;
            else if (*position == 'i')
                flag = 1;
            position = platform_char_next(position);
        } else if (*position == '"') {
            const char *start = NULL;
            char *target = NULL;
            size_t length = 0;

            if (paths_taken == 2) {
                malformed = 1;
            } else {
                target = paths_taken == 0 ? job->first_path : job->second_path;
                start = ++position;
                while (*position != '\0' && *position != '"')
                    position = platform_char_next(position);
                length = (size_t)(position - start);
                /* A longer path is dropped and the buffer stays empty. */
                if (length <= MAX_PATH_CHARS) {
                    memcpy(target, start, length);
                    target[length] = '\0';
                }
                if (*position == '"')
                    position++;
                paths_taken++;
            }
        } else {
            /* An unquoted path is all the rest of the line. */
            size_t length = strlen(position);

            if (paths_taken != 0 || length > MAX_UNQUOTED_PATH_LENGTH) {
                malformed = 1;
            } else {
                memcpy(job->first_path, position, length + 1);
                paths_taken++;
                position += length;
            }
        }
    }

    if (mode != NULL)
        *mode = chosen_mode;
    if (appdata_flag != NULL)
        *appdata_flag = flag;
    return malformed;
}
