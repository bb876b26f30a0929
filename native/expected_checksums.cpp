/* The check of --expect (see expected_checksums.h): the checking core's
 * file pass, without a patch, then the checksums compared. */
#include "native/expected_checksums.h"

#include <string.h>

#include "native/info_job.h"
#include "native/printed_names.h"
#include "texts/texts.h"

// Runs one check_file pass that computes only the kinds of checksum asked for, then compares the
// texts. A return of 1 means only that outcome is filled, mismatch included; after a 0 only
// failure is to be read. check_expected_checksums below turns either into a refusal line.
int match_expected_checksums(const char *path, const char (*expected)[CHECKSUM_TEXT_SIZE],
                             int count, expected_outcome *outcome, check_failure *failure)
{
    file_check check;
    file_check_request asked;
    input_stamp before;
    const char(*file)[CHECKSUM_TEXT_SIZE] = check.checksums[CHECK_FORM_FILE];
    const char(*headerless)[CHECKSUM_TEXT_SIZE] = check.checksums[CHECK_FORM_HEADERLESS];
    int all_headerless = 1;

    memset(outcome, 0, sizeof *outcome);
    outcome->match = EXPECTED_MATCH;
    outcome->first_differing = -1;
    /* The file alone, with the checksums of the file without its first
     * 512 bytes wherever the core's rule has them, so that a mismatch can
     * name them. */
    asked.path = path;
    asked.kinds = 0;
    asked.patch_path = NULL;
    asked.patch = NULL;
    asked.progress = NULL;
    // The length of a checksum's text gives its kind, and two of one kind set the same bit.
    for (int i = 0; i < count; i++)
        asked.kinds |= 1u << checksum_kind_of_length(strlen(expected[i]));
    /* Checksums of a file that another program wrote while it was read
     * belong to no file at all. */
    take_stamp(path, &before);
    if (!check_file(&asked, &check)) {
        *failure = check.failure;
        return 0;
    }
    // Comes after the read and before the comparison, so a file that changed meanwhile yields a
    // failure and not a mismatch.
    if (!unchanged_since(path, CHECK_FILE, &before, failure))
        return 0;
    for (int i = 0; i < count; i++) {
        enum checksum_kind kind = checksum_kind_of_length(strlen(expected[i]));
        int in_headerless = check.headerless && strcmp(headerless[kind], expected[i]) == 0;
        // Stands before the continue because it must take in every checksum given. With the
        // headerless CRC32 and then the whole file's MD5, the CRC32 is the first to differ and is
        // headerless, but the MD5 clears this flag, so the result is EXPECTED_NO_MATCH.
        all_headerless = all_headerless && in_headerless;
        if (strcmp(file[kind], expected[i]) == 0 || outcome->first_differing >= 0)
            continue;
        outcome->first_differing = i;
        format_text(outcome->file_checksum, sizeof outcome->file_checksum, "%s", file[kind]);
        outcome->differing_is_headerless = in_headerless;
    }
    if (outcome->first_differing >= 0)
        outcome->match = all_headerless ? EXPECTED_MATCH_WITHOUT_HEADER : EXPECTED_NO_MATCH;
    return 1;
}

int check_expected_checksums(const native_request *request, char *line, size_t size)
{
    expected_outcome outcome;
    check_failure failure;
    char name[ESCAPED_NAME_SIZE];
    size_t length = 0;
    int ok = 0;

    if (request->expected_count == 0) {
        ok = 1;
        goto done;
    }
    if (!match_expected_checksums(request->job.second_path, request->expected,
                                  request->expected_count, &outcome, &failure)) {
        word_check_failure(line, size, &failure);
        length = strlen(line);
        // The worded failure may end in a period, which gives way to the semicolon: "changed while
        // it was read." becomes "changed while it was read; nothing written".
        if (length > 0 && line[length - 1] == '.')
            line[--length] = '\0';
        format_text(line + length, size - length, "; nothing written");
        goto done;
    }
    if (outcome.match == EXPECTED_MATCH) {
        ok = 1;
        goto done;
    }
    {
        // Any result but EXPECTED_MATCH has set first_differing, so the index is not -1 here. The
        // enclosing block keeps these initialised variables out of the way of the gotos, which C++
        // does not let jump past them.
        const char *expected = request->expected[outcome.first_differing];
        const char *kind = checksum_name(checksum_kind_of_length(strlen(expected)));
        escape_name(name, sizeof name, request->job.second_path);
        // Goes by this one checksum, not by outcome.match, so the hint appears even when another
        // checksum given fits neither form.
        if (outcome.differing_is_headerless)
            format_text(line, size,
                        "tavrix: %s: %s is %s, expected %s, which is the %s of the file without "
                        "its first 512 bytes (a copier header); nothing written",
                        name, kind, outcome.file_checksum, expected, kind);
        else
            format_text(line, size, "tavrix: %s: %s is %s, expected %s; nothing written", name,
                        kind, outcome.file_checksum, expected);
    }
done:
    return ok;
}
