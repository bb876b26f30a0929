/* The native program's info job: prints the checking core's records
 * (checking/file_check.h) as "key: value" lines, or as JSON: what a patch
 * holds, and, given a file, that file's checksums, those of the file the
 * patch would make of it and whether it already holds the patch; or, with
 * checksums to expect, only whether each file has them. It reads and
 * writes nothing but its inputs and its output lines: no file is created
 * or changed. Every input is read whole before anything about a file is
 * printed, so a run that fails prints nothing to out but, with the patch
 * alone, the records read before a damaged patch's damage. */
#ifndef TAVRIX_INFO_JOB_H
#define TAVRIX_INFO_JOB_H

#include <stddef.h>
#include <stdio.h>

#include "checking/file_check.h"
#include "platform/platform.h"

/* Room for a failure line: a sentence with an escaped path, the system's
 * reason. */
#define FAILURE_LINE_SIZE 4096

struct info_request {
    const char *patch_path;
    const char *const *files; /* file_count paths; 0: the patch alone */
    int file_count;           /* more than 1 with expected checksums only */
    int list_records;         /* -r: every record first: a line each, or the
                                 JSON array "record" */
    int json;                 /* --json: one object per line */
    /* --expect: the check-only form, one line per file; each checksum as
     * checksums.h writes its kind. */
    const char (*expected)[CHECKSUM_TEXT_SIZE];
    int expected_count;
};

/* Carries out the request, printing to out. A failure goes to err as one
 * line "tavrix: ...". Returns the exit status: 0 when everything was read
 * (and, with expected checksums, every file has them), 1 otherwise. */
int run_info_job(const info_request *request, FILE *out, FILE *err);

/* A stamp taken before an input is read, compared once it has been: a
 * size or a time that differs means another program wrote it meanwhile. */
struct input_stamp {
    int taken;
    platform_file_stamp stamp;
};

void take_stamp(const char *path, input_stamp *before);

/* 1 when the input at path still looks as it did (or no stamp could be
 * taken before); else 0 with failure: the input changed while it was
 * read. */
int unchanged_since(const char *path, enum check_input input, const input_stamp *before,
                    check_failure *failure);

/* The line of a check's failure, as info prints it and apply --expect
 * begins its refusal: "tavrix: ", the sentence with the input's path
 * (escaped, printed_names.h), the system's reason where a call failed,
 * and where reading stopped in a damaged patch. */
void word_check_failure(char *line, size_t size, const check_failure *failure);

#endif
