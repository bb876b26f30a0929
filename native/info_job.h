/* The native program's info job: what a patch holds, and, given a file,
 * that file's checksums, those of the file the patch would make of it and
 * whether it already holds the patch. It reads and writes nothing but its
 * two inputs and its output lines: no file is created or changed. */
#ifndef TAVRIX_INFO_JOB_H
#define TAVRIX_INFO_JOB_H

#include <stddef.h>
#include <stdio.h>

#include "native/checksums.h"

/* Room for a failure line: a sentence with a path, the system's reason. */
#define FAILURE_LINE_SIZE 1024

/* Prints the patch's lines to out, with one line per record first when
 * list_records is set; with file_path (not null) the file's lines after
 * them. A failure goes to err as one line "tavrix: ...". Returns the exit
 * status: 0 when everything was read, 1 otherwise. */
int run_info_job(const char *patch_path, const char *file_path, int list_records, FILE *out,
                 FILE *err);

/* The checksums of kinds (bit 1 << kind) of the file at path in texts[0],
 * and, for a file longer than a copier header, those of the file without
 * its first 512 bytes in texts[1] (*without_header then 1); a kind not
 * asked for is "". One read of the file. 0 with the failure line
 * ("tavrix: ...") in line when it cannot be read. */
int checksum_file(const char *path, unsigned kinds,
                  char (*texts)[CHECKSUM_KIND_COUNT][CHECKSUM_TEXT_SIZE], int *without_header,
                  char *line, size_t size);

#endif
