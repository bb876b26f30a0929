/* The Windows digests (see digests.h): MD5 and SHA-1 from the system's
 * cryptography, CNG (bcrypt.dll). The library is loaded at run time from
 * the system folder alone (library_search.h), as the program's other
 * libraries are, and never imported at load time: a batch run starts with
 * the kernel alone, and a library of that name beside the program is never
 * the one loaded. Each digest loads it for itself and frees it when it
 * ends, so digests begun on any thread need nothing shared. A system
 * without CNG (before Vista) gives no digest. */
#include "checking/digests.h"

#include <windows.h>

#include <bcrypt.h>
#include <stdlib.h>

#include "platform/win32/library_search.h"

/* The calls of bcrypt.dll the digests make, by the headers' own types. */
struct cng_calls {
    decltype(&BCryptOpenAlgorithmProvider) open_algorithm;
    decltype(&BCryptCloseAlgorithmProvider) close_algorithm;
    decltype(&BCryptGetProperty) get_property;
    decltype(&BCryptCreateHash) create_hash;
    decltype(&BCryptHashData) hash_data;
    decltype(&BCryptFinishHash) finish_hash;
    decltype(&BCryptDestroyHash) destroy_hash;
};

struct system_digest {
    HMODULE library; /* bcrypt.dll, loaded for this digest */
    cng_calls calls;
    BCRYPT_ALG_HANDLE algorithm;
    BCRYPT_HASH_HANDLE hash;
    /* The hash object's room: Vista's CNG wants it from the caller (only
     * Windows 7 and later allocate it themselves when given none). */
    UCHAR *object;
    ULONG size;      /* the digest's bytes: 16 for MD5, 20 for SHA-1 */
    int failed;      /* an update the system refused */
};

/* Looks one call up into *slot; 1 when bcrypt.dll has it. */
static int look_up(HMODULE library, const char *name, void (**slot)(void))
{
    *slot = (void (*)(void))GetProcAddress(library, name);
    return *slot != NULL;
}

/* Every call of cng_calls from the library; 1 when all are there. */
static int look_up_calls(HMODULE library, cng_calls *calls)
{
    return look_up(library, "BCryptOpenAlgorithmProvider",
                   (void (**)(void)) & calls->open_algorithm) &&
           look_up(library, "BCryptCloseAlgorithmProvider",
                   (void (**)(void)) & calls->close_algorithm) &&
           look_up(library, "BCryptGetProperty", (void (**)(void)) & calls->get_property) &&
           look_up(library, "BCryptCreateHash", (void (**)(void)) & calls->create_hash) &&
           look_up(library, "BCryptHashData", (void (**)(void)) & calls->hash_data) &&
           look_up(library, "BCryptFinishHash", (void (**)(void)) & calls->finish_hash) &&
           look_up(library, "BCryptDestroyHash", (void (**)(void)) & calls->destroy_hash);
}

/* A property of the algorithm that is a ULONG; 1 when the system told it. */
static int ulong_property(system_digest *digest, LPCWSTR name, ULONG *value)
{
    ULONG told = 0;
    NTSTATUS status = digest->calls.get_property(digest->algorithm, name, (PUCHAR)value,
                                                 sizeof *value, &told, 0);

    return BCRYPT_SUCCESS(status) && told == sizeof *value;
}

static LPCWSTR algorithm_of(enum checksum_kind kind)
{
    return kind == CHECKSUM_MD5 ? BCRYPT_MD5_ALGORITHM
           : kind == CHECKSUM_SHA1 ? BCRYPT_SHA1_ALGORITHM
                                   : NULL;
}

int system_has_digest(enum checksum_kind kind)
{
    LPCWSTR name = algorithm_of(kind);
    HMODULE library = NULL;
    cng_calls calls;
    BCRYPT_ALG_HANDLE algorithm = NULL;
    int has = 0;

    if (name == NULL)
        return 0;
    library = load_system_library("bcrypt.dll");
    if (library == NULL)
        return 0;
    if (look_up_calls(library, &calls) &&
        BCRYPT_SUCCESS(calls.open_algorithm(&algorithm, name, NULL, 0))) {
        calls.close_algorithm(algorithm, 0);
        has = 1;
    }
    FreeLibrary(library);
    return has;
}

system_digest *begin_digest(enum checksum_kind kind)
{
    LPCWSTR name = algorithm_of(kind);
    system_digest *digest = NULL;
    ULONG object_size = 0;
    int ok = 0;

    if (name == NULL)
        goto done;
    digest = (system_digest *)calloc(1, sizeof *digest);
    if (digest == NULL)
        goto done;
    digest->library = load_system_library("bcrypt.dll");
    if (digest->library == NULL || !look_up_calls(digest->library, &digest->calls))
        goto done;
    if (!BCRYPT_SUCCESS(digest->calls.open_algorithm(&digest->algorithm, name, NULL, 0))) {
        digest->algorithm = NULL;
        goto done;
    }
    if (!ulong_property(digest, BCRYPT_OBJECT_LENGTH, &object_size) ||
        !ulong_property(digest, BCRYPT_HASH_LENGTH, &digest->size) ||
        digest->size > DIGEST_MAX_SIZE)
        goto done;
    digest->object = (UCHAR *)malloc(object_size > 0 ? object_size : 1);
    if (digest->object == NULL)
        goto done;
    if (!BCRYPT_SUCCESS(digest->calls.create_hash(digest->algorithm, &digest->hash,
                                                  digest->object, object_size, NULL, 0, 0))) {
        digest->hash = NULL;
        goto done;
    }
    ok = 1;
done:
    if (!ok) {
        end_digest(digest);
        digest = NULL;
    }
    return digest;
}

void update_digest(system_digest *digest, const uint8_t *data, size_t length)
{
    /* The system takes a ULONG of bytes at a time. */
    const size_t MOST = 0x40000000u;

    while (length > 0 && !digest->failed) {
        ULONG part = (ULONG)(length < MOST ? length : MOST);
        if (!BCRYPT_SUCCESS(digest->calls.hash_data(digest->hash, (PUCHAR)data, part, 0)))
            digest->failed = 1;
        data += part;
        length -= part;
    }
}

unsigned finish_digest(system_digest *digest, uint8_t *bytes)
{
    unsigned size = 0;

    if (digest == NULL)
        return 0;
    if (!digest->failed &&
        BCRYPT_SUCCESS(digest->calls.finish_hash(digest->hash, bytes, digest->size, 0)))
        size = digest->size;
    end_digest(digest);
    return size;
}

void end_digest(system_digest *digest)
{
    if (digest == NULL)
        return;
    if (digest->hash != NULL)
        digest->calls.destroy_hash(digest->hash);
    if (digest->algorithm != NULL)
        digest->calls.close_algorithm(digest->algorithm, 0);
    free(digest->object);
    if (digest->library != NULL)
        FreeLibrary(digest->library);
    free(digest);
}
