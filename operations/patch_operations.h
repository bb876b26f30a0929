/* The two user-level operations. Each has the shape of a thread start
 * routine: its argument is the address of a job_request, its result 1 when
 * the engine succeeded and 0 otherwise. The output is written beside the
 * old file of its name and takes that name only when complete, so a run
 * that fails leaves the old file as it was (platform.h, outputs that appear
 * whole). */
#ifndef TAVRIX_PATCH_OPERATIONS_H
#define TAVRIX_PATCH_OPERATIONS_H

#include <stdint.h>

#include "engine/patch_rebase.h"
#include "operations/job_request.h"

uint32_t run_apply_operation(void *job);
uint32_t run_create_operation(void *job);

/* The same runs with the output path given instead of derived (null: derived,
 * as above). Every check holds against the given path as against a derived
 * one: it may be neither input, however spelled. replace_any 1: the user
 * consented to replacing whatever file has the output's name when the job
 * ends (a forced or named output); 0: only one that existed when the
 * overwrite question was answered yes, so that a name that was free is
 * never taken from a file that appeared while the job ran. A run without a
 * window counts every question as yes, replacing any file as well. */
uint32_t run_apply_operation_to(const job_request *job, const char *output_path,
                                int replace_any);
uint32_t run_create_operation_to(const job_request *job, const char *output_path,
                                 int replace_any);

/* The most patches one apply may chain. */
#define MAX_APPLY_PATCHES 16

/* What an apply of the native program may ask beyond the Windows
 * program's job:
 *   - patches: patch_count paths (1 to MAX_APPLY_PATCHES) applied in this
 *     order to one copy of the job's second path, each to the result of
 *     the one before, the output written once, whole or not at all; the
 *     derived output name comes from the last. The job's first path is
 *     not read. patch_count 0: the job's first path alone.
 *   - header_shift: added to the offsets and truncation size of every
 *     patch (apply_settings in engine/ips_apply.h): +512 applies beneath a
 *     copier header that the patches were not made for, -512 as if one
 *     they were made for stood in front. The same for each patch of a
 *     chain: it tells how the file differs from what all were made for.
 *   - left_out: set by the run, the bytes of records that fell inside a
 *     missing header, over all patches. */
struct apply_request {
    const char *patches[MAX_APPLY_PATCHES];
    int patch_count;
    int32_t header_shift;
    uint32_t left_out;
};

/* run_apply_operation_to with request (null: the Windows program's job). */
uint32_t run_apply_operation_with(const job_request *job, const char *output_path,
                                  int replace_any, apply_request *request);

/* What a rebase of the native program asks: the patch (the job's first
 * path; the second is not read) written anew with every offset and its
 * truncation size moved by settings.shift (engine/patch_rebase.h), to the
 * output path given or else to the patch's name with `extension` in place
 * of its own. settings is set by the run as the engine sets it. */
struct rebase_request {
    const char *extension;
    rebase_settings settings;
};

/* The rebase, checked and written as a create writes its patch: the patch
 * must exist, be an IPS file and not be the output, however spelled; the
 * questions, what may be replaced (replace_any) and the whole-or-nothing
 * output are those of run_create_operation_to. */
uint32_t run_rebase_operation(const job_request *job, const char *output_path, int replace_any,
                              rebase_request *request);

#endif
