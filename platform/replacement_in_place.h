/* The one case of a replacement that is the same on every platform: an
 * output whose folder leaves no room for a temporary name is written in
 * place, as outputs always were, and a roll back deletes it only when the
 * job changed it (platform.h). Included by each platform's replacement.cpp. */
#ifndef TAVRIX_REPLACEMENT_IN_PLACE_H
#define TAVRIX_REPLACEMENT_IN_PLACE_H

#include <string.h>

#include "platform/platform.h"

/* Makes the output itself the file to write. Written in place, an old
 * read-only copy must be made writable first, as the copy step always
 * needed; an old patch keeps its attributes. */
static inline void begin_in_place(const char *output, platform_replacement *replacement)
{
    strcpy(replacement->path, output);
    replacement->in_place = 1;
    if (!replacement->keep_attributes && replacement->old_exists)
        platform_set_normal_attributes(output);
    platform_get_file_stamp(output, &replacement->before);
}

/* Deletes the output when it did not exist before or its size or write
 * time changed: the job wrote there. A file it never reached stays. */
static inline void roll_back_in_place(const platform_replacement *replacement)
{
    platform_file_stamp after;

    platform_get_file_stamp(replacement->path, &after);
    if (after.exists && (!replacement->before.exists || after.size != replacement->before.size ||
                         after.write_time != replacement->before.write_time))
        platform_delete_file(replacement->path);
}

#endif
