/* The file pass (see file_check.h). The file is read once, in blocks.
 * With a patch, its head, as far as a patch can reach (IPS_REACH), is held
 * whole, since the patched-result pass writes the records into a copy of
 * it; the rest, or the whole file when no patch is given, is read in
 * blocks that every checksum stream shares, each hashed while the next is
 * read. Memory stays at two heads and two blocks with a patch, two blocks
 * without one. */
#include "checking/file_check.h"

#include <stdlib.h>
#include <string.h>

#include "checking/check_passes.h"
#include "engine/ips_format.h"
#include "engine/job_stop.h"
#include "platform/platform.h"

static_assert(CHECK_FORM_COUNT == CHECKSUM_MAX_STREAMS, "one checksum stream per form");

/* What the file pass holds while it works. */
struct file_pass {
    check_reader reader;
    check_meter meter;
    uint32_t head_size; /* bytes of the file held in head */
    uint8_t *head;      /* the file's first head_size bytes; null without a patch */
    uint8_t *patched;   /* IPS_REACH bytes: the head as the patch leaves it, where it applies */
    uint8_t *blocks[2]; /* CHECK_BLOCK_SIZE each */
};

int size_suggests_copier_header(uint64_t size)
{
    return size % COPIER_UNIT == COPIER_HEADER_SIZE;
}

/* Whether the request's rule hashes the file without its header. */
static int hashes_headerless(enum headerless_rule rule, uint64_t size)
{
    if (rule == HEADERLESS_WHERE_SIZE_SUGGESTS_HEADER)
        return size_suggests_copier_header(size);
    return size > COPIER_HEADER_SIZE;
}

/* Opens the file and readies the blocks and, with a patch, the head's
 * room. 0 with check->failure. The pass is to be ended in either case. */
static int begin_file_pass(file_pass *pass, const file_check_request *request, file_check *check)
{
    int have_memory = 0;

    memset(pass, 0, sizeof *pass);
    if (!open_check_reader(&pass->reader, CHECK_FILE, request->path, &check->failure))
        return 0;
    check->size = pass->reader.size;
    pass->blocks[0] = (uint8_t *)platform_alloc(CHECK_BLOCK_SIZE);
    pass->blocks[1] = (uint8_t *)platform_alloc(CHECK_BLOCK_SIZE);
    have_memory = pass->blocks[0] != NULL && pass->blocks[1] != NULL;
    if (have_memory && request->patch_path != NULL) {
        pass->head_size = (uint32_t)(check->size < IPS_REACH ? check->size : IPS_REACH);
        pass->head = (uint8_t *)platform_alloc(pass->head_size);
        have_memory = pass->head != NULL;
    }
    if (!have_memory)
        note_check_failure(&check->failure, CHECK_FILE, CHECK_FAILED_WITH_TEXT,
                           TEXT_MEMORY_ALLOCATION_FAILED, request->path);
    return have_memory;
}

/* Reads the held head, in one read: the native info job's tests of
 * failing reads count the reads, so the head, at most IPS_REACH bytes, is
 * the one stretch where a stop waits for more than a block (some eight
 * blocks, far below a second's reading). 0 with check->failure. */
static int read_head(file_pass *pass, file_check *check)
{
    if (pass->head_size == 0)
        return 1;
    return read_check_block(&pass->reader, pass->head, pass->head_size, &pass->meter,
                            &check->failure);
}

static void end_file_pass(file_pass *pass)
{
    free(pass->patched);
    platform_free(pass->head);
    platform_free(pass->blocks[0]);
    platform_free(pass->blocks[1]);
    close_check_reader(&pass->reader);
}

/* A slice of a stream: from, up to end, of the bytes at position..position
 * + length; empty where they do not meet. */
static size_t slice(uint64_t position, size_t length, uint64_t from, uint64_t end,
                    size_t *skip)
{
    uint64_t first = position > from ? position : from;
    uint64_t last = position + length < end ? position + length : end;

    *skip = first > position ? (size_t)(first - position) : 0;
    return last > first ? (size_t)(last - first) : 0;
}

/* Hands the streams their parts of the bytes at position: the file's own
 * (file_bytes), and the patched file's (patched_bytes), length bytes each. */
