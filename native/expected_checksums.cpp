/* The check of apply --expect (see expected_checksums.h). */
#include "native/expected_checksums.h"

#include <string.h>

#include "native/info_job.h"
#include "texts/texts.h"

int check_expected_checksums(const native_request *request, char *line, size_t size)
{
    char texts[2][CHECKSUM_KIND_COUNT][CHECKSUM_TEXT_SIZE];
    const char *path = request->job.second_path;
    int without_header = 0;
    unsigned kinds = 0;
    size_t length = 0;

    if (request->expected_count == 0)
        return 1;
    for (int i = 0; i < request->expected_count; i++)
        kinds |= 1u << checksum_kind_of_length(strlen(request->expected[i]));
    if (!checksum_file(path, kinds, texts, &without_header, line, size)) {
        length = strlen(line);
        format_text(line + length, size - length, "; nothing written");
        return 0;
    }
    for (int i = 0; i < request->expected_count; i++) {
        const char *expected = request->expected[i];
        enum checksum_kind kind = checksum_kind_of_length(strlen(expected));
        if (strcmp(texts[0][kind], expected) == 0)
            continue;
        if (without_header && strcmp(texts[1][kind], expected) == 0)
            format_text(line, size,
                        "tavrix: %s: %s is %s, expected %s, which is the %s of the file without "
                        "its first 512 bytes (a copier header); nothing written",
                        path, checksum_name(kind), texts[0][kind], expected, checksum_name(kind));
        else
            format_text(line, size, "tavrix: %s: %s is %s, expected %s; nothing written", path,
                        checksum_name(kind), texts[0][kind], expected);
        return 0;
    }
    return 1;
}
