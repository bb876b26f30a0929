/* The checking core: what a patch holds, and what it would make of a
 * file, found without writing anything. Each pass fills a plain record
 * that a front end formats (the native info job, apply --expect, the
 * window): figures, checksums as text, and on failure which input failed,
 * how, and the system's reason. Nothing here prints.
 *
 * Passes: check_patch reads the patch once with the engine's reader;
 * check_file reads the file once, in blocks that the checksums of the
 * file, of the file without a copier header, of the patched result and of
 * the result of applying beneath a copier header share, and, given the
 * patch, applies its records to each block in memory as the block streams
 * past, to learn whether it applies, the patched sizes and whether the
 * file already holds it;
 * compare_files reads two files once, side by side in blocks, for the
 * checksums of each and the first offset where they differ. Memory stays
 * at a few blocks (six with a patch), however many records the patch holds
 * and whatever the files' sizes: the patch is read again for each block
 * that its records reach, rather than held.
 *
 * A pass run from the window's worker tells its progress by bytes read
 * (check_progress) and stops at the window's stop request (job_stop.h),
 * which it looks at before every block it reads or hashes and every record
 * of the patch: it then ends within a block with a failure of its own kind,
 * CHECK_STOPPED, having released everything. */
#ifndef TAVRIX_FILE_CHECK_H
#define TAVRIX_FILE_CHECK_H

#include <stdint.h>

#include "base/path_buffer.h"
#include "checking/checksums.h"
#include "engine/patch_survey.h"
#include "texts/texts.h"

/* A copier header: 512 bytes that the copiers of cartridges wrote in
 * front of a file whose size is a multiple of 1 KiB. */
#define COPIER_HEADER_SIZE 512u
#define COPIER_UNIT 1024u

/* ---- Failures ------------------------------------------------------------ */

/* The input a failure concerns: the patch and the file to be patched of
 * the patch passes, or either file of compare_files. */
enum check_input { CHECK_PATCH, CHECK_FILE, CHECK_UNMODIFIED_FILE, CHECK_MODIFIED_FILE };

/* How a pass failed. */
enum check_failure_kind {
    CHECK_NO_FAILURE,
    /* A failure that the text table has a sentence for, in `text`: the
     * engine's reader on the patch (TEXT_COULD_NOT_BE_OPENED,
     * TEXT_ENGINE_NOT_AN_IPS_FILE, TEXT_EOF_NOT_FOUND, ...), or opening,
     * sizing or finding memory for the file. */
    CHECK_FAILED_WITH_TEXT,
    /* A read of the file failed (the table has no sentence for it). */
    CHECK_READ_FAILED,
    /* The file ended before the size it had when it was opened: it
     * changed while it was read. */
    CHECK_CUT_SHORT,
    /* The checksums could not be started: memory, the system's digests
     * or the threads could not be had. */
    CHECK_NO_CHECKSUMS,
    /* The job's stop was requested (job_stop.h) while the input was read:
     * no reason, and where reading stopped is not told. */
    CHECK_STOPPED
};

#define CHECK_REASON_SIZE 512

struct check_failure {
    enum check_failure_kind kind;
    enum text_role text;         /* with CHECK_FAILED_WITH_TEXT, else TEXT_ROLE_COUNT */
    enum check_input input;
    char path[PATH_BUFFER_SIZE]; /* the input's path, as the caller gave it */
    /* The system's reason for the failing call (platform_failure_reason),
     * when it gave one; else has_reason 0 and reason "". */
    int has_reason;
    char reason[CHECK_REASON_SIZE];
    /* Where reading stopped, when it is known: at byte stop_at of stop_of.
     * For a damaged patch (TEXT_ENGINE_NOT_AN_IPS_FILE, TEXT_EOF_NOT_FOUND)
     * the reader's position in the patch; for a read of the file that
     * failed or came short, the first byte that was not read. */
    int stop_known;
    uint64_t stop_at;
    uint64_t stop_of;
};

/* ---- Progress ------------------------------------------------------------ */

