/* The Windows side of failure_reason.h: one noted error code and path per
 * process. The worker notes while it runs its job; the window reads the
 * note when the worker's finish message arrives, while the worker waits in
 * that send, so the two never touch it at once. The reason is the system's
 * own description of the code (FormatMessageA, in the system's language
 * and the ANSI code page). */
#include "platform/failure_reason.h"
#include "platform/platform.h"
#include "platform/win32/failure_note.h"

#include <stdio.h>
#include <string.h>

#include <windows.h>

#include "platform/win32/followed_copy.h"

static DWORD noted_error;
static int noted_tentatively;
static char noted_path[PLATFORM_PATH_SIZE];

static void note(const char *path, int tentative)
{
    DWORD value = GetLastError();

    if ((noted_error == 0 || noted_tentatively) && value != 0) {
        noted_error = value;
        noted_tentatively = tentative;
        snprintf(noted_path, sizeof noted_path, "%s", path != NULL ? path : "");
    }
    SetLastError(value);
}

void win32_note_failure(const char *path)
{
    note(path, 0);
}

void win32_note_tentative_failure(const char *path)
{
    note(path, 1);
}

/* The code has no words of the system's: the note says only that the job's
 * failure is the input's, and keeps the clean-up's failures out. */
void platform_note_input_changed(const char *path)
{
    noted_error = WIN32_ERROR_INPUT_CHANGED;
    noted_tentatively = 0;
    snprintf(noted_path, sizeof noted_path, "%s", path != NULL ? path : "");
}

void platform_forget_failure(void)
{
    noted_error = 0;
    noted_tentatively = 0;
    noted_path[0] = '\0';
}

/* The system's text for code, without the line break it ends with; 0 when
 * the system has none. */
static int describe(DWORD code, char *reason, size_t reason_size)
{
    DWORD length = 0;

    if (reason_size == 0)
        return 0;
    reason[0] = '\0';
    /* The code of a changed input is this program's own: no words. */
    if (code != 0 && code != WIN32_ERROR_INPUT_CHANGED)
        length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                                code, 0, reason, (DWORD)reason_size, NULL);
    if (length >= reason_size)
        length = (DWORD)reason_size - 1;
    reason[length] = '\0';
    while (length > 0 && (reason[length - 1] == '\r' || reason[length - 1] == '\n'))
        reason[--length] = '\0';
    return length > 0;
}

int platform_failure_reason(char *reason, size_t reason_size, char *path, size_t path_size)
{
    int known = describe(noted_error, reason, reason_size);

    if (path_size > 0)
        snprintf(path, path_size, "%s", known ? noted_path : "");
    return known;
}

/* Windows tells no failure in words of its own. */
void platform_read_failure(platform_failure *failure)
{
    failure->noted = noted_error != 0;
    failure->own_words = 0;
    describe(noted_error, failure->reason, sizeof failure->reason);
    snprintf(failure->path, sizeof failure->path, "%s", noted_error != 0 ? noted_path : "");
}
