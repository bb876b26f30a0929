/* Reading and applying IPS patches in place. */
#ifndef TAVRIX_IPS_APPLY_H
#define TAVRIX_IPS_APPLY_H

#include <stdint.h>

#include "platform/platform.h"

/* 1 when the file opens and its first 5 bytes are "PATCH". */
int is_ips_file(const char *path);

/* Applies the patch to the target in place. result_text, when not null,
 * receives the one result message and must hold any message with a path of
 * 260 characters (RESULT_TEXT_SIZE bytes is enough). */
int apply_ips_patch(const char *target_path, const char *patch_path, char *result_text,
                    platform_window window, uint32_t progress_message);

/* Size of the operations' result text buffer. */
#define RESULT_TEXT_SIZE 908

#endif
