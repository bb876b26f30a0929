/* Creating an IPS patch from an unmodified and a modified file. */
#ifndef TAVRIX_IPS_CREATE_H
#define TAVRIX_IPS_CREATE_H

#include <stdint.h>

#include "engine/result_message.h"
#include "platform/platform.h"

/* Writes the patch that turns the unmodified file into the modified one.
 * result_text as for apply_ips_patch. The engine never deletes the patch
 * file; after a failure the caller does. */
int create_ips_patch(const char *unmodified_path, const char *modified_path,
                     const char *patch_path, char *result_text, platform_window window,
                     uint32_t progress_message);

/* The same, where the file written stands for another: its messages name
 * shown_path instead of patch_path (a patch written under a temporary name
 * is named as the output the user chose). A null patch_path is a patch file
 * that cannot be created: the run fails there, with that step's message. */
int create_ips_patch_named(const char *unmodified_path, const char *modified_path,
                           const char *patch_path, const char *shown_path, char *result_text,
                           platform_window window, uint32_t progress_message);

/* The same, with its outcome as a record (result_message.h) in place of the
 * formatted sentence. A run that failed because the files differ where a
 * patch cannot address them ends with "An error occurred during creation."
 * and has beyond_reach 1, with first_beyond the first offset at or beyond
 * 16 MiB where they do in the stretch that could not be encoded (for a
 * modified file cut to 16 MiB or more, its length: the unmodified file's
 * byte there is the first that differs); a front end adds that offset as
 * the failure's reason. */
int create_ips_patch_with_result(const char *unmodified_path, const char *modified_path,
                                 const char *patch_path, const char *shown_path,
                                 engine_result *result, platform_window window,
                                 uint32_t progress_message);

#endif
