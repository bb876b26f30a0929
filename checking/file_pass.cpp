/* The file pass (see file_check.h). The file is read once, in blocks that
 * every checksum stream shares, each hashed while the next is read. With
 * a patch, each block of the patched forms (the patch from the file's
 * start, and beneath a copier header) is the file's block itself where no
 * record writes in it and the file does not end in it; else a copy into
 * which the patch, read again for that block alone, writes its records.
 * No record reaches beyond IPS_REACH (512 more beneath a header), so only
 * the first few blocks can need a copy, and the patch is read again once
 * for each block that its records write in: memory stays at six blocks,
 * whatever the number of records, which a patch may have by the million,
 * and a patch that writes in a few places is read again once or twice. */
#include "checking/file_check.h"

#include <stdlib.h>
#include <string.h>

#include "checking/check_passes.h"
#include "engine/ips_format.h"
#include "engine/job_stop.h"
#include "platform/platform.h"

static_assert(CHECK_FORM_COUNT == CHECKSUM_MAX_STREAMS, "one checksum stream per form");
static_assert(CHECK_REACH_BLOCKS <= 32, "a bit per block that a patch can write in");

/* The patched forms, by placement. */
static const enum check_form PLACED_FORMS[PATCH_PLACEMENT_COUNT] = {CHECK_FORM_PATCHED,
                                                                    CHECK_FORM_BENEATH_HEADER};

/* What the file pass holds while it works. */
struct file_pass {
    check_reader reader;
    check_meter meter;
    uint8_t *blocks[2]; /* the file's, CHECK_BLOCK_SIZE each, in turn */
    /* A patched form's copies, by placement, in turn; null where the form
     * is not asked for or does not apply. */
    uint8_t *copies[PATCH_PLACEMENT_COUNT][2];
    /* The blocks that the patch, so placed, is written into (written_blocks
     * of the forms that apply). */
    unsigned written[PATCH_PLACEMENT_COUNT];
};

int size_suggests_copier_header(uint64_t size)
{
    return size % COPIER_UNIT == COPIER_HEADER_SIZE;
}

enum copier_header_guess guess_copier_header(uint64_t size, const uint8_t *first,
                                             uint64_t count)
{
    uint32_t zeros = 0;

    if (size <= COPIER_HEADER_SIZE || !size_suggests_copier_header(size))
        return COPIER_HEADER_NONE;
    if (count < COPIER_HEADER_SIZE)
        return COPIER_HEADER_POSSIBLE;
    for (uint32_t i = COPIER_HEADER_FIELDS; i < COPIER_HEADER_SIZE; i++)
        zeros += first[i] == 0;
    return zeros >= COPIER_HEADER_ZEROS ? COPIER_HEADER_LIKELY : COPIER_HEADER_POSSIBLE;
}

static patched_form *placed_form(file_check *check, int placement)
{
    return placement == PATCH_AT_START ? &check->patched : &check->beneath_header;
}

/* With a patch and a guessed header, the result of applying beneath the
 * header: the patch applied to the file's bytes after its first 512, the
 * header kept in front. */
static void decide_beneath_header(const patch_check *patch, uint64_t file_size,
                                  patched_form *form)
{
    decide_patched_form(patch, file_size - COPIER_HEADER_SIZE, form);
    if (form->applies)
        form->size += COPIER_HEADER_SIZE;
}

/* Opens the file and readies its blocks. 0 with check->failure. The pass
 * is to be ended in either case. */
static int begin_file_pass(file_pass *pass, const file_check_request *request, file_check *check)
{
    memset(pass, 0, sizeof *pass);
    if (!open_check_reader(&pass->reader, CHECK_FILE, request->path, &check->failure))
        return 0;
    check->size = pass->reader.size;
    pass->blocks[0] = (uint8_t *)platform_alloc(CHECK_BLOCK_SIZE);
    pass->blocks[1] = (uint8_t *)platform_alloc(CHECK_BLOCK_SIZE);
    if (pass->blocks[0] != NULL && pass->blocks[1] != NULL)
        return 1;
    note_check_failure(&check->failure, CHECK_FILE, CHECK_FAILED_WITH_TEXT,
                       TEXT_MEMORY_ALLOCATION_FAILED, request->path);
    return 0;
}

/* Readies the copies of the patched forms that apply, and the blocks
 * their records write in, below each form's end. 0 with check->failure. */
static int ready_copies(file_pass *pass, const file_check_request *request, file_check *check)
{
    int have_memory = 1;

    for (int placement = 0; have_memory && placement < PATCH_PLACEMENT_COUNT; placement++) {
        const patched_form *form = placed_form(check, placement);
        if (!form->applies)
            continue;
        for (unsigned block = 0; block < CHECK_REACH_BLOCKS; block++) {
            if ((uint64_t)block * CHECK_BLOCK_SIZE < form->size)
                pass->written[placement] |=
                    request->patch->written_blocks[placement] & (1u << block);
        }
        for (int turn = 0; turn < 2; turn++) {
            pass->copies[placement][turn] = (uint8_t *)platform_alloc(CHECK_BLOCK_SIZE);
            have_memory = have_memory && pass->copies[placement][turn] != NULL;
        }
    }
    if (!have_memory)
        note_check_failure(&check->failure, CHECK_FILE, CHECK_FAILED_WITH_TEXT,
                           TEXT_MEMORY_ALLOCATION_FAILED, request->path);
    return have_memory;
}

