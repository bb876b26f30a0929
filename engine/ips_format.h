/* The IPS file layout: header "PATCH", plain and run-length records, end
 * marker "EOF", optional 3-byte truncation size; all numbers big-endian.
 * The writers here emit the fixed parts; records are written by
 * record_encoder.h, and patches are read by ips_apply.h. */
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
/* Largest plain record size and run-length count; the reader's buffer size. */
const uint32_t MAX_IPS_CHUNK = 0xFFFFu;
/* "EOF" read as a 3-byte offset. */
const uint32_t EOF_AS_OFFSET = 0x454F46u;

/* Each returns 1 when every byte of its field was written, else 0. */
int write_ips_header(patch_writer *out);
int write_ips_end(patch_writer *out);
/* Refuses (writes nothing, returns 0) a length above MAX_IPS_OFFSET. */
int write_ips_truncation(patch_writer *out, uint32_t length);

/* The low 24 bits of value, most significant byte first. */
/* Inline: the applier and the encoder call them for every record. */
static inline void put_ips_number3(uint8_t *bytes, uint32_t value)
{
    bytes[0] = (uint8_t)(value >> 16);
    bytes[1] = (uint8_t)(value >> 8);
    bytes[2] = (uint8_t)value;
}

static inline void put_ips_number2(uint8_t *bytes, uint32_t value)
{
    bytes[0] = (uint8_t)(value >> 8);
    bytes[1] = (uint8_t)value;
}

static inline uint32_t get_ips_number3(const uint8_t *bytes)
{
    return ((uint32_t)bytes[0] << 16) | ((uint32_t)bytes[1] << 8) | bytes[2];
}

static inline uint32_t get_ips_number2(const uint8_t *bytes)
{
    return ((uint32_t)bytes[0] << 8) | bytes[1];
}

#endif
