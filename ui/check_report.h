/* The box that answers File > Check files...: the checking core's records
 * (checking/file_check.h) in lines a user reads and copies, in the
 * edition's texts. Nothing here reads a file or computes a figure; the
 * check itself is check_job.h's, on the worker thread. */
#ifndef TAVRIX_CHECK_REPORT_H
#define TAVRIX_CHECK_REPORT_H

#include <stddef.h>

#include "checking/file_check.h"

/* Room for the longest box: two paths of a path buffer each and some
 * thirty lines, double-byte in the Japanese edition. */
#define CHECK_REPORT_SIZE 4096

/* What one check found. In apply mode the patch and, when file_path is
 * not "", the file to be patched with the patch applied in memory; in
 * create mode the two files side by side. */
struct check_findings {
    int mode;                    /* MODE_APPLY or MODE_CREATE */
    char first_path[PATH_BUFFER_SIZE];  /* apply: the patch; create: the unmodified file */
    char second_path[PATH_BUFFER_SIZE]; /* apply: the file to be patched or "";
                                         * create: the modified file */
    int completed;               /* every pass read all it reads; else failure holds */
    patch_check patch;           /* apply */
    file_check file;             /* apply, with a file */
    file_comparison comparison;  /* create */
    check_failure failure;       /* the failed pass's failure, when not completed */
};

/* The answer to a completed check: the patch's lines; then, with a file,
 * the file's size and checksums, those without a copier header where its
 * size suggests one, and those of the patched file and whether the file
 * already holds the patch, or why the patch cannot be applied to it; in
 * create mode each file's size and checksums and where they first differ.
 * Sections are parted by an empty line. Returns the length written. */
int format_check_report(char *text, size_t size, const check_findings *findings);

/* The warning of a check that could not read an input: the sentence the
 * core's failure names (or "... could not be read." for a read that the
 * table has no sentence for), and on the next line the system's reason
 * where a call failed, unless the input's content is the cause, or, for
 * an input that ended before its size, that it changed while it was
 * read. Returns the length written. */
int format_check_failure(char *text, size_t size, const check_failure *failure);

#endif
