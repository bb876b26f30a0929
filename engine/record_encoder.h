/* Turns one differing run into IPS records: plain records for varied data,
 * run-length records for long stretches of one byte value. The output
 * depends only on the start offset and the bytes. */
#ifndef TAVRIX_RECORD_ENCODER_H
#define TAVRIX_RECORD_ENCODER_H

#include <stdint.h>

#include "engine/patch_writer.h"

/* Appends the records of the length bytes at offset; 1 when all were
 * written, 0 when a write failed or a record would start above
 * MAX_IPS_OFFSET (the records before it are written). bytes[i] is the
 * modified file's byte at offset + i. When offset is EOF_AS_OFFSET,
 * bytes[-1] must be readable too, as the modified file's byte before the
 * run: no record starts at EOF_AS_OFFSET, and the one due there starts
 * with that byte instead (record_encoder.cpp). */
int encode_run(uint32_t offset, uint32_t length, const uint8_t *bytes, patch_writer *out);

#endif
