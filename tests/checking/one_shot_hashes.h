/* The checksums of a whole byte string computed in one call each, to
 * hold the checking core's block-by-block streams against: CRC32 from
 * zlib; MD5 and SHA-1 natively from OpenSSL's one-shot EVP_Digest, on
 * Windows from the system's digests (digests.h) given the bytes in one
 * update, which known_digests_test checks against values from Python's
 * hashlib. */
#ifndef TAVRIX_ONE_SHOT_HASHES_H
#define TAVRIX_ONE_SHOT_HASHES_H

#include <string>

#include "tests/support/test_files.h"

struct one_shot {
    std::string crc32, md5, sha1;
};

one_shot hashes_of(const bytes &data);

#endif
