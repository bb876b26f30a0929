/* Rewriting a patch for a file whose bytes stand `shift` further on than
 * in the file it was made for: the same patch for the file without a
 * 512-byte copier header (shift -512) or with one (+512). Every record
 * moves by the shift and keeps its kind and its bytes, and so does the
 * truncation size; what would land before the file's start (inside the
 * header that is gone) is left out, whole records or the front of one.
 * Applying the result to a file does what applying the patch given with
 * the applier's own shift does (apply_settings in ips_apply.h), so the two
 * ways agree byte for byte.
 *
 * Some patches cannot be moved so: a record or the truncation size that
 * would lie beyond what IPS can address, and a truncation size inside the
 * header that is gone.
 *
 * A record that would start at EOF_AS_OFFSET has an offset field that
 * spells "EOF", which readers that do not go by the patch's length take
 * for the end marker. It is written from one byte earlier when the record
 * in front ends there, since the byte before it is then known, as the
 * creator does. Otherwise nothing that is known can take its place: it
 * is written where it falls, which the format allows (the bytes after it
 * tell it from the end marker), and counted for the caller to warn of. */
#ifndef TAVRIX_PATCH_REBASE_H
#define TAVRIX_PATCH_REBASE_H

#include <stdint.h>

#include "engine/result_message.h"
#include "platform/platform.h"

/* Why a patch that reads well cannot be moved. */
enum rebase_problem {
    REBASE_FINE,
    REBASE_RECORD_BEYOND_REACH,     /* a record would start above MAX_IPS_OFFSET */
    REBASE_TRUNCATION_INSIDE_HEADER, /* the truncation size is below -shift */
    REBASE_TRUNCATION_BEYOND_REACH  /* the truncation size would be above
                                       MAX_IPS_OFFSET */
};

struct rebase_settings {
    int32_t shift;                /* added to every offset and the truncation size */
    /* Set by the run: */
    uint32_t left_out;            /* bytes of records that fell before the start */
    uint32_t records_left_out;    /* records that fell there whole */
    uint32_t at_end_marker;       /* records written at EOF_AS_OFFSET itself */
    enum rebase_problem problem;  /* REBASE_FINE unless the patch cannot be moved */
    uint32_t problem_value;       /* then the record's offset, or the truncation
                                     size, as the patch given holds it */
};

/* A rebase by shift, nothing counted yet. */
static inline rebase_settings new_rebase_settings(int32_t shift)
{
    rebase_settings settings = {};

    settings.shift = shift;
    settings.problem = REBASE_FINE;
    return settings;
}

/* Reads the patch at patch_path to its end marker and writes the moved
 * patch to write_path, which is created (null: a file that cannot be
 * created, as for create_ips_patch_named); its messages name shown_path.
 * Progress goes to window as the applier's does ("Processing patch...").
 * 1 when the whole patch was written; 0 otherwise, with result set: the
 * patch could not be read (the applier's sentences: "... could not be
 * opened.", "... is not an IPS file.", "EOF not found.", a size), the new
 * one not created or written, a stop, or settings->problem set with "An
 * error occurred during creation.". The engine never deletes the file
 * written; after a failure the caller does. */
int rebase_ips_patch(const char *patch_path, const char *write_path, const char *shown_path,
                     rebase_settings *settings, engine_result *result, platform_window window,
                     uint32_t progress_message);

#endif