static void feed_block(checksum_run *run, const file_check *check, uint64_t position,
                       const uint8_t *file_bytes, const uint8_t *patched_bytes, size_t length)
{
    const uint8_t *data[CHECK_FORM_COUNT] = {NULL, NULL, NULL};
    size_t lengths[CHECK_FORM_COUNT] = {0, 0, 0};
    size_t skip = 0;

    lengths[CHECK_FORM_FILE] = slice(position, length, 0, check->size, &skip);
    data[CHECK_FORM_FILE] = file_bytes + skip;
    if (check->patched.applies) {
        lengths[CHECK_FORM_PATCHED] = slice(position, length, 0, check->patched.size, &skip);
        data[CHECK_FORM_PATCHED] = patched_bytes + skip;
    }
    if (check->headerless) {
        lengths[CHECK_FORM_HEADERLESS] =
            slice(position, length, COPIER_HEADER_SIZE, check->size, &skip);
        data[CHECK_FORM_HEADERLESS] = file_bytes + skip;
    }
    feed_checksums(run, data, lengths);
}

/* Hashes every form: the head from memory (the file's and the patched
 * form's), then the rest of the file in blocks, each hashed by every
 * stream while the next is read. 0 with check->failure when a read fails
 * or the file ends early, the threads cannot be had, or a stop is
 * requested. */
static int hash_forms(file_pass *pass, const file_check_request *request, file_check *check)
{
    unsigned kinds[CHECK_FORM_COUNT] = {0, 0, 0};
    checksum_run *run = NULL;
    uint64_t head_end = pass->head != NULL ? IPS_REACH : 0;
    uint64_t position = 0;
    int ok = 1;
    int turn = 0;

    kinds[CHECK_FORM_FILE] = request->kinds;
    kinds[CHECK_FORM_PATCHED] = check->patched.applies ? request->kinds : 0;
    kinds[CHECK_FORM_HEADERLESS] = check->headerless ? request->kinds : 0;
    run = start_checksums(CHECK_FORM_COUNT, kinds);
    if (run == NULL) {
        note_check_failure(&check->failure, CHECK_FILE, CHECK_NO_CHECKSUMS, TEXT_ROLE_COUNT,
                           request->path);
        return 0;
    }
    /* The head: the file's bytes end at its size, the patched form's at
     * its own, which may be longer. Nothing is read here, but hashing a
     * block takes as long as reading one, so a stop is looked for too. */
    for (position = 0;
         ok && position < head_end &&
         (position < check->size || (check->patched.applies && position < check->patched.size));
         position += CHECK_BLOCK_SIZE) {
        size_t length = (size_t)(head_end - position < CHECK_BLOCK_SIZE ? head_end - position
                                                                        : CHECK_BLOCK_SIZE);
        size_t held = position < pass->head_size ? pass->head_size - (size_t)position : 0;
        if (job_stop_requested()) {
            note_check_stopped(&check->failure, CHECK_FILE, request->path);
            ok = 0;
            break;
        }
        /* The file's stream stops at its size, so a slice beyond the held
         * head is never read. */
        feed_block(run, check, position, pass->head + (held > 0 ? position : 0),
                   pass->patched != NULL ? pass->patched + position : NULL, length);
    }
    /* Beyond the head the patched form is the file itself, up to its size. */
    for (position = head_end; ok && position < check->size; position += CHECK_BLOCK_SIZE) {
        uint32_t want = (uint32_t)(check->size - position < CHECK_BLOCK_SIZE
                                       ? check->size - position
                                       : CHECK_BLOCK_SIZE);
        ok = read_check_block(&pass->reader, pass->blocks[turn], want, &pass->meter,
                              &check->failure);
        if (ok)
            feed_block(run, check, position, pass->blocks[turn], pass->blocks[turn], want);
        turn ^= 1;
    }
    finish_checksums(run, check->checksums);
    return ok;
}

int check_file(const file_check_request *request, file_check *check)
{
    file_pass pass;
    int ok = 0;

    memset(check, 0, sizeof *check);
    check->patched.refusal = TEXT_ROLE_COUNT;
    if (!begin_file_pass(&pass, request, check))
        goto done;
    check->header_suggested = size_suggests_copier_header(check->size);
    check->headerless = hashes_headerless(request->headerless_rule, check->size);
    if (request->patch_path != NULL)
        decide_patched_form(request->patch, check->size, &check->patched);
    /* The file, and the patch again where it is applied to the head. */
    pass.meter.progress = request->progress;
    pass.meter.total =
        check->size + (check->patched.applies ? request->patch->survey.patch_length : 0);
    if (!read_head(&pass, check))
        goto done;
    if (check->patched.applies &&
        !form_patched_head(request, check->size, pass.head, pass.head_size, &pass.meter,
                           &pass.patched, &check->patched, &check->failure))
        goto done;
    if (!hash_forms(&pass, request, check))
        goto done;
    ok = 1;
done:
    end_file_pass(&pass);
    return ok;
}
