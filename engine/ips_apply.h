/* Reading and applying IPS patches in place. */
#ifndef TAVRIX_IPS_APPLY_H
#define TAVRIX_IPS_APPLY_H

#include <stdint.h>

#include "engine/result_message.h"
#include "platform/platform.h"

/* 1 when the file opens and its first 5 bytes are "PATCH". */
int is_ips_file(const char *path);

/* The same look, telling a file that cannot be read apart from one that is
 * no patch: 1 when the file opened and its start could be read, with
 * *is_ips 1 when it starts with "PATCH", else 0; 0 when it could not be
 * opened or read, the platform having noted why (failure_reason.h). */
int read_ips_header(const char *path, int *is_ips);

/* Applies the patch to the target in place. result_text, when not null,
 * is a run text buffer of RESULT_TEXT_SIZE bytes (base/result_text.h) and
 * receives the one result message. */
int apply_ips_patch(const char *target_path, const char *patch_path, char *result_text,
                    platform_window window, uint32_t progress_message);

/* The same, where the file patched stands for another: its messages name
 * shown_path instead of target_path (a copy written under a temporary name
 * is named as the output the user chose). */
int apply_ips_patch_named(const char *target_path, const char *shown_path,
                          const char *patch_path, char *result_text, platform_window window,
                          uint32_t progress_message);

/* The same, with its outcome as a record (result_message.h) in place of the
 * formatted sentence: for an operation that tells its front end which file
 * the run failed on. */
int apply_ips_patch_with_result(const char *target_path, const char *shown_path,
                                const char *patch_path, engine_result *result,
                                platform_window window, uint32_t progress_message);

/* How a run's patch meets its target, beyond applying it as it stands.
 *   - shift is added to every record's offset and to the truncation size:
 *     +512 applies a patch beneath a 512-byte header that it was not made
 *     for, -512 one made for a file with such a header that this target
 *     lacks. The target's length is seen by the patch shifted the other
 *     way, so the truncation is checked as if the header were there or
 *     gone. A record, or the part of one, that falls before the target's
 *     start is left out and counted in left_out; a truncation size that
 *     falls there fails the run ("Truncate information is invalid.").
 *   - progress_from and progress_to: the share of the job's progress that
 *     this run covers, for one patch of several applied in turn; the last
 *     message is "Complete" only when the run ends the job's progress
 *     (progress_to 100). */
struct apply_settings {
    int32_t shift;
    uint32_t progress_from;
    uint32_t progress_to;
    uint32_t left_out; /* set by the run */
};

/* The patch applied as it stands, with the whole of the progress. */
#define APPLY_SETTINGS_PLAIN {0, 0, 100, 0}

/* apply_ips_patch_with_result with settings. */
int apply_ips_patch_set(const char *target_path, const char *shown_path, const char *patch_path,
                        apply_settings *settings, engine_result *result, platform_window window,
                        uint32_t progress_message);

#endif
