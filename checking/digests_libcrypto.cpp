/* The native digests (see digests.h): MD5 and SHA-1 from OpenSSL's
 * libcrypto through EVP, Debian's package of it. */
#include "checking/digests.h"

#include <openssl/evp.h>
#include <stdlib.h>

struct system_digest {
    EVP_MD_CTX *context;
    int failed; /* an update the library refused */
};

int system_has_digest(enum checksum_kind kind)
{
    return kind == CHECKSUM_MD5 || kind == CHECKSUM_SHA1;
}

system_digest *begin_digest(enum checksum_kind kind)
{
    const EVP_MD *method = kind == CHECKSUM_MD5 ? EVP_md5() : kind == CHECKSUM_SHA1 ? EVP_sha1()
                                                                                   : NULL;
    system_digest *digest = NULL;

    if (method == NULL)
        return NULL;
    // The zeroed record has failed at 0 and a null context, so end_digest can release it even half
    // built.
    digest = (system_digest *)calloc(1, sizeof *digest);
    if (digest != NULL)
        digest->context = EVP_MD_CTX_new();
    if (digest != NULL &&
        (digest->context == NULL || EVP_DigestInit_ex(digest->context, method, NULL) != 1)) {
        end_digest(digest);
        digest = NULL;
    }
    return digest;
}

void update_digest(system_digest *digest, const uint8_t *data, size_t length)
{
    // A refusal only sets the flag, which no later update clears, so finish_digest gives 0 even if
    // the calls after it succeed.
    if (EVP_DigestUpdate(digest->context, data, length) != 1)
        digest->failed = 1;
}

unsigned finish_digest(system_digest *digest, uint8_t *bytes)
{
    // Sized for libcrypto's longest digest, because the caller's bytes has room for only 20 and is
    // written after the size check.
    unsigned char result[EVP_MAX_MD_SIZE];
    unsigned size = 0;

    if (digest == NULL)
        return 0;
    if (!digest->failed && EVP_DigestFinal_ex(digest->context, result, &size) == 1 &&
        size <= DIGEST_MAX_SIZE) {
        for (unsigned i = 0; i < size; i++)
            bytes[i] = result[i];
    } else {
        // With a count of 0, write_hex in checksums.cpp writes no digits and the checksum's text
        // stays "".
        size = 0;
    }
    // Released on success and failure alike, so the caller must drop its pointer, as
    // finish_checksums does before release_run.
    end_digest(digest);
    return size;
}

void end_digest(system_digest *digest)
{
    if (digest == NULL)
        return;
    EVP_MD_CTX_free(digest->context);
    free(digest);
}
