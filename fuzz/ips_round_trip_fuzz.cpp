/* libFuzzer target for patch creation: each input becomes an unmodified and
 * a modified file, the patch made from them must consist of ascending,
 * non-overlapping records that cover exactly the differing bytes, and
 * applying it to the unmodified file must give the modified file. */
#include "base/result_text.h"
#include "engine/ips_apply.h"
#include "engine/ips_create.h"
#include "engine/progress.h"
#include "fuzz/fuzz_files.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

enum { UNMODIFIED_FILE, MODIFIED_FILE, PATCH_FILE, TARGET_FILE, WORK_FILE_COUNT };
static const char *const WORK_FILE_NAMES[WORK_FILE_COUNT] = {"unmodified.bin", "modified.bin",
                                                             "patch.ips", "target.bin"};
static char work_files[WORK_FILE_COUNT][FUZZ_PATH_SIZE];
static const char *const unmodified_path = work_files[UNMODIFIED_FILE];
static const char *const modified_path = work_files[MODIFIED_FILE];
static const char *const patch_path = work_files[PATCH_FILE];
static const char *const target_path = work_files[TARGET_FILE];

static void fail_check(const char *what)
{
    fprintf(stderr, "patch creation check failed: %s\n", what);
    abort();
}

/* "EOF" read as a record offset. */
static const uint32_t EOF_OFFSET = 0x454F46u;

/* 1 when both files hold the same bytes from `from` up to `to`. */
static int agree(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, size_t from,
                 size_t to)
{
    return from >= to || memcmp(a.data() + from, b.data() + from, to - from) == 0;
}

/* Walks the patch's records and fails unless they ascend without overlap,
 * cover only bytes that differ (or lie beyond the unmodified file's end),
 * cover every such byte, use run-length records only for runs of 4 or more,
 * and end in the end marker with a truncation size exactly when the
 * modified file is shorter. No record starts at EOF_OFFSET: the one due
 * there starts a byte earlier with the modified byte there, so it may
 * repeat the last byte of the record before it, or hold an equal byte. */
static void check_patch_layout(const std::vector<uint8_t> &patch,
                               const std::vector<uint8_t> &unmodified,
                               const std::vector<uint8_t> &modified)
{
    size_t position = 5;
    size_t covered_to = 0; /* every differing byte below this is covered */
    size_t compared = unmodified.size() < modified.size() ? unmodified.size() : modified.size();

    if (patch.size() < 8 || memcmp(patch.data(), "PATCH", 5) != 0)
        fail_check("the patch does not start with its header");
    for (;;) {
        size_t remaining = patch.size() - position;
        uint32_t offset = 0;
        uint32_t length = 0;
        uint32_t first_checked = 0; /* the record's first byte that must differ */

        if (remaining < 3)
            fail_check("the patch ends without its end marker");
        if (memcmp(patch.data() + position, "EOF", 3) == 0 && (remaining == 3 || remaining == 6))
            break;
        if (remaining < 6)
            fail_check("a record is cut short");
        offset = ((uint32_t)patch[position] << 16) | ((uint32_t)patch[position + 1] << 8) |
                 patch[position + 2];
        length = ((uint32_t)patch[position + 3] << 8) | patch[position + 4];
        if (offset == EOF_OFFSET)
            fail_check("a record starts at 0x454F46");
        first_checked = offset;
        if (offset == EOF_OFFSET - 1 && length != 0) {
            if (covered_to == EOF_OFFSET)
                covered_to = offset;
            first_checked = offset + 1;
        }
        if (length != 0) {
            position += 5 + length;
        } else {
            length = ((uint32_t)patch[position + 5] << 8) | patch[position + 6];
            if (length < 4)
                fail_check("a run-length record holds fewer than 4 bytes");
            position += 8;
        }
        if (position > patch.size())
            fail_check("a record runs past the end of the patch");
        if (offset < covered_to)
            fail_check("records overlap or are out of order");
        if (!agree(unmodified, modified, covered_to, offset < compared ? offset : compared))
            fail_check("a differing byte is in no record");
        if ((size_t)offset + length > modified.size())
            fail_check("a record reaches beyond the modified file");
        for (size_t i = first_checked; i < (size_t)offset + length && i < compared; i++)
            if (unmodified[i] == modified[i])
                fail_check("an equal byte is in a record");
        covered_to = (size_t)offset + length;
    }
    if (!agree(unmodified, modified, covered_to, compared))
        fail_check("a differing byte after the last record is in no record");
    if (modified.size() > unmodified.size() && covered_to != modified.size())
        fail_check("the added bytes are not all in the patch");
    if ((patch.size() - position == 6) != (modified.size() < unmodified.size()))
        fail_check("truncation size present when it should not be, or missing");
}

