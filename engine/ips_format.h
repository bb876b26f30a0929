/* The IPS file layout: header "PATCH", plain and run-length records, end
 * marker "EOF", optional 3-byte truncation size; all numbers big-endian.
 * The writers here emit the fixed parts; the encoder (record_encoder.h)
 * writes the records, patch_reader.h reads patches and ips_apply.h applies
 * them. */
#ifndef TAVRIX_IPS_FORMAT_H
#define TAVRIX_IPS_FORMAT_H

#include <stdint.h>

#include "engine/patch_writer.h"

#define IPS_HEADER "PATCH"
#define IPS_HEADER_SIZE 5u
#define IPS_END "EOF"
#define IPS_END_SIZE 3u

/* Largest record offset and largest truncation size. */
const uint32_t MAX_IPS_OFFSET = 0xFFFFFFu;
/* Largest plain record size and run-length count: the size of the room
 * for a record that the read buffer cuts. */
const uint32_t MAX_IPS_CHUNK = 0xFFFFu;
/* No record may start above MAX_IPS_OFFSET and a record holds at most
 * MAX_IPS_CHUNK bytes, so no patch that can be written needs a modified byte
 * at or beyond this position. */
#define IPS_REACH 0x100FFFEu
/* "EOF" read as a 3-byte offset. */
const uint32_t EOF_AS_OFFSET = 0x454F46u;

/* Each returns 1 when every byte of its field was written, else 0. */
int write_ips_header(patch_writer *out);
int write_ips_end(patch_writer *out);
/* Refuses (writes nothing, returns 0) a length above MAX_IPS_OFFSET. */
int write_ips_truncation(patch_writer *out, uint32_t length);

/* A 3- or 2-byte number as the file holds it (the low 24 or 16 bits of
 * value, most significant byte first), given as the first bytes of a word
 * whose byte i is bits 8i to 8i+7: the form in which the writers hand
 * fields to patch_writer_write_word. The one place where numbers are
 * packed for writing. */
static inline uint64_t ips_number3_bytes(uint32_t value)
{
    return ((value >> 16) & 0xFFu) | (value & 0xFF00u) | ((uint64_t)(value & 0xFFu) << 16);
}

static inline uint64_t ips_number2_bytes(uint32_t value)
{
    return ((value >> 8) & 0xFFu) | ((uint64_t)(value & 0xFFu) << 8);
}

/* Reading them back: a 32-bit value whose top bits are zero. */
static inline uint32_t get_ips_number3(const uint8_t *bytes)
{
    return ((uint32_t)bytes[0] << 16) | ((uint32_t)bytes[1] << 8) | bytes[2];
}

static inline uint32_t get_ips_number2(const uint8_t *bytes)
{
    return ((uint32_t)bytes[0] << 8) | bytes[1];
}

#endif
