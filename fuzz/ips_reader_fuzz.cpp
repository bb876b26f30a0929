/* libFuzzer target for the patch reader: each input is written as a patch
 * file and applied to a small target file; the target's bytes and the result
 * are checked against an in-memory model of the reading rules, and the
 * survey of the patch (what the info job prints) must foretell both. */
#include "base/result_text.h"
#include "engine/ips_apply.h"
#include "engine/patch_survey.h"
#include "engine/progress.h"
#include "fuzz/fuzz_files.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

/* Length of the target every input starts from; records may lie inside it,
 * at its end or far beyond it. */
static const size_t INITIAL_TARGET_SIZE = 64;
static const uint32_t EOF_OFFSET = 0x454F46u;

enum { PATCH_FILE, TARGET_FILE, WORK_FILE_COUNT };
static const char *const WORK_FILE_NAMES[WORK_FILE_COUNT] = {"patch.ips", "target.bin"};
static char work_files[WORK_FILE_COUNT][FUZZ_PATH_SIZE];
static const char *const patch_path = work_files[PATCH_FILE];
static const char *const target_path = work_files[TARGET_FILE];

/* 1 when the file holds exactly the expected bytes; read in chunks so that
 * a target of 16 MiB costs no allocation. */
static int file_equals(const char *path, const std::vector<uint8_t> &expected)
{
    FILE *file = fopen(path, "rb");
    static uint8_t chunk[1 << 16];
    size_t position = 0;
    size_t got = 0;
    int same = 0;

    if (file == NULL)
        goto done;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (got > expected.size() - position ||
            memcmp(chunk, expected.data() + position, got) != 0)
            goto done;
        position += got;
    }
    if (ferror(file) || position != expected.size())
        goto done;
    same = 1;
done:
    if (file != NULL)
        fclose(file);
    return same;
}

/* The reading rules on memory: fills *target as the engine must leave the
 * target file and returns the result the engine must report. */
static int model_apply(const uint8_t *patch, size_t length, std::vector<uint8_t> *target)
{
    size_t position = 5;
    uint64_t tracked = target->size();
    int result = 0;

    if (length < 5 || memcmp(patch, "PATCH", 5) != 0)
        goto done;
    for (;;) {
        uint32_t offset = 0;
        uint32_t size = 0;

        if (length - position < 3)
            goto done;
        offset = ((uint32_t)patch[position] << 16) | ((uint32_t)patch[position + 1] << 8) |
                 patch[position + 2];
        position += 3;
        if (offset == EOF_OFFSET && (position == length || position + 3 == length)) {
            if (position + 3 == length) {
                uint32_t truncation = ((uint32_t)patch[position] << 16) |
                                      ((uint32_t)patch[position + 1] << 8) | patch[position + 2];
                if (truncation > tracked)
                    goto done;
                /* Setting the end past the written bytes fills with zeros. */
                target->resize(truncation, 0);
            }
            result = 1;
            goto done;
        }
        if (length - position < 2)
            goto done;
        size = ((uint32_t)patch[position] << 8) | patch[position + 1];
        position += 2;
        if (size != 0) {
            if (length - position < size)
                goto done;
            if (target->size() < (size_t)offset + size)
                target->resize((size_t)offset + size, 0);
            memcpy(target->data() + offset, patch + position, size);
            position += size;
        } else {
            uint32_t count = 0;
            uint8_t value = 0;

            if (length - position < 3)
                goto done;
            count = ((uint32_t)patch[position] << 8) | patch[position + 1];
            value = patch[position + 2];
            position += 3;
            /* A run of 0 writes nothing and so does not lengthen the file. */
            if (count > 0) {
                if (target->size() < (size_t)offset + count)
                    target->resize((size_t)offset + count, 0);
                memset(target->data() + offset, value, count);
            }
            size = count;
        }
        if ((uint64_t)offset + size > tracked)
            tracked = (uint64_t)offset + size;
    }
done:
    return result;
}

static void fail_check(const char *what)
{
    fprintf(stderr, "patch reader check failed: %s\n", what);
    abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready = 0;
    /* Kept between inputs: their capacity spares a 16 MiB allocation each time. */
    static std::vector<uint8_t> initial(INITIAL_TARGET_SIZE);
    static std::vector<uint8_t> expected;
    char *result_text = NULL;
    int with_text = 0;
    int expected_result = 0;
    int result = 0;
    int header = 0;
    patch_survey survey;
    uint64_t patched_size = 0;
    int foretold = 0;

    if (!ready) {
        if (!make_work_files(WORK_FILE_NAMES, work_files, WORK_FILE_COUNT))
            fail_check("cannot make a work folder");
        ready = 1;
    }
    for (size_t i = 0; i < initial.size(); i++)
        initial[i] = (uint8_t)(0xA0 + i);
    if (!write_whole_file(patch_path, data, size) ||
        !write_whole_file(target_path, initial.data(), initial.size()))
        fail_check("cannot write the work files");

    header = size >= 5 && memcmp(data, "PATCH", 5) == 0;
    if (is_ips_file(patch_path) != header)
        fail_check("is_ips_file disagrees with the header");

    /* The result must not depend on whether a text buffer was given; the
     * input decides which way it is called, so both ways get explored. The
     * buffer is exactly the documented size, so the sanitizer sees any
     * write beyond it. */
    with_text = size > 5 && (data[size - 1] & 1);
    if (with_text) {
        result_text = (char *)malloc(RESULT_TEXT_SIZE);
        if (result_text == NULL)
            fail_check("out of memory");
        memset(result_text, 0x55, RESULT_TEXT_SIZE);
    }
    result = apply_ips_patch(target_path, patch_path, result_text, NULL, UM_PROGRESS);

    expected.assign(initial.begin(), initial.end());
    expected_result = model_apply(data, size, &expected);
    if (result != expected_result)
        fail_check("result differs from the model");
    if (with_text && memchr(result_text, '\0', RESULT_TEXT_SIZE) == NULL)
        fail_check("result text is not terminated inside its buffer");
    if (with_text && result_text[0] == '\0')
        fail_check("no result text was formatted");
    if (!file_equals(target_path, expected))
        fail_check("target bytes differ from the model");

    /* The survey reads to the end marker exactly when the applier does, and
     * tells the patched length unless the truncation is refused. */
    foretold = survey_patch(patch_path, NULL, NULL, &survey) &&
               patched_length(&survey, INITIAL_TARGET_SIZE, &patched_size);
    if (foretold != expected_result)
        fail_check("the survey foretells another result");
    if (foretold && patched_size != expected.size())
        fail_check("the survey foretells another length");
    free(result_text);
    return 0;
}
