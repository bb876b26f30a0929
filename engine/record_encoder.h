/* Turns one differing run into IPS records: plain records for varied data,
 * run-length records for long stretches of one byte value. The output
 * depends only on the start offset and the bytes. */
#ifndef TAVRIX_RECORD_ENCODER_H
#define TAVRIX_RECORD_ENCODER_H

#include <stdint.h>

#include "engine/ips_format.h"
#include "engine/patch_writer.h"

/* The writers of single records, which every writer of records uses (the
 * encoder below, the rebase of a patch). Each returns 1 when all of the
 * record was written. */

/* One plain record of 1 to MAX_IPS_CHUNK bytes at offset: its offset and
 * size fields in one write, then its data. */
static inline int write_plain_record(uint32_t offset, uint32_t size, const uint8_t *bytes,
                                     patch_writer *out)
{
    return patch_writer_write_word(out, ips_number3_bytes(offset) | ips_number2_bytes(size) << 24,
                                   5) &&
           patch_writer_write(out, bytes, size);
}

/* One run-length record of count 0 to MAX_IPS_CHUNK at offset, all four
 * fields (offset, 00 00, count, value) in one write. */
static inline int write_run_length_record(uint32_t offset, uint32_t count, uint8_t value,
                                          patch_writer *out)
{
    return patch_writer_write_word(out,
                                   ips_number3_bytes(offset) | ips_number2_bytes(count) << 40 |
                                       (uint64_t)value << 56,
                                   8);
}

/* Appends the records of the length bytes at offset; 1 when all were
 * written, 0 when a write failed or a record would start above
 * MAX_IPS_OFFSET (the records before it are written). bytes[i] is the
 * modified file's byte at offset + i. When offset is EOF_AS_OFFSET,
 * bytes[-1] must be readable too, as the modified file's byte before the
 * run: no record starts at EOF_AS_OFFSET, and the one due there starts
 * with that byte instead (record_encoder.cpp). */
int encode_run(uint32_t offset, uint32_t length, const uint8_t *bytes, patch_writer *out);

#endif