/* Told that a pass has read done bytes of the total it reads in all (for
 * check_file the file and, where the patch applies, the patch again; for
 * compare_files both files). Called on the pass's own thread, after a
 * block or at most about once a block, with done growing up to total;
 * the last call, when the pass reads everything, has done == total. */
typedef void (*check_progress_function)(void *context, uint64_t done, uint64_t total);

struct check_progress {
    check_progress_function report;
    void *context;
};

/* ---- The patch ------------------------------------------------------------ */

/* Where the file pass lays the patch's records: from the file's start, or
 * from the end of a copier header. */
enum patch_placement { PATCH_AT_START, PATCH_BENEATH_HEADER, PATCH_PLACEMENT_COUNT };

struct patch_check {
    patch_survey survey;         /* the engine's figures (patch_survey.h) */
    uint64_t least_patched_size; /* the size the patch makes of an empty file */
    /* The truncation size is 512 more than a multiple of 1 KiB and more
     * than 512: the patch was likely made for a file with a copier header. */
    int truncates_to_headered_size;
    /* For the file pass: bit b when a record, so placed, writes in the
     * file's b-th block of CHECK_BLOCK_SIZE bytes (check_passes.h), so
     * that the pass reads the patch again for those blocks only. */
    unsigned written_blocks[PATCH_PLACEMENT_COUNT];
    check_failure failure;       /* when check_patch returned 0 */
};

/* Reads the patch at patch_path to its end marker with the engine's
 * reader, showing each record to visit (when not null; it returns 1, as
 * this pass has no other way to stop early than the job's stop request),
 * telling progress (when not null) by the patch's bytes, and fills patch.
 * 0 when the patch cannot be read to its end marker, or a stop was
 * requested, with patch->failure (CHECK_PATCH). */
int check_patch(const char *patch_path, patch_record_visitor visit, void *context,
                const check_progress *progress, patch_check *patch);

/* ---- The file ----------------------------------------------------------- */

/* 1 when the size is 512 more than a multiple of 1 KiB, the size a copier
 * made of a cartridge's image (512 itself too: a patch truncating to it
 * is told apart by its caller). */
int size_suggests_copier_header(uint64_t size);

/* How sure the guess of a copier header in front of a file is. */
enum copier_header_guess {
    COPIER_HEADER_NONE,     /* 512 bytes or less, or a size no copier made */
    COPIER_HEADER_POSSIBLE, /* the size alone: 512 more than a multiple of 1 KiB */
    COPIER_HEADER_LIKELY    /* that size, and the first 512 bytes look like a header */
};

/* A copier's header holds its few fields (the image's size in 8 KiB
 * units, a mode byte or two, at most an identifying text and a short
 * memory map) in its first bytes and zeros after them: of the bytes
 * COPIER_HEADER_FIELDS up to 512, at least COPIER_HEADER_ZEROS are zero.
 * The first bytes of a cartridge's image are code, tables or graphics,
 * seldom 448 zeros out of 496 (random bytes have about 2). */
#define COPIER_HEADER_FIELDS 16u
#define COPIER_HEADER_ZEROS 448u

/* The guess for a file of size bytes whose first bytes are first[0 ..
 * count) (count at least min(size, 512); more are not looked at).
 * Whether a header is guessed at all depends on the size alone, so a pass
 * knows before it reads what it hashes; the bytes only make it likely. */
enum copier_header_guess guess_copier_header(uint64_t size, const uint8_t *first,
                                             uint64_t count);

/* The byte streams of the file pass, each with its checksums. */
enum check_form {
    CHECK_FORM_FILE,       /* the file as it is */
    CHECK_FORM_PATCHED,    /* the file that applying the patch would write */
    CHECK_FORM_HEADERLESS, /* the file without its first COPIER_HEADER_SIZE bytes */
    /* The file with its first COPIER_HEADER_SIZE bytes kept in front and
     * the patch applied to what follows them (apply --header=skip). */
    CHECK_FORM_BENEATH_HEADER,
    CHECK_FORM_COUNT
};

