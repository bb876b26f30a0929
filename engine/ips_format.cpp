/* Writers for the fixed parts of an IPS file, and its big-endian numbers. */
#include "engine/ips_format.h"

int write_ips_header(patch_writer *out)
{
    return patch_writer_write(out, IPS_HEADER, IPS_HEADER_SIZE);
}

int write_ips_end(patch_writer *out)
{
    return patch_writer_write(out, IPS_END, IPS_END_SIZE);
}

int write_ips_truncation(patch_writer *out, uint32_t length)
{
    uint8_t bytes[3];
    int ok = 0;

    if (length <= MAX_IPS_OFFSET) {
        put_ips_number3(bytes, length);
        ok = patch_writer_write(out, bytes, 3);
    }
    return ok;
}

void put_ips_number3(uint8_t *bytes, uint32_t value)
{
    bytes[0] = (uint8_t)(value >> 16);
    bytes[1] = (uint8_t)(value >> 8);
    bytes[2] = (uint8_t)value;
}

void put_ips_number2(uint8_t *bytes, uint32_t value)
{
    bytes[0] = (uint8_t)(value >> 8);
    bytes[1] = (uint8_t)value;
}

uint32_t get_ips_number3(const uint8_t *bytes)
{
    return ((uint32_t)bytes[0] << 16) | ((uint32_t)bytes[1] << 8) | bytes[2];
}

uint32_t get_ips_number2(const uint8_t *bytes)
{
    return ((uint32_t)bytes[0] << 8) | bytes[1];
}
