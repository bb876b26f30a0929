/* Writers for the fixed parts of an IPS file. */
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
    int ok = 0;

    if (length <= MAX_IPS_OFFSET)
        ok = patch_writer_write_word(out, ips_number3_bytes(length), 3);
    return ok;
}

