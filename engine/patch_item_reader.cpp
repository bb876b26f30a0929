/* Reading a patch item by item (read_patch_item, patch_reader.h). Apart
 * from patch_reader.cpp so that a program that only applies patches, as
 * the Windows programs do, links none of it. */
#include "engine/patch_reader.h"

#include "engine/ips_format.h"

int read_patch_item(patch_reader *in, uint32_t patch_length, uint8_t *room, patch_item *item)
{
    const uint8_t *field = NULL;
    uint32_t left = 0; /* bytes of the patch after the offset field */
    int ok = 0;

    item->start = patch_position(in);
    item->has_truncation = 0;
    item->truncation = 0;
    item->data = NULL;
    item->value = 0;
    item->length = 0;
    field = patch_position(in) != patch_length ? take_patch(in, 3, room) : NULL;
    if (field == NULL)
        goto done;
    item->offset = get_ips_number3(field);
    left = patch_length - patch_position(in);
    if (item->offset == EOF_AS_OFFSET && (left == 0 || left == 3)) {
        item->kind = PATCH_END;
        item->offset = 0;
        if (left == 3) {
            field = take_patch(in, 3, room);
            if (field == NULL)
                goto done;
            item->has_truncation = 1;
            item->truncation = get_ips_number3(field);
        }
        ok = 1;
        goto done;
    }
    field = take_patch(in, 2, room);
    if (field == NULL)
        goto done;
    item->length = get_ips_number2(field);
    if (item->length != 0) {
        item->kind = PATCH_PLAIN_RECORD;
        item->data = take_patch(in, item->length, room);
        ok = item->data != NULL;
    } else {
        item->kind = PATCH_RUN_RECORD;
        field = take_patch(in, 3, room);
        if (field != NULL) {
            item->length = get_ips_number2(field);
            item->value = field[2];
            ok = 1;
        }
    }
done:
    return ok;
}
