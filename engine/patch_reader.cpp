/* Forward reading of a patch (see patch_reader.h). */
#include "engine/patch_reader.h"

#include <string.h>

// Gathers a field that the buffer cuts by alternating two steps, copying what the buffer still
// holds into room and refilling it once it is used up, until size bytes are there.
const uint8_t *take_patch_slowly(patch_reader *in, uint32_t size, uint8_t *room)
{
    uint32_t got = 0;
    int ok = 1;

    while (ok && got < size) {
        if (in->next == in->filled) {
            uint32_t done = 0;
            // base takes over what next loses here, so patch_position stays the same across a
            // refill, even one that fails.
            in->base += in->filled;
            in->next = 0;
            in->filled = 0;
            ok = platform_read(in->file, in->buffer, PATCH_READ_BUFFER_SIZE, &done) && done > 0;
            in->filled = ok ? done : 0;
        } else {
            uint32_t take = in->filled - in->next;
            if (take > size - got)
                take = size - got;
            memcpy(room + got, in->buffer + in->next, take);
            in->next += take;
            got += take;
        }
    }
    return ok ? room : NULL;
}
