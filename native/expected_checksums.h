/* apply --expect: the file to be patched must have every checksum given,
 * else the job is refused before anything is written. */
#ifndef TAVRIX_EXPECTED_CHECKSUMS_H
#define TAVRIX_EXPECTED_CHECKSUMS_H

#include <stddef.h>

#include "native/native_options.h"

/* 1 when the request's file to be patched (job.second_path) has every
 * checksum of its --expect options, or when there are none. Otherwise 0,
 * with the refusal in line: "tavrix: game.sfc: CRC32 is 1A2B3C4D, expected
 * 00112233; nothing written", for the first checksum given that differs,
 * saying so when the file without its first 512 bytes (a copier header)
 * has it instead, whatever the file's size suggests, as long as it is
 * longer than that; or the reason why the file could not be read. */
int check_expected_checksums(const native_request *request, char *line, size_t size);

#endif
