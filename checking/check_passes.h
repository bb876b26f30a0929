/* What the passes of the checking core share, inside checking/ only
 * (file_check.h is their contract): noting a failure into its record, the
 * reading of an input in blocks with the pass's progress and the job's
 * stop request, and the patched-result pass that the file pass runs
 * between reading the file's head and hashing it. */
#ifndef TAVRIX_CHECK_PASSES_H
#define TAVRIX_CHECK_PASSES_H

#include <stdint.h>

#include "checking/file_check.h"
#include "engine/ips_format.h"
#include "platform/platform.h"

/* The blocks in which the passes read and hash their inputs: the most a
 * pass reads or hashes between two looks at the stop request, and between
 * two reports of its progress. */
#define CHECK_BLOCK_SIZE (2u * 1024u * 1024u)

/* Fills failure: kind, text (TEXT_ROLE_COUNT unless
 * CHECK_FAILED_WITH_TEXT), the input and its path, and the system's reason
 * for the first failing call since platform_forget_failure(); no place
 * where reading stopped. */
void note_check_failure(check_failure *failure, enum check_input input,
                        enum check_failure_kind kind, enum text_role text, const char *path);

/* Notes that the job's stop was requested while input was read: no
 * reason, no place. */
void note_check_stopped(check_failure *failure, enum check_input input, const char *path);

/* A pass's progress over all it reads: done of total bytes, told to
 * progress (null: to nobody). */
struct check_meter {
    const check_progress *progress;
    uint64_t done;
    uint64_t total;
};

/* Counts bytes more as read and tells the progress. */
void advance_meter(check_meter *meter, uint64_t bytes);

/* An input read from its start, block after block. */
struct check_reader {
    platform_file file;
    enum check_input input;
    const char *path;
    uint64_t size;     /* its size when it was opened */
    uint64_t position; /* the next byte to read */
};

/* Opens the input at path shared for reading and learns its size. 0 with
 * failure (CHECK_FAILED_WITH_TEXT: TEXT_COULD_NOT_BE_OPENED or
 * TEXT_COULD_NOT_GET_FILE_SIZE). The reader is to be closed either way. */
int open_check_reader(check_reader *reader, enum check_input input, const char *path,
                      check_failure *failure);

/* Looks at the stop request, then reads the input's next want bytes (no
 * more than are left of its size) into block and counts them on meter. 0
 * with failure: CHECK_STOPPED, or CHECK_READ_FAILED or CHECK_CUT_SHORT
 * with where reading stopped. */
int read_check_block(check_reader *reader, uint8_t *block, uint32_t want, check_meter *meter,
                     check_failure *failure);

void close_check_reader(check_reader *reader);

/* Notes a failure of survey_patch on the patch at patch_path, with where
 * reading stopped for a damaged patch. */
void note_survey_failure(check_failure *failure, const char *patch_path,
                         const patch_survey *survey);

/* The blocks of the file that a patch can write in, placed beneath a
 * copier header too: bits 0 up to CHECK_REACH_BLOCKS of written_blocks. */
#define CHECK_REACH_BLOCKS \
    ((IPS_REACH + COPIER_HEADER_SIZE + CHECK_BLOCK_SIZE - 1) / CHECK_BLOCK_SIZE)

/* Fills form from the sizes alone: whether patch applies to a file of
 * file_size bytes and the patched size. */
void decide_patched_form(const patch_check *patch, uint64_t file_size, patched_form *form);

/* One block of the patched forms: the block at position, and for each
 * placement where blocks[placement] is not null, that form's bytes there
 * (CHECK_BLOCK_SIZE of room, the file's bytes copied in and zeros beyond
 * the file's end), into which write_patch_block writes every record's
 * part that falls in the block, so placed, in patch order. */
struct patched_block {
    uint64_t position;
    uint8_t *blocks[PATCH_PLACEMENT_COUNT];
};

/* Reads the patch at patch_path again for one block, its bytes counted on
 * meter. 0 with failure (CHECK_PATCH) when it cannot be read or a stop was
 * requested. */
int write_patch_block(const char *patch_path, patched_block *block, check_meter *meter,
                      check_failure *failure);

#endif
