/* What a patch holds, without a target: its records read one by one with
 * the engine's own reader (patch_reader.h), each shown to a visitor, and
 * the figures they add up to. Nothing is written anywhere. */
#ifndef TAVRIX_PATCH_SURVEY_H
#define TAVRIX_PATCH_SURVEY_H

#include <stdint.h>

#include "engine/patch_reader.h"
#include "texts/texts.h"

struct patch_survey {
    uint32_t patch_length;
    uint64_t plain_records;
    uint64_t run_records;
    uint64_t bytes_written;  /* every record's length added up, overlaps counted again */
    int writes_any;          /* some record writes at least one byte */
    uint32_t lowest_written; /* the lowest offset written, when writes_any */
    uint32_t write_end;      /* one past the highest offset written; 0 when none */
    uint32_t record_end;     /* the largest offset + length, a count of 0 included:
                                what the truncation size may not exceed */
    int has_truncation;
    uint32_t truncation;
    /* When the survey failed: the reason, and where reading stopped (the
     * first byte of the header or item that could not be read; 0 when the
     * patch could not be opened). */
    enum text_role failure;
    uint32_t stop_position;
};

/* Called for each record in patch order; returns 1 to go on. The item and
 * its data are valid during the call only. */
typedef int (*patch_record_visitor)(void *context, const patch_item *record);

/* Reads the patch at patch_path to its end marker, showing each record to
 * visit (when not null), and fills survey. 0 when the patch cannot be read
 * to its end marker: failure is then one of the engine's own reasons
 * (TEXT_COULD_NOT_BE_OPENED and TEXT_ENGINE_NOT_AN_IPS_FILE name the patch,
 * the others nothing), or a visitor returned 0 (failure left as
 * TEXT_ROLE_COUNT). */
int survey_patch(const char *patch_path, patch_record_visitor visit, void *context,
                 patch_survey *survey);

/* The length of a file that the patch makes of one of target_length bytes
 * (the engine's rules: records lengthen it where they write beyond its
 * end, zero-filled between; the truncation size is its length at the end).
 * 0 when applying would fail: a truncation size beyond both the target and
 * every record's end. */
int patched_length(const patch_survey *survey, uint64_t target_length, uint64_t *length);

#endif
