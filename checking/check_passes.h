/* What the passes of the checking core share, inside checking/ only
 * (file_check.h is their contract): noting a failure into its record, and
 * the patched-result pass that the file pass runs between reading the
 * file's head and hashing it. */
#ifndef TAVRIX_CHECK_PASSES_H
#define TAVRIX_CHECK_PASSES_H

#include <stdint.h>

#include "checking/file_check.h"

/* Fills failure: kind, text (TEXT_ROLE_COUNT unless
 * CHECK_FAILED_WITH_TEXT), the input and its path, and the system's reason
 * for the first failing call since platform_forget_failure(); no place
 * where reading stopped. */
void note_check_failure(check_failure *failure, enum check_input input,
                        enum check_failure_kind kind, enum text_role text, const char *path);

/* Notes a failure of survey_patch on the patch at patch_path, with where
 * reading stopped for a damaged patch. */
void note_survey_failure(check_failure *failure, const char *patch_path,
                         const patch_survey *survey);

/* The patched-result pass: whether request's patch applies to a file of
 * file_size bytes, the patched size, and, where it applies, the patch
 * applied to a copy of the file's head (head_size bytes of head, the
 * file's first min(file_size, IPS_REACH) bytes) in *patched, IPS_REACH
 * bytes that the caller releases with free(); *patched stays null where it
 * does not apply. Fills form. 0 with failure when memory or the patch
 * cannot be had. */
int form_patched_head(const file_check_request *request, uint64_t file_size,
                      const uint8_t *head, uint32_t head_size, uint8_t **patched,
                      patched_form *form, check_failure *failure);

#endif
