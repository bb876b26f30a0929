/* Turns one differing run into IPS records: plain records for varied data,
 * run-length records for long stretches of one byte value. The output
 * depends only on the start offset and the bytes. All return 1 or 0. */
#ifndef TAVRIX_RECORD_ENCODER_H
#define TAVRIX_RECORD_ENCODER_H

#include <stdint.h>

#include "engine/patch_writer.h"

struct encoder_state {
    uint32_t plain_offset;
    const uint8_t *plain_start;
    uint32_t plain_length;
    const uint8_t *region_start; /* null when no region is pending */
    uint32_t region_length;
    uint32_t run_length;
};

int encode_run(uint32_t offset, uint32_t length, const uint8_t *bytes, patch_writer *out);
int write_plain_records(uint32_t offset, uint32_t length, const uint8_t *bytes, patch_writer *out);
int write_run_length_records(uint32_t offset, uint32_t count, const uint8_t *value,
                             patch_writer *out);
int write_region(const uint8_t *bytes, uint32_t length, uint32_t offset, patch_writer *out);
int flush_pending(encoder_state *state, patch_writer *out);

#endif
