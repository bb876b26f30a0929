/* Encoding of one differing run into plain and run-length IPS records.
 * Short repeats stay inside plain records; adjacent long repeats form a
 * region that becomes run-length records when it begins the input, follows
 * a forced split, or saves enough (excess above 5); every choice depends on
 * the run's bytes and start offset alone, so a patch is reproducible.
 *
 * From the bottom up: the writers of single records, the writers of
 * records for a stretch of plain data (cut at MAX_IPS_CHUNK) or of one
 * repeated value, the encoder's state and its flush, and encode_run with
 * its fast path for tiny runs beside the general path. */
#include "engine/record_encoder.h"

#include "engine/ips_format.h"

/* Largest run that one run-length record holds; a longer repeat is cut. */
#define FORCED_SPLIT (MAX_IPS_CHUNK + 1u)
/* Runs of this many bytes and more are long. */
#define LONG_RUN 9u
/* A region saves enough to stand alone when its excess is above this. */
#define EXCESS_LIMIT 5u

/* No record starts at EOF_AS_OFFSET. Its offset field would be the bytes
 * "EOF", and readers that take the first "EOF" where a record could begin
 * for the end marker would stop there and drop the rest of the patch. The
 * record due there starts one byte earlier, as a plain record that carries
 * first the modified byte at EOF_AS_OFFSET - 1 (`before`: either the last
 * byte of the record in front, written twice then, or a byte that the two
 * files share), and every other record stays as it would be:
 *   - plain data of n bytes: one plain record of n + 1 bytes at
 *     EOF_AS_OFFSET - 1; when n is MAX_IPS_CHUNK, that record holds all but
 *     the last byte, which follows as a one-byte plain record, so the next
 *     record starts where it would have;
 *   - a run of n bytes: a plain record of `before` and the run's first byte,
 *     then the other n - 1 bytes as a run-length record at
 *     EOF_AS_OFFSET + 1; when fewer than 4 would remain (n is 4), the whole
 *     run goes into the plain record instead, 5 bytes.
 * For a run, bytes points at one byte of the repeated value. */
static int write_records_from_before_eof_offset(uint8_t before, const uint8_t *bytes,
                                                uint32_t size, int repeated, patch_writer *out)
{
    const uint32_t start = EOF_AS_OFFSET - 1;
    uint32_t taken = repeated ? (size - 1 < 4 ? size : 1) : size; /* bytes of the record */
    uint32_t plain_size = taken + 1 <= MAX_IPS_CHUNK ? taken + 1 : MAX_IPS_CHUNK;
    uint32_t i;
    int ok = patch_writer_write_word(out,
                                     ips_number3_bytes(start) | ips_number2_bytes(plain_size) << 24 |
                                         (uint64_t)before << 40,
                                     6);

    if (repeated) {
        for (i = 0; ok && i < taken; i++)
            ok = patch_writer_write(out, bytes, 1);
        if (ok && taken < size)
            ok = write_run_length_record(EOF_AS_OFFSET + 1, size - 1, *bytes, out);
    } else {
        ok = ok && patch_writer_write(out, bytes, plain_size - 1);
        if (ok && plain_size - 1 < size)
            ok = write_plain_record(start + plain_size, 1, bytes + plain_size - 1, out);
    }
    return ok;
}

/* Plain data of any length as plain records of at most MAX_IPS_CHUNK bytes,
 * each starting where the one before ended. A record that would start above
 * MAX_IPS_OFFSET is refused before any of its bytes is written; one that
 * starts at or below it is written whole, however far it reaches. */
static int write_plain_records(uint32_t offset, uint32_t length, const uint8_t *bytes,
                               patch_writer *out)
{
    int ok = 1;

    while (ok && length > 0) {
        uint32_t n = length < MAX_IPS_CHUNK ? length : MAX_IPS_CHUNK;
        ok = offset <= MAX_IPS_OFFSET;
        if (ok && offset == EOF_AS_OFFSET)
            ok = write_records_from_before_eof_offset(bytes[-1], bytes, n, 0, out);
        else if (ok)
            ok = write_plain_record(offset, n, bytes, out);
        offset += n;
        bytes += n;
        length -= n;
    }
    return ok;
}

/* count (1 to MAX_IPS_CHUNK) repetitions of one value as run-length
 * records, refused as plain data is; value points at the repeat's first
 * byte in the input. The general path cuts every longer repeat at
 * FORCED_SPLIT before it comes here, so no cut is needed, and the byte in
 * front of a repeat at EOF_AS_OFFSET is always the input's own. */
static int write_run_length_records(uint32_t offset, uint32_t count, const uint8_t *value,
                                    patch_writer *out)
{
    int ok = offset <= MAX_IPS_OFFSET;

    if (ok && offset == EOF_AS_OFFSET)
        ok = write_records_from_before_eof_offset(value[-1], value, count, 1, out);
    else if (ok)
        ok = write_run_length_record(offset, count, *value, out);
    return ok;
}

