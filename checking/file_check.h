/* The checking core: what a patch holds, and what it would make of a
 * file, found without writing anything. Each pass fills a plain record
 * that a front end formats (the native info job, apply --expect, the
 * window): figures, checksums as text, and on failure which input failed,
 * how, and the system's reason. Nothing here prints.
 *
 * Passes: check_patch reads the patch once with the engine's reader;
 * check_file reads the file once, in blocks that the checksums of the
 * file, of the file without a copier header and of the patched result
 * share, and, given the patch, applies it in memory to learn whether it
 * applies, the patched size and whether the file already holds it. Memory
 * stays at a few blocks and, with a patch, two copies of the part of the
 * file that a patch can reach (IPS_REACH), however many records the patch
 * holds and whatever the file's size. */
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

/* The input a failure concerns. */
enum check_input { CHECK_PATCH, CHECK_FILE };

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
    CHECK_NO_CHECKSUMS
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

/* ---- The patch ------------------------------------------------------------ */

struct patch_check {
    patch_survey survey;         /* the engine's figures (patch_survey.h) */
    uint64_t least_patched_size; /* the size the patch makes of an empty file */
    check_failure failure;       /* when check_patch returned 0 */
};

/* Reads the patch at patch_path to its end marker with the engine's
 * reader, showing each record to visit (when not null; it returns 1, as
 * this pass has no way to stop early), and fills patch. 0 when the patch
 * cannot be read to its end marker, with patch->failure (CHECK_PATCH). */
int check_patch(const char *patch_path, patch_record_visitor visit, void *context,
                patch_check *patch);

/* ---- The file ----------------------------------------------------------- */

/* 1 when the size suggests a copier header: 512 more than a multiple of
 * 1 KiB, the size a copier made of a cartridge's image. A guess from the
 * size alone. */
int size_suggests_copier_header(uint64_t size);

/* When the file pass also hashes the file without its first
 * COPIER_HEADER_SIZE bytes. */
enum headerless_rule {
    /* Only where the size suggests a copier header: what info shows. */
    HEADERLESS_WHERE_SIZE_SUGGESTS_HEADER,
    /* For every file longer than a copier header, whatever its size
     * suggests: a checksum that a file fails to match can then be told
     * to be that of the file without its first 512 bytes (apply
     * --expect). */
    HEADERLESS_WHERE_LONGER_THAN_HEADER
};

/* The byte streams of the file pass, each with its checksums. */
enum check_form {
    CHECK_FORM_FILE,       /* the file as it is */
    CHECK_FORM_PATCHED,    /* the file that applying the patch would write */
    CHECK_FORM_HEADERLESS, /* the file without its first COPIER_HEADER_SIZE bytes */
    CHECK_FORM_COUNT
};

struct file_check_request {
    const char *path;
    unsigned kinds;               /* the checksums wanted: bit 1 << kind */
    enum headerless_rule headerless_rule;
    /* The patch, for the patched result: its path and check_patch's record
     * of it; a null patch_path checks the file alone. */
    const char *patch_path;
    const patch_check *patch;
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
    int header_suggested; /* size_suggests_copier_header(size) */
    int headerless;       /* the checksums of CHECK_FORM_HEADERLESS were computed,
                             by the request's rule */
    patched_form patched;
    /* The checksums of each form, as checksums.h writes them: those of a
       kind not asked for, or of a form not computed, are "". */
    char checksums[CHECK_FORM_COUNT][CHECKSUM_KIND_COUNT][CHECKSUM_TEXT_SIZE];
    check_failure failure; /* when check_file returned 0 */
};

/* Reads the file once and fills check. 0 when the file cannot be read
 * whole, or the patch cannot be read again to apply it, with
 * check->failure (CHECK_FILE or CHECK_PATCH); nothing else in check is
 * then to be used. A patch that cannot be applied to the file is no
 * failure: check->patched says why. */
int check_file(const file_check_request *request, file_check *check);

#endif
