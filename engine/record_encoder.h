/* Turns one differing run into IPS records: plain records for varied data,
 * run-length records for long stretches of one byte value. The output
 * depends only on the start offset and the bytes. All return 1 or 0. */
#ifndef TAVRIX_RECORD_ENCODER_H
#define TAVRIX_RECORD_ENCODER_H

#include <stdint.h>

#include "engine/ips_format.h"
#include "engine/patch_writer.h"

struct encoder_state {
    uint32_t plain_offset;
    const uint8_t *plain_start;
    uint32_t plain_length;
    const uint8_t *region_start; /* null when no region is pending */
    uint32_t region_length;
    uint32_t run_length;
};

/* bytes[i] is the modified file's byte at offset + i. When offset is
 * EOF_AS_OFFSET, bytes[-1] must be readable too, as the modified file's
 * byte before the run: no record starts at EOF_AS_OFFSET, and the one due
 * there starts with that byte instead (record_encoder.cpp). */
int encode_run(uint32_t offset, uint32_t length, const uint8_t *bytes, patch_writer *out);

int write_plain_records(uint32_t offset, uint32_t length, const uint8_t *bytes, patch_writer *out);

/* What encode_run writes for a run of 1 to 3 bytes, which is always one
 * plain record (a last run of 1 to 3 bytes is plain, and so is every short
 * run before it). Inline, for the scan's dense stretches of tiny runs. */
static inline int encode_tiny_run(uint32_t offset, uint32_t length, const uint8_t *bytes,
                                  patch_writer *out)
{
    /* offset, size 00 nn, then the bytes; byte i of the word is bits 8i.. */
    uint64_t record = ((offset >> 16) & 0xFFu) | (offset & 0xFF00u) |
                      ((uint64_t)(offset & 0xFFu) << 16) | (uint64_t)length << 32 |
                      (uint64_t)bytes[0] << 40;
    int ok = offset <= MAX_IPS_OFFSET;

    if (length > 1)
        record |= (uint64_t)bytes[1] << 48;
    if (length > 2)
        record |= (uint64_t)bytes[2] << 56;
    if (offset == EOF_AS_OFFSET)
        ok = write_plain_records(offset, length, bytes, out);
    else if (ok)
        ok = patch_writer_write_word(out, record, 5 + length);
    return ok;
}

int write_run_length_records(uint32_t offset, uint32_t count, const uint8_t *value,
                             patch_writer *out);
int write_region(const uint8_t *bytes, uint32_t length, uint32_t offset, patch_writer *out);
int flush_pending(encoder_state *state, patch_writer *out);

#endif
