/* The check of apply --expect (see expected_checksums.h): the checking
 * core's file pass, without a patch, then the checksums compared. */
#include "native/expected_checksums.h"

#include <string.h>

#include "checking/file_check.h"
#include "native/info_job.h"
#include "texts/texts.h"

int check_expected_checksums(const native_request *request, char *line, size_t size)
{
    file_check check;
    file_check_request asked;
    const char *path = request->job.second_path;
    const char(*file)[CHECKSUM_TEXT_SIZE] = check.checksums[CHECK_FORM_FILE];
    const char(*headerless)[CHECKSUM_TEXT_SIZE] = check.checksums[CHECK_FORM_HEADERLESS];
    size_t length = 0;
    int ok = 0;

    if (request->expected_count == 0) {
        ok = 1;
        goto done;
    }
    /* The file alone, with the checksums of the file without its first
     * 512 bytes wherever it is longer, so that a refusal can name them. */
    asked.path = path;
    asked.kinds = 0;
    asked.headerless_rule = HEADERLESS_WHERE_LONGER_THAN_HEADER;
    asked.patch_path = NULL;
    asked.patch = NULL;
    asked.progress = NULL;
    for (int i = 0; i < request->expected_count; i++)
        asked.kinds |= 1u << checksum_kind_of_length(strlen(request->expected[i]));
    if (!check_file(&asked, &check)) {
        word_check_failure(line, size, &check.failure);
        length = strlen(line);
        format_text(line + length, size - length, "; nothing written");
        goto done;
    }
    for (int i = 0; i < request->expected_count; i++) {
        const char *expected = request->expected[i];
        enum checksum_kind kind = checksum_kind_of_length(strlen(expected));
        if (strcmp(file[kind], expected) == 0)
            continue;
        if (check.headerless && strcmp(headerless[kind], expected) == 0)
            format_text(line, size,
                        "tavrix: %s: %s is %s, expected %s, which is the %s of the file without "
                        "its first 512 bytes (a copier header); nothing written",
                        path, checksum_name(kind), file[kind], expected, checksum_name(kind));
        else
            format_text(line, size, "tavrix: %s: %s is %s, expected %s; nothing written", path,
                        checksum_name(kind), file[kind], expected);
        goto done;
    }
    ok = 1;
done:
    return ok;
}