struct file_check_request {
    const char *path;
    unsigned kinds;               /* the checksums wanted: bit 1 << kind */
    /* The patch, for the patched result: its path and check_patch's record
     * of it; a null patch_path checks the file alone. */
    const char *patch_path;
    const patch_check *patch;
    const check_progress *progress; /* null: none told */
};

/* What applying the patch would make of the file. */
struct patched_form {
    int asked;              /* the request named a patch */
    int applies;            /* applying would succeed; the fields below hold */
    enum text_role refusal; /* when asked and it would not: the engine's reason
                               (TEXT_FILE_LARGER_THAN_4GB, TEXT_TRUNCATE_INVALID);
                               else TEXT_ROLE_COUNT */
    uint64_t size;          /* the patched file's size */
    /* Every byte that the patch leaves in the patched file is the file's
     * own already (none lies beyond the file's end): applying changes
     * nothing, or only the size where size differs from the file's. */
    int holds_patch;
};

struct file_check {
    uint64_t size;
    enum copier_header_guess header_guess;
    int headerless; /* the checksums of CHECK_FORM_HEADERLESS were computed:
                       wherever a header is guessed */
    patched_form patched;
    /* With a patch and a guessed header, what applying beneath the header
     * would make of the file (CHECK_FORM_BENEATH_HEADER): its size counts
     * the header, and holds_patch tells whether the file holds the patch
     * beneath its header already. Else asked is 0. */
    patched_form beneath_header;
    /* The checksums of each form, as checksums.h writes them: those of a
       kind not asked for, or of a form not computed, are "". */
    char checksums[CHECK_FORM_COUNT][CHECKSUM_KIND_COUNT][CHECKSUM_TEXT_SIZE];
    check_failure failure; /* when check_file returned 0 */
};

/* Reads the file once and fills check. 0 when the file cannot be read
 * whole, or the patch cannot be read again to apply it, or a stop was
 * requested, with check->failure (CHECK_FILE or CHECK_PATCH); nothing else
 * in check is then to be used. A patch that cannot be applied to the file
 * is no failure: check->patched says why. */
int check_file(const file_check_request *request, file_check *check);

/* ---- Two files: create mode ---------------------------------------------- */

enum compared_file { COMPARED_UNMODIFIED, COMPARED_MODIFIED, COMPARED_FILE_COUNT };

struct file_compare_request {
    const char *paths[COMPARED_FILE_COUNT];
    unsigned kinds;                 /* the checksums wanted of each: bit 1 << kind */
    const check_progress *progress; /* null: none told */
};

/* How the two files' bytes relate. */
enum file_likeness {
    FILES_THE_SAME,      /* the same size and the same bytes (two empty files too) */
    FILES_DIFFER_AT,     /* at first_difference both files have a byte, and the bytes differ */
    FILE_IS_PREFIX_OF_OTHER /* every byte of the shorter file (the file `shorter`) is the
                               longer's at the same offset: they first differ at
                               first_difference, the shorter's size, where only the
                               longer has a byte (0 for an empty file) */
};

struct file_comparison {
    uint64_t sizes[COMPARED_FILE_COUNT];
    char checksums[COMPARED_FILE_COUNT][CHECKSUM_KIND_COUNT][CHECKSUM_TEXT_SIZE];
    enum file_likeness likeness;
    uint64_t first_difference; /* unless FILES_THE_SAME */
    enum compared_file shorter; /* with FILE_IS_PREFIX_OF_OTHER */
    check_failure failure;      /* when compare_files returned 0 */
};

/* Reads both files once, side by side in blocks that both checksum runs
 * share, and fills comparison. 0 when either file cannot be read whole, or
 * a stop was requested, with comparison->failure (CHECK_UNMODIFIED_FILE or
 * CHECK_MODIFIED_FILE); nothing else in comparison is then to be used. */
int compare_files(const file_compare_request *request, file_comparison *comparison);

#endif
