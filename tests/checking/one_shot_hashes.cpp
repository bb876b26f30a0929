/* One-shot checksums for the checking core's tests (see one_shot_hashes.h). */
#include "tests/checking/one_shot_hashes.h"

#include <stdio.h>
#include <zlib.h>

#ifdef _WIN32
#include "checking/digests.h"
#else
#include <openssl/evp.h>
#endif

namespace {

// Turns a byte string into CRC32, MD5 and SHA-1 text. hashes_of formats the CRC itself and gets
// the other two through md5_of and sha1_of, whose digest_of differs by platform but ends in hex_of
// on both.
std::string hex_of(const unsigned char *digest, unsigned size)
{
    char hex[3];
    std::string text;

    for (unsigned i = 0; i < size; i++) {
        snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

#ifdef _WIN32
std::string digest_of(enum checksum_kind kind, const bytes &data)
{
    uint8_t digest[DIGEST_MAX_SIZE];
    system_digest *running = begin_digest(kind);

    // The text returned here has letters that are not hex digits, so it can equal no real digest
    // and a comparison fails.
    if (running == nullptr)
        return "no digest";
    update_digest(running, data.data(), data.size());
    return hex_of(digest, finish_digest(running, digest));
}

std::string md5_of(const bytes &data)
{
    return digest_of(CHECKSUM_MD5, data);
}

std::string sha1_of(const bytes &data)
{
    return digest_of(CHECKSUM_SHA1, data);
}
#else
std::string digest_of(const EVP_MD *method, const bytes &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;

    EVP_Digest(data.data(), data.size(), digest, &size, method, nullptr);
    return hex_of(digest, size);
}

std::string md5_of(const bytes &data)
{
    return digest_of(EVP_md5(), data);
}

std::string sha1_of(const bytes &data)
{
    return digest_of(EVP_sha1(), data);
}
#endif

} // namespace

one_shot hashes_of(const bytes &data)
{
    char crc[9];

    // Padded to eight digits in upper case, unlike the lower-case digests: 0x1A2B gives 00001A2B,
    // and empty data 00000000.
    snprintf(crc, sizeof crc, "%08lX", crc32_z(0, data.data(), data.size()));
    return {crc, md5_of(data), sha1_of(data)};
}
