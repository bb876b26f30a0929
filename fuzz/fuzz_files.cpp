/* The fuzzers' work files. */
#include "fuzz/fuzz_files.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

// Makes a temporary folder, keeps its paths in statics so that the exit handler can remove them,
// and copies whole files to and from memory.
#define MAX_WORK_FILES 8

static char folder[4096];
static char work_paths[MAX_WORK_FILES][FUZZ_PATH_SIZE];
static int work_count = 0;

static void remove_work_files(void)
{
    for (int i = 0; i < work_count; i++)
        unlink(work_paths[i]);
    // rmdir takes only an empty folder, so the files go first.
    rmdir(folder);
}

int make_work_files(const char *const *names, char (*paths)[FUZZ_PATH_SIZE], int count)
{
    const char *base = getenv("TMPDIR");
    int ok = 0;

    if (base == NULL || base[0] == '\0')
        base = "/tmp";
    if (count > MAX_WORK_FILES)
        goto done;
    // snprintf returns the untruncated length, so a result of 4096 already means a lost character.
    if (snprintf(folder, sizeof folder, "%s/tavrix-fuzz-XXXXXX", base) >= (int)sizeof folder)
        goto done;
    if (mkdtemp(folder) == NULL)
        goto done;
    for (work_count = 0; work_count < count; work_count++) {
        // The folder path has at most 4095 characters; after the slash and terminator, 103 remain
        // for the name.
        snprintf(work_paths[work_count], FUZZ_PATH_SIZE, "%s/%s", folder, names[work_count]);
        snprintf(paths[work_count], FUZZ_PATH_SIZE, "%s", work_paths[work_count]);
    }
    atexit(remove_work_files);
    ok = 1;
done:
    return ok;
}

int write_whole_file(const char *path, const uint8_t *data, size_t size)
{
    FILE *file = fopen(path, "wb");
    int ok = 0;

    if (file == NULL)
        goto done;
    if (size > 0 && fwrite(data, 1, size, file) != size)
        goto done;
    ok = 1;
done:
    // fclose writes out what is still buffered, so a full disk may show only here.
    if (file != NULL && fclose(file) != 0)
        ok = 0;
    return ok;
}

int read_whole_file(const char *path, std::vector<uint8_t> *contents)
{
    FILE *file = fopen(path, "rb");
    uint8_t chunk[65536];
    size_t got = 0;
    int ok = 0;

    contents->clear();
    if (file == NULL)
        goto done;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        contents->insert(contents->end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error; ferror tells them apart.
    if (ferror(file))
        goto done;
    ok = 1;
done:
    if (file != NULL)
        fclose(file);
    return ok;
}