/* The encoder's state between the steps of encode_general:
 *   - every input byte before plain_start has been written; plain_start is
 *     at plain_offset in the file;
 *   - the pending plain part is plain_length bytes from plain_start;
 *   - a pending region (region_start not null) follows it directly:
 *     region_start == plain_start + plain_length;
 *   - run_length is the length so far of the run that the byte being
 *     looked at belongs to, 1 to MAX_IPS_CHUNK between steps. */
struct encoder_state {
    uint32_t plain_offset;
    const uint8_t *plain_start;
    uint32_t plain_length;
    const uint8_t *region_start; /* null when no region is pending */
    uint32_t region_length;
    uint32_t run_length;
};

/* A region, cut into its runs, each as run-length records. */
static int write_region(const uint8_t *bytes, uint32_t length, uint32_t offset,
                        patch_writer *out)
{
    uint32_t run_start = 0;
    uint32_t k;
    int ok = 1;

    for (k = 0; ok && k < length; k++) {
        if (k + 1 == length || bytes[k] != bytes[k + 1]) {
            ok = write_run_length_records(offset + run_start, k + 1 - run_start,
                                          bytes + run_start, out);
            run_start = k + 1;
        }
    }
    return ok;
}

/* Writes the pending plain part, then the pending region, and starts the
 * next plain part with the current run less its last byte. */
static int flush_pending(encoder_state *state, patch_writer *out)
{
    int ok = 1;

    if (state->plain_start != state->region_start)
        ok = write_plain_records(state->plain_offset, state->plain_length, state->plain_start,
                                 out);
    if (ok) {
        state->plain_start += state->plain_length + state->region_length;
        state->plain_offset += state->plain_length;
        state->plain_length = state->run_length - 1;
        if (state->region_start != NULL) {
            ok = write_region(state->region_start, state->region_length, state->plain_offset,
                              out);
            state->plain_offset += state->region_length;
            state->region_start = NULL;
            state->region_length = 0;
        }
    }
    return ok;
}

/* The general path: one pass over the bytes, comparing each with the next. */
static int encode_general(uint32_t offset, uint32_t length, const uint8_t *bytes,
                          patch_writer *out)
{
    encoder_state state = {offset, bytes, 0, NULL, 0, 1};
    uint32_t excess = 0;
    int fresh = 1;
    uint32_t k;
    int ok = 1;

    for (k = 0; ok && k + 1 < length; k++) {
        if (bytes[k] == bytes[k + 1]) {
            if (state.run_length == 1 && state.region_start == NULL) {
                state.region_start = bytes + k;
                state.region_length = 0;
                excess = 0;
            }
            state.run_length++;
            if (state.run_length == FORCED_SPLIT) {
                state.region_length += MAX_IPS_CHUNK;
                state.run_length = 1;
                ok = flush_pending(&state, out);
                excess = 0;
                fresh = 1;
            }
        } else {
            if (state.run_length >= LONG_RUN) {
                state.region_length += state.run_length;
                excess += state.run_length - 8u;
            } else {
                if (state.region_start != NULL) {
                    if (excess > EXCESS_LIMIT || fresh)
                        ok = flush_pending(&state, out);
                    else
                        state.plain_length += state.region_length + state.run_length - 1;
                    state.region_start = NULL;
                    state.region_length = 0;
                    excess = 0;
                }
                fresh = 0;
                state.plain_length++;
            }
            state.run_length = 1;
        }
    }

    if (ok) {
        if (state.region_start == NULL) {
            state.plain_length++;
        } else if (!fresh && excess <= EXCESS_LIMIT && state.run_length < LONG_RUN) {
            state.plain_length += state.region_length + state.run_length;
            state.region_start = NULL;
            state.region_length = 0;
        } else if (state.run_length >= 4) {
            state.region_length += state.run_length;
        }
        ok = flush_pending(&state, out);
    }
    if (ok && state.plain_offset < offset + length)
        ok = write_plain_records(state.plain_offset, state.run_length, state.plain_start, out);
    return ok;
}

/* The fast path: a run of 1 to 3 bytes is always one plain record (a last
 * run of 1 to 3 bytes stays plain, and so does every short run before it),
 * written as one word. Dense patches are mostly such runs. */
static inline int encode_tiny(uint32_t offset, uint32_t length, const uint8_t *bytes,
                              patch_writer *out)
{
    uint64_t record = ips_number3_bytes(offset) | ips_number2_bytes(length) << 24 |
                      (uint64_t)bytes[0] << 40;
    int ok = offset <= MAX_IPS_OFFSET;

    if (length > 1)
        record |= (uint64_t)bytes[1] << 48;
    if (length > 2)
        record |= (uint64_t)bytes[2] << 56;
    if (ok && offset == EOF_AS_OFFSET)
        ok = write_plain_records(offset, length, bytes, out);
    else if (ok)
        ok = patch_writer_write_word(out, record, 5 + length);
    return ok;
}

int encode_run(uint32_t offset, uint32_t length, const uint8_t *bytes, patch_writer *out)
{
    int ok = 1;

    if (length > 0 && length < 4)
        ok = encode_tiny(offset, length, bytes, out);
    else if (length > 0)
        ok = encode_general(offset, length, bytes, out);
    return ok;
}
