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

#endif
