/* The native program's info job: prints the checking core's records
 * (checking/file_check.h) as "key: value" lines: what a patch holds, and,
 * given a file, that file's checksums, those of the file the patch would
 * make of it and whether it already holds the patch. It reads and writes
 * nothing but its two inputs and its output lines: no file is created or
 * changed. */
#ifndef TAVRIX_INFO_JOB_H
#define TAVRIX_INFO_JOB_H

#include <stddef.h>
#include <stdio.h>

#include "checking/file_check.h"

/* Room for a failure line: a sentence with a path, the system's reason. */
#define FAILURE_LINE_SIZE 1024

/* Prints the patch's lines to out, with one line per record first when
 * list_records is set; with file_path (not null) the file's lines after
 * them. A failure goes to err as one line "tavrix: ...". Returns the exit
 * status: 0 when everything was read, 1 otherwise. */
int run_info_job(const char *patch_path, const char *file_path, int list_records, FILE *out,
                 FILE *err);

/* The line of a check's failure, as info prints it and apply --expect
 * begins its refusal: "tavrix: ", the sentence with the input's path, the
 * system's reason where a call failed, and where reading stopped in a
 * damaged patch. */
void word_check_failure(char *line, size_t size, const check_failure *failure);

#endif
