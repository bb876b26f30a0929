/* The target's write span (see target_span.h). */
#include "engine/target_span.h"

#include <string.h>

#include "engine/job_stop.h"

/* Bytes read beyond a gap at once, so that the following gaps are known. */
#define GAP_READ_AHEAD (16u * 1024u)

/* 1 when the job may go on to its next read or write; a requested stop
 * fails the span from here on. */
static int may_go_on(target_span *out)
{
    if (!out->failed && job_stop_requested()) {
        out->failed = 1;
        out->stopped = 1;
    }
    return !out->failed;
}

int flush_span(target_span *out)
{
    uint32_t done = 0;

    if (out->used > 0 && may_go_on(out)) {
        if (!out->position_known || out->position != out->start) {
            out->position_known = 0;
            if (!platform_seek(out->file, out->start + out->shift))
                out->failed = 1;
        }
        if (!out->failed &&
            (!platform_write(out->file, out->buffer, out->used, &done) || done != out->used))
            out->failed = 1;
        out->position = out->start + out->used;
        out->position_known = !out->failed;
    }
    out->used = 0;
    return !out->failed;
}

/* Makes the first `need` bytes of the span known by reading the target's
 * bytes after what is held (and a little more). 0 when the file could not
 * be read: the caller then ends the span instead. */
static int fill_span(target_span *out, uint32_t need)
{
    /* At least as much again as is known: a span that keeps needing its
     * gaps filled (a dense patch) takes a few growing reads, each after a
     * seek, not a small one per GAP_READ_AHEAD bytes. */
    uint32_t ahead = out->known > GAP_READ_AHEAD ? out->known : GAP_READ_AHEAD;
    uint32_t want = need - out->known + ahead;
    uint32_t got = 0;
    int ok = 1;

    /* Not reading is as good as a failed read: the span ends here, and the
     * write that follows finds the stop. */
    if (out->known < need && !may_go_on(out)) {
        ok = 0;
    } else if (out->known < need) {
        if (want > TARGET_SPAN_SIZE - out->known)
            want = TARGET_SPAN_SIZE - out->known;
        if (!out->position_known || out->position != out->start + out->known)
            ok = platform_seek(out->file, out->start + out->known + out->shift);
        ok = ok && platform_read(out->file, out->buffer + out->known, want, &got);
        out->position_known = ok;
        out->position = out->start + out->known + got;
        if (ok) {
            /* A read stops short only at the end of the file; what lies
             * beyond reads as zero once a later write has lengthened it. */
            memset(out->buffer + out->known + got, 0, want - got);
            out->known += want;
        }
    }
    return ok;
}

uint8_t *span_for_slowly(target_span *out, uint32_t offset, uint32_t length)
{
    uint32_t end = out->start + out->used;
    int joins = out->used > 0 && offset >= out->start &&
                offset - out->start + length <= TARGET_SPAN_SIZE &&
                (offset <= end ||
                 (offset - end <= GAP_FILL_LIMIT && fill_span(out, offset - out->start)));
    uint8_t *place = NULL;

    if (!joins) {
        flush_span(out);
        out->start = offset;
        out->known = 0;
    }
    if (!out->failed) {
        uint32_t at = offset - out->start;
        place = out->buffer + at;
        /* Nothing to write joins nothing: a gap filled for it stays unwritten. */
        if (length > 0 && at + length > out->used)
            out->used = at + length;
        if (out->used > out->known)
            out->known = out->used;
    }
    return place;
}

int cut_target(target_span *out, uint32_t length)
{
    if (flush_span(out) && may_go_on(out)) {
        out->position_known = 0;
        if (!platform_seek(out->file, length + out->shift) || !platform_set_end(out->file))
            out->failed = 1;
    }
    return !out->failed;
}
