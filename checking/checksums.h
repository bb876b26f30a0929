/* The checksums that patch pages publish for the file a patch expects,
 * CRC32, MD5 and SHA-1, computed over several byte streams at once, one
 * thread per stream and kind, as one reader hands out blocks that every
 * stream shares. CRC32 comes from zlib; MD5 and SHA-1 come from the
 * system's own cryptography through digests.h, whose implementation the
 * build picks per system. */
#ifndef TAVRIX_CHECKSUMS_H
#define TAVRIX_CHECKSUMS_H

#include <stddef.h>
#include <stdint.h>

enum checksum_kind { CHECKSUM_CRC32, CHECKSUM_MD5, CHECKSUM_SHA1, CHECKSUM_KIND_COUNT };

/* Every kind: the bits 1 << kind of all of them. */
#define CHECKSUM_ALL_KINDS ((1u << CHECKSUM_KIND_COUNT) - 1u)

/* A checksum as text with its zero: CRC32 as 8 upper-case hex digits, as
 * patch pages print it; MD5 and SHA-1 in lower case, as md5sum and sha1sum
 * print them. */
#define CHECKSUM_TEXT_SIZE 41

/* "CRC32", "MD5", "SHA-1". */
const char *checksum_name(enum checksum_kind kind);

/* The kind that a checksum of this many hex digits is (8, 32, 40), or
 * CHECKSUM_KIND_COUNT for any other length. */
enum checksum_kind checksum_kind_of_length(size_t digits);

/* At most this many streams in one run. */
#define CHECKSUM_MAX_STREAMS 4

/* Running checksums over streams; the layout is checksums.cpp's. */
struct checksum_run;

/* Starts streams (1 to CHECKSUM_MAX_STREAMS) each of which gets the kinds
 * whose bit (1 << kind) is in kinds[stream], each on a thread of its own;
 * a kind that the system lacks is left out, its text "" at the end. Null
 * when memory, a digest the system has, or the threads cannot be had. */
checksum_run *start_checksums(int streams, const unsigned *kinds);

/* Hands every stream its next bytes: data[stream], length[stream] (0 for
 * none), which must stay as they are until the next call of
 * feed_checksums or finish_checksums has returned. The call waits only
 * for the bytes handed out before, so a caller with two buffers reads the
 * next block into one while the threads take the other. */
void feed_checksums(checksum_run *run, const uint8_t *const *data, const size_t *length);

/* Waits for the threads, writes each checksum of each stream into
 * texts[stream][kind] (a kind that was not asked for, that the system
 * lacks, system_has_digest in digests.h, or that it failed to finish gets
 * ""), and releases the run. Null does nothing. */
void finish_checksums(checksum_run *run, char (*texts)[CHECKSUM_KIND_COUNT][CHECKSUM_TEXT_SIZE]);

#endif
