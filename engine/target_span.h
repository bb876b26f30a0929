/* Writing records to the target through one span: records that continue
 * or overlap the span, or start a short gap after it (GAP_FILL_LIMIT), join
 * it, the gap being filled with the target's own bytes (zero beyond its
 * end, as a write past the end leaves them); anything else writes the span
 * and starts a new one. Dense patches then cost a few large reads and
 * writes instead of a seek and a write per record, and the file ends up
 * byte for byte as if each record had been written at once.
 *
 * Between calls:
 *   - buffer[0, used) is what the target must hold from `start` on and has
 *     not been written yet; used is 0 when nothing waits (start and known
 *     then mean nothing);
 *   - used <= known <= TARGET_SPAN_SIZE, and buffer[used, known) holds the
 *     target's present bytes from start + used on (read for a gap, or zero
 *     beyond the end of the file), so a record may join anywhere up to
 *     known without reading;
 *   - when position_known is set, the file's position is `position`; it is
 *     cleared whenever a seek or read may have left it elsewhere, and then
 *     the next read or write seeks first;
 *   - once failed is set (a seek or write of the target failed, or a stop
 *     of the job was requested), nothing more is written and every call
 *     reports the failure; stopped tells the stop apart.
 *
 * Offsets, start and position are the patch's: the file's position for
 * one is it plus shift (modulo 2^32), which is 0 unless the patch is
 * applied beneath a header or as if one stood in front; a caller never
 * gives an offset whose file position would fall before the file's start.
 *
 * Every read and write of the target looks at the stop request first
 * (job_stop.h): a patch whose records each fill 64 KiB writes some 8 KiB
 * of target per byte of patch, so the patch's own read position alone
 * would let gigabytes be written between two looks. A read or write is at
 * most TARGET_SPAN_SIZE bytes, so a stop takes effect within that much of
 * the target's traffic. */
#ifndef TAVRIX_TARGET_SPAN_H
#define TAVRIX_TARGET_SPAN_H

#include <stdint.h>

#include "platform/platform.h"

#define TARGET_SPAN_SIZE (256u * 1024u)
/* Largest gap between the span and the next record that is filled from the
 * file rather than ending the span. */
#define GAP_FILL_LIMIT 4096u

struct target_span {
    platform_file file;
    uint8_t *buffer; /* TARGET_SPAN_SIZE bytes, owned by the caller */
    uint32_t start;
    uint32_t used;
    uint32_t known;
    uint32_t position;
    uint32_t shift; /* added to an offset for the file's position */
    int position_known;
    int failed;
    int stopped; /* the failure is a requested stop */
};

/* Writes what waits at its offset; 0 once any seek or write failed or a
 * stop was found requested. */
int flush_span(target_span *out);

/* span_for where the bytes do not continue, overlap or follow the span
 * within what is known. */
uint8_t *span_for_slowly(target_span *out, uint32_t offset, uint32_t length);

/* The place in the span for length bytes at offset, which the caller fills
 * before the next call; a span that cannot take them is written first.
 * Null once any seek or write failed. */
static inline uint8_t *span_for(target_span *out, uint32_t offset, uint32_t length)
{
    uint32_t at = offset - out->start;
    uint8_t *place = NULL;

    /* The common case of dense patches: the record continues or overlaps
     * what waits, or starts a short gap after it whose bytes are known. */
    if (out->used > 0 && offset >= out->start && at + length <= TARGET_SPAN_SIZE &&
        (at <= out->used || (at - out->used <= GAP_FILL_LIMIT && at <= out->known))) {
        place = out->buffer + at;
        if (length > 0 && at + length > out->used)
            out->used = at + length;
        if (out->used > out->known)
            out->known = out->used;
    } else {
        place = span_for_slowly(out, offset, length);
    }
    return place;
}

/* Writes what waits, then sets the target's end at length; 0 once any
 * seek or write failed. */
int cut_target(target_span *out, uint32_t length);

#endif
