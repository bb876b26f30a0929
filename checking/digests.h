/* MD5 and SHA-1 from the system's own cryptography: the one part of the
 * checksums that differs between systems. Each system has a file of its
 * own behind these names, and the build picks it (digests_libcrypto.cpp
 * natively, OpenSSL's libcrypto through EVP); the streams around them
 * (checksums.cpp) are the same everywhere.
 *
 * Contract: begin_digest gives a running digest or null; update_digest
 * never fails at the call, a failure of the system's is kept and told by
 * finish_digest; whoever began a digest ends it with finish_digest or
 * end_digest, and null does nothing in either. */
#ifndef TAVRIX_DIGESTS_H
#define TAVRIX_DIGESTS_H

#include <stddef.h>
#include <stdint.h>

#include "checking/checksums.h"

/* The longest digest: SHA-1's 20 bytes. */
#define DIGEST_MAX_SIZE 20u

/* One running digest; the layout is the implementation's. */
struct system_digest;

/* 1 when the system has digests of kind (CHECKSUM_MD5 or CHECKSUM_SHA1):
 * natively always; on Windows where CNG gives the algorithm, which Windows
 * before Vista lacks. A run leaves out a kind the system lacks rather than
 * failing for it, so that CRC32 is still told there. */
int system_has_digest(enum checksum_kind kind);

/* A running digest of kind CHECKSUM_MD5 or CHECKSUM_SHA1; null when the
 * system cannot give one (or for any other kind). */
system_digest *begin_digest(enum checksum_kind kind);

/* Adds length bytes at data. */
void update_digest(system_digest *digest, const uint8_t *data, size_t length);

/* Writes the digest's bytes into bytes (DIGEST_MAX_SIZE of room) and
 * releases it. Returns their count (16 for MD5, 20 for SHA-1), or 0 when
 * the system failed on the way. */
unsigned finish_digest(system_digest *digest, uint8_t *bytes);

/* Releases a digest without finishing it. */
void end_digest(system_digest *digest);

#endif
