/* --expect: the file must have every checksum given. apply refuses the
 * job before anything is written when it has not; info --expect tells
 * each file's match and writes nothing. */
#ifndef TAVRIX_EXPECTED_CHECKSUMS_H
#define TAVRIX_EXPECTED_CHECKSUMS_H

#include <stddef.h>

#include "checking/file_check.h"
#include "native/native_options.h"

/* How a file meets the checksums given. */
enum expected_match {
    EXPECTED_MATCH,                /* the file has every one */
    EXPECTED_MATCH_WITHOUT_HEADER, /* not the file, but the file without its first 512
                                      bytes (a copier header) has every one */
    EXPECTED_NO_MATCH
};

struct expected_outcome {
    enum expected_match match;
    /* Unless EXPECTED_MATCH: the first checksum given that the file lacks
     * (its place among those given), the file's own of that kind, and
     * whether the file without its header has it. */
    int first_differing;
    char file_checksum[CHECKSUM_TEXT_SIZE];
    int differing_is_headerless;
};

/* Reads the file at path once for the count checksums in expected (each
 * as checksums.h writes its kind) and fills outcome. The file without its
 * header is hashed where the checking core's rule says it may have one.
 * 0 when the file cannot be read or changed while it was read, with
 * failure. */
int match_expected_checksums(const char *path, const char (*expected)[CHECKSUM_TEXT_SIZE],
                             int count, expected_outcome *outcome, check_failure *failure);

/* 1 when the request's file to be patched (job.second_path) has every
 * checksum of its --expect options, or when there are none. Otherwise 0,
 * with the refusal in line: "tavrix: game.sfc: CRC32 is 1A2B3C4D, expected
 * 00112233; nothing written", for the first checksum given that differs,
 * saying so when the file without its first 512 bytes (a copier header)
 * has it instead; or the reason why the file could not be read. The
 * file's name is escaped as info prints it (printed_names.h). */
int check_expected_checksums(const native_request *request, char *line, size_t size);

#endif