/* Equal bytes in front of both files when the input asks for them, so that
 * what the input decides lies around EOF_OFFSET. */
static const size_t NEAR_EOF_PREFIX = EOF_OFFSET - 64;

/* Input: two bytes choose where the rest splits into A and B; the top two
 * bits of the second, when both are set, that both files start with
 * NEAR_EOF_PREFIX equal bytes (large files, so only for some inputs).
 * The unmodified file is A; the modified file is A xor B over their common
 * length (zero bytes of B keep A's bytes, so equal stretches are easy to
 * find), then B's bytes beyond A's end, or A cut to B's length when B is
 * shorter. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready = 0;
    /* Kept from run to run: their room of several MiB is then made once. */
    static std::vector<uint8_t> unmodified;
    static std::vector<uint8_t> modified;
    static std::vector<uint8_t> patch;
    static std::vector<uint8_t> result_bytes;
    char text[RESULT_TEXT_SIZE];
    size_t split = 0;
    size_t rest = 0;
    const uint8_t *a = NULL;
    const uint8_t *b = NULL;
    size_t a_size = 0;
    size_t b_size = 0;
    size_t prefix = 0;

    if (size < 2)
        return 0;
    if (!ready) {
        if (!make_work_files(WORK_FILE_NAMES, work_files, WORK_FILE_COUNT))
            fail_check("cannot make a work folder");
        ready = 1;
    }
    rest = size - 2;
    split = ((size_t)data[0] | ((size_t)(data[1] & 0x3F) << 8)) % (rest + 1);
    prefix = (data[1] & 0xC0) == 0xC0 ? NEAR_EOF_PREFIX : 0;
    a = data + 2;
    a_size = split;
    b = a + split;
    b_size = rest - split;

    unmodified.resize(prefix + a_size);
    modified.resize(prefix + b_size);
    if (prefix > 0) {
        static std::vector<uint8_t> prefix_bytes;
        if (prefix_bytes.empty())
            for (size_t i = 0; i < prefix; i++)
                prefix_bytes.push_back((uint8_t)(i * 7));
        memcpy(unmodified.data(), prefix_bytes.data(), prefix);
        memcpy(modified.data(), prefix_bytes.data(), prefix);
    }
    for (size_t i = 0; i < a_size; i++)
        unmodified[prefix + i] = a[i];
    for (size_t i = 0; i < b_size; i++)
        modified[prefix + i] = i < a_size ? (uint8_t)(a[i] ^ b[i]) : b[i];

    if (!write_whole_file(unmodified_path, unmodified.data(), unmodified.size()) ||
        !write_whole_file(modified_path, modified.data(), modified.size()) ||
        !write_whole_file(target_path, unmodified.data(), unmodified.size()))
        fail_check("cannot write the work files");

    text[0] = '\0';
    if (!create_ips_patch(unmodified_path, modified_path, patch_path, text, NULL, UM_PROGRESS))
        fail_check("creation failed");
    if (!read_whole_file(patch_path, &patch))
        fail_check("cannot read the patch back");
    check_patch_layout(patch, unmodified, modified);

    if (!apply_ips_patch(target_path, patch_path, text, NULL, UM_PROGRESS))
        fail_check("applying the patch failed");
    if (!read_whole_file(target_path, &result_bytes))
        fail_check("cannot read the patched file back");
    if (result_bytes != modified)
        fail_check("the patched file differs from the modified file");
    return 0;
}
