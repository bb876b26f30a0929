/* The comparison of two files (see file_check.h): both are read once,
 * side by side, block by block at the same offsets; each pair of blocks
 * goes to the checksum streams of both files at once and, until the first
 * difference is found, is compared while the streams hash it. The longer
 * file goes on alone once the shorter has ended. Memory stays at two
 * blocks of each file, whatever their sizes. */
#include "checking/file_check.h"

#include <string.h>

#include "checking/check_passes.h"
#include "platform/platform.h"

/* What the comparison holds while it works: for each file its reader and
 * two blocks, one read while the streams hash the other. */
struct compare_pass {
    check_reader readers[COMPARED_FILE_COUNT];
    uint8_t *blocks[2][COMPARED_FILE_COUNT];
    check_meter meter;
};

static enum check_input input_of(int file)
{
    return file == COMPARED_UNMODIFIED ? CHECK_UNMODIFIED_FILE : CHECK_MODIFIED_FILE;
}

/* Opens both files and readies the blocks. 0 with comparison->failure;
 * the pass is to be ended either way. */
static int begin_compare_pass(compare_pass *pass, const file_compare_request *request,
                              file_comparison *comparison)
{
    int ok = 1;

    memset(pass, 0, sizeof *pass);
    for (int file = 0; file < COMPARED_FILE_COUNT; file++)
        pass->readers[file].file = PLATFORM_NO_FILE;
    for (int file = 0; ok && file < COMPARED_FILE_COUNT; file++) {
        ok = open_check_reader(&pass->readers[file], input_of(file), request->paths[file],
                               &comparison->failure);
        comparison->sizes[file] = pass->readers[file].size;
    }
    for (int file = 0; ok && file < COMPARED_FILE_COUNT; file++) {
        for (int turn = 0; ok && turn < 2; turn++) {
            pass->blocks[turn][file] = (uint8_t *)platform_alloc(CHECK_BLOCK_SIZE);
            if (pass->blocks[turn][file] == NULL) {
                note_check_failure(&comparison->failure, input_of(file),
                                   CHECK_FAILED_WITH_TEXT, TEXT_MEMORY_ALLOCATION_FAILED,
                                   request->paths[file]);
                ok = 0;
            }
        }
    }
    pass->meter.progress = request->progress;
    pass->meter.total = comparison->sizes[0] + comparison->sizes[1];
    return ok;
}

static void end_compare_pass(compare_pass *pass)
{
    for (int file = 0; file < COMPARED_FILE_COUNT; file++) {
        platform_free(pass->blocks[0][file]);
        platform_free(pass->blocks[1][file]);
        close_check_reader(&pass->readers[file]);
    }
}

/* The first index below length at which a and b differ, or length. */
static size_t first_unequal(const uint8_t *a, const uint8_t *b, size_t length)
{
    size_t i = 0;

    if (memcmp(a, b, length) == 0)
        return length;
    while (a[i] == b[i])
        i++;
    return i;
}

/* Looks for the first difference in the blocks at position, length bytes
 * of each file (0 for a file that has ended); 1 once it is found. */
static int find_difference(const compare_pass *pass, int turn, uint64_t position,
                           const size_t *lengths, file_comparison *comparison)
{
    size_t common = lengths[0] < lengths[1] ? lengths[0] : lengths[1];
    size_t same = first_unequal(pass->blocks[turn][0], pass->blocks[turn][1], common);

    if (same < common) {
        comparison->likeness = FILES_DIFFER_AT;
    } else if (lengths[0] != lengths[1]) {
        comparison->likeness = FILE_IS_PREFIX_OF_OTHER;
        comparison->shorter = lengths[0] < lengths[1] ? COMPARED_UNMODIFIED : COMPARED_MODIFIED;
    } else {
        return 0;
    }
    comparison->first_difference = position + same;
    return 1;
}

/* Reads both files to their ends, feeding every block to the streams and
 * comparing it until the first difference. 0 with comparison->failure. */
static int read_both(compare_pass *pass, checksum_run *run, file_comparison *comparison)
{
    uint64_t longest = comparison->sizes[0] > comparison->sizes[1] ? comparison->sizes[0]
                                                                   : comparison->sizes[1];
    const uint8_t *data[CHECKSUM_MAX_STREAMS] = {NULL, NULL, NULL};
    size_t lengths[CHECKSUM_MAX_STREAMS] = {0, 0, 0};
    int found = 0;
    int turn = 0;
    int ok = 1;

    for (uint64_t position = 0; ok && position < longest; position += CHECK_BLOCK_SIZE) {
        for (int file = 0; ok && file < COMPARED_FILE_COUNT; file++) {
            uint64_t size = comparison->sizes[file];
            lengths[file] = (size_t)(position >= size                      ? 0
                                     : size - position < CHECK_BLOCK_SIZE ? size - position
                                                                           : CHECK_BLOCK_SIZE);
            data[file] = pass->blocks[turn][file];
            if (lengths[file] > 0)
                ok = read_check_block(&pass->readers[file], pass->blocks[turn][file],
                                      (uint32_t)lengths[file], &pass->meter,
                                      &comparison->failure);
        }
        if (!ok)
            break;
        feed_checksums(run, data, lengths);
        if (!found)
            found = find_difference(pass, turn, position, lengths, comparison);
        turn ^= 1;
    }
    return ok;
}

int compare_files(const file_compare_request *request, file_comparison *comparison)
{
    const unsigned kinds[CHECKSUM_MAX_STREAMS] = {request->kinds, request->kinds, 0};
    char texts[CHECKSUM_MAX_STREAMS][CHECKSUM_KIND_COUNT][CHECKSUM_TEXT_SIZE];
    compare_pass pass;
    checksum_run *run = NULL;
    int ok = 0;

    memset(comparison, 0, sizeof *comparison);
    comparison->likeness = FILES_THE_SAME;
    if (!begin_compare_pass(&pass, request, comparison))
        goto done;
    run = start_checksums(COMPARED_FILE_COUNT, kinds);
    if (run == NULL) {
        note_check_failure(&comparison->failure, CHECK_UNMODIFIED_FILE, CHECK_NO_CHECKSUMS,
                           TEXT_ROLE_COUNT, request->paths[COMPARED_UNMODIFIED]);
        goto done;
    }
    ok = read_both(&pass, run, comparison);
    finish_checksums(run, texts);
    memcpy(comparison->checksums, texts, sizeof comparison->checksums);
done:
    end_compare_pass(&pass);
    return ok;
}
