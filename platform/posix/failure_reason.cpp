/* POSIX stand-in for failure_reason.h: one noted errno and path per
 * process, which is enough for a program that runs one job at a time on
 * one thread. */
#include "platform/failure_reason.h"
#include "platform/platform.h"
#include "platform/posix/failure_note.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

/* NOTED_WITHOUT_WORDS: a refusal that the system made no error of. */
#define NOTED_WITHOUT_WORDS (-1)

// Keeps one slot for the failure to report, which the posix_note functions fill and
// platform_failure_reason and platform_read_failure read without emptying. A firm note stays until
// platform_forget_failure clears it, so one left from earlier work keeps out later ones; a
// tentative note gives way. noted_error is also the slot's state: 0 is empty, above 0 an errno, -1
// a refusal without words.
static int noted_error;
static int noted_tentatively;
// Only the pointer is kept, so the text must outlive the note.
static const char *noted_words; /* a failure told in words of its own */
static char noted_path[PLATFORM_PATH_SIZE];

static void note(const char *path, int tentative)
{
    int value = errno;

    // An errno of 0 records nothing, so a tentative note already held survives such a call.
    if ((noted_error == 0 || noted_tentatively) && value != 0) {
        noted_error = value;
        noted_tentatively = tentative;
        noted_words = NULL;
        snprintf(noted_path, sizeof noted_path, "%s", path != NULL ? path : "");
    }
    // snprintf may change errno, and callers may still need the value of their failed call.
    errno = value;
}

void posix_note_own_words(const char *words, const char *path)
{
    int value = errno;

    if (noted_error == 0 || noted_tentatively) {
        // The slot must not stay 0, which would read as empty; platform_failure_reason words this
        // errno, while platform_read_failure prefers noted_words.
        noted_error = value != 0 ? value : EPERM;
        noted_tentatively = 0;
        noted_words = words;
        snprintf(noted_path, sizeof noted_path, "%s", path != NULL ? path : "");
    }
    errno = value;
}

void posix_note_refusal_without_words(const char *path)
{
    int value = errno;

    if (noted_error == 0 || noted_tentatively) {
        noted_error = NOTED_WITHOUT_WORDS;
        noted_tentatively = 0;
        noted_words = NULL;
        snprintf(noted_path, sizeof noted_path, "%s", path != NULL ? path : "");
    }
    errno = value;
}

void posix_note_failure(const char *path)
{
    note(path, 0);
}

void posix_note_tentative_failure(const char *path)
{
    note(path, 1);
}

void posix_note_refusal(int value, const char *path)
{
    errno = value;
    posix_note_failure(path);
}

void platform_note_input_changed(const char *path)
{
    // Emptying the slot first lets this note displace even a firm one.
    platform_forget_failure();
    posix_note_own_words("an input file changed while it was read; nothing replaced", path);
}

void platform_forget_failure(void)
{
    noted_error = 0;
    noted_tentatively = 0;
    noted_words = NULL;
    noted_path[0] = '\0';
}

int platform_failure_reason(char *reason, size_t reason_size, char *path, size_t path_size)
{
    // A refusal without words counts as unknown here and gives two empty strings, though
    // platform_read_failure still hands out its path.
    int known = noted_error > 0;

    if (reason_size > 0)
        snprintf(reason, reason_size, "%s", known ? strerror(noted_error) : "");
    if (path_size > 0)
        snprintf(path, path_size, "%s", known ? noted_path : "");
    return known;
}

void platform_read_failure(platform_failure *failure)
{
    failure->noted = noted_error != 0;
    failure->own_words = noted_error != 0 && noted_words != NULL;
    snprintf(failure->reason, sizeof failure->reason, "%s",
             failure->own_words ? noted_words : noted_error > 0 ? strerror(noted_error) : "");
    snprintf(failure->path, sizeof failure->path, "%s", noted_error != 0 ? noted_path : "");
}