static void end_file_pass(file_pass *pass)
{
    for (int placement = 0; placement < PATCH_PLACEMENT_COUNT; placement++) {
        platform_free(pass->copies[placement][0]);
        platform_free(pass->copies[placement][1]);
    }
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

/* The bytes of every form at position, up to the end of the longest. */
struct block_forms {
    uint64_t position;
    const uint8_t *file;                          /* the file's bytes read there */
    const uint8_t *placed[PATCH_PLACEMENT_COUNT]; /* each patched form's */
};

/* Hands the streams their parts of the block. */
static void feed_block(checksum_run *run, const file_check *check, const block_forms *block)
{
    const uint8_t *data[CHECK_FORM_COUNT] = {NULL, NULL, NULL, NULL};
    size_t lengths[CHECK_FORM_COUNT] = {0, 0, 0, 0};
    const patched_form *forms[PATCH_PLACEMENT_COUNT] = {&check->patched,
                                                        &check->beneath_header};
    size_t skip = 0;

    lengths[CHECK_FORM_FILE] = slice(block->position, CHECK_BLOCK_SIZE, 0, check->size, &skip);
    data[CHECK_FORM_FILE] = block->file + skip;
    for (int placement = 0; placement < PATCH_PLACEMENT_COUNT; placement++) {
        enum check_form form = PLACED_FORMS[placement];
        if (!forms[placement]->applies)
            continue;
        lengths[form] = slice(block->position, CHECK_BLOCK_SIZE, 0, forms[placement]->size, &skip);
        data[form] = block->placed[placement] + skip;
    }
    if (check->headerless) {
        lengths[CHECK_FORM_HEADERLESS] =
            slice(block->position, CHECK_BLOCK_SIZE, COPIER_HEADER_SIZE, check->size, &skip);
        data[CHECK_FORM_HEADERLESS] = block->file + skip;
    }
    feed_checksums(run, data, lengths);
}

/* The end of the longest form. */
static uint64_t forms_end(const file_check *check)
{
    uint64_t end = check->size;

    if (check->patched.applies && check->patched.size > end)
        end = check->patched.size;
    if (check->beneath_header.applies && check->beneath_header.size > end)
        end = check->beneath_header.size;
    return end;
}

/* How many times the patch is read again: once for each block that a
 * form that applies has records in. */
static uint64_t patch_rereads(const file_pass *pass)
{
    uint64_t count = 0;

    for (unsigned block = 0; block < CHECK_REACH_BLOCKS; block++)
        count += ((pass->written[PATCH_AT_START] | pass->written[PATCH_BENEATH_HEADER]) >>
                  block) & 1u;
    return count;
}

/* Makes the patched forms' bytes of the block at position, whose file
 * bytes (read bytes of them) are in file_bytes, into the copies of turn
 * where they differ from the file's, and learns whether each form still
 * holds the file's own bytes there. 0 with check->failure when the patch
 * cannot be read again or a stop is requested. */
static int place_patch(file_pass *pass, const file_check_request *request, file_check *check,
                       int turn, const uint8_t *file_bytes, size_t read, block_forms *block)
{
    unsigned bit = block->position / CHECK_BLOCK_SIZE < CHECK_REACH_BLOCKS
                       ? 1u << (block->position / CHECK_BLOCK_SIZE)
                       : 0;
    patched_block written = {block->position, {NULL, NULL}};
    int copied = 0;

    for (int placement = 0; placement < PATCH_PLACEMENT_COUNT; placement++) {
        patched_form *form = placed_form(check, placement);
        uint8_t *copy = pass->copies[placement][turn];
        block->placed[placement] = file_bytes;
        if (!form->applies || block->position >= form->size)
            continue;
        /* The file's own bytes, where no record writes and the file does
         * not end within the form's part of the block. */
        if ((pass->written[placement] & bit) == 0 &&
            (read == CHECK_BLOCK_SIZE || block->position + read >= form->size))
            continue;
        memcpy(copy, file_bytes, read);
        memset(copy + read, 0, CHECK_BLOCK_SIZE - read);
        block->placed[placement] = copy;
        if ((pass->written[placement] & bit) != 0) {
            written.blocks[placement] = copy;
            copied = 1;
        }
    }
    if (copied && !write_patch_block(request->patch_path, &written, &pass->meter, &check->failure))
        return 0;
    /* A form holds the patch where it leaves the file's bytes as they are,
     * up to where the shorter of the two ends: bytes that the truncation
     * cuts away do not count, nor do those past the file's end (which the
     * caller tells apart by the written end). */
    for (int placement = 0; placement < PATCH_PLACEMENT_COUNT; placement++) {
        patched_form *form = placed_form(check, placement);
        size_t skip = 0;
        size_t compared = slice(block->position, read, 0, form->size, &skip);
        if (written.blocks[placement] != NULL && form->holds_patch &&
            memcmp(written.blocks[placement], file_bytes, compared) != 0)
            form->holds_patch = 0;
    }
    return 1;
}

/* Hashes every form, block after block, each hashed by every stream while
 * the next is read and patched. 0 with check->failure when a read fails or
 * the file ends early, the patch cannot be read again, the threads cannot
 * be had, or a stop is requested. */
static int hash_forms(file_pass *pass, const file_check_request *request, file_check *check)
{
    unsigned kinds[CHECK_FORM_COUNT] = {0, 0, 0, 0};
    checksum_run *run = NULL;
    uint64_t end = forms_end(check);
    uint64_t position = 0;
    int ok = 1;
    int turn = 0;

    kinds[CHECK_FORM_FILE] = request->kinds;
    kinds[CHECK_FORM_PATCHED] = check->patched.applies ? request->kinds : 0;
    kinds[CHECK_FORM_HEADERLESS] = check->headerless ? request->kinds : 0;
    kinds[CHECK_FORM_BENEATH_HEADER] = check->beneath_header.applies ? request->kinds : 0;
    run = start_checksums(CHECK_FORM_COUNT, kinds);
    if (run == NULL) {
        note_check_failure(&check->failure, CHECK_FILE, CHECK_NO_CHECKSUMS, TEXT_ROLE_COUNT,
                           request->path);
        return 0;
    }
    for (position = 0; ok && position < end; position += CHECK_BLOCK_SIZE) {
        uint64_t left = position < check->size ? check->size - position : 0;
        uint32_t want = (uint32_t)(left < CHECK_BLOCK_SIZE ? left : CHECK_BLOCK_SIZE);
        block_forms block = {position, pass->blocks[turn], {NULL, NULL}};
        if (want > 0) {
            /* Beyond the file's end, where a patch lengthens it, nothing
             * is read, but patching and hashing a block take as long as
             * reading one, so a stop is looked for all the same. */
            ok = read_check_block(&pass->reader, pass->blocks[turn], want, &pass->meter,
                                  &check->failure);
        } else if (job_stop_requested()) {
            note_check_stopped(&check->failure, CHECK_FILE, request->path);
            ok = 0;
        }
        if (ok && position == 0 && check->headerless)
            check->header_guess = guess_copier_header(check->size, pass->blocks[0], want);
        if (ok)
            ok = place_patch(pass, request, check, turn, pass->blocks[turn], want, &block);
        if (ok)
            feed_block(run, check, &block);
        turn ^= 1;
    }
    finish_checksums(run, check->checksums);
    return ok;
}

/* Where the patch's records end, so placed, and whether that is within
 * the file: a form that writes past the file's end does not hold the
 * patch, though the bytes it shares with the file may be the same. */
static int writes_within_file(const patch_check *patch, const patched_form *form,
                              uint64_t shift, uint64_t file_size)
{
    uint64_t written_end = patch->survey.write_end == 0 ? 0 : patch->survey.write_end + shift;

    if (written_end > form->size)
        written_end = form->size;
    return written_end <= file_size;
}

int check_file(const file_check_request *request, file_check *check)
{
    file_pass pass;
    int ok = 0;

    memset(check, 0, sizeof *check);
    check->patched.refusal = TEXT_ROLE_COUNT;
    check->beneath_header.refusal = TEXT_ROLE_COUNT;
    if (!begin_file_pass(&pass, request, check))
        goto done;
    /* The size alone decides which forms are hashed; the first block only
     * whether a guessed header is likely. */
    check->header_guess = guess_copier_header(check->size, NULL, 0);
    check->headerless = check->header_guess != COPIER_HEADER_NONE;
    if (request->patch_path != NULL) {
        decide_patched_form(request->patch, check->size, &check->patched);
        check->patched.holds_patch =
            check->patched.applies &&
            writes_within_file(request->patch, &check->patched, 0, check->size);
    }
    if (request->patch_path != NULL && check->headerless) {
        decide_beneath_header(request->patch, check->size, &check->beneath_header);
        check->beneath_header.holds_patch =
            check->beneath_header.applies &&
            writes_within_file(request->patch, &check->beneath_header, COPIER_HEADER_SIZE,
                               check->size);
    }
    if (!ready_copies(&pass, request, check))
        goto done;
    /* The file, and the patch again for each block it writes in. */
    pass.meter.progress = request->progress;
    pass.meter.total = check->size;
    if (request->patch_path != NULL)
        pass.meter.total += patch_rereads(&pass) * request->patch->survey.patch_length;
    if (!hash_forms(&pass, request, check))
        goto done;
    ok = 1;
done:
    end_file_pass(&pass);
    return ok;
}
