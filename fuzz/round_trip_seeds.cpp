/* Writes the round-trip fuzzer's large seeds into a folder:
 *   round_trip_seeds FOLDER
 * Each is an input as the fuzzer reads it (two bytes that choose the split,
 * then A and B): files of 64 KiB and more, with differing stretches and runs
 * that end at, one short of and one past the 65,535-byte limit of a record.
 * The mutator starts near these lengths instead of growing a small seed
 * byte by byte, which a bounded run never gets far with. They are made here
 * rather than kept as files: some 400 KiB of bytes that say less than the
 * lines below. */
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

/* The longest record the format holds. */
static const size_t RECORD_LIMIT = 0xFFFF;
/* The largest split the fuzzer's two bytes choose: the unmodified file's
 * longest length. */
static const size_t LONGEST_SPLIT = 0x3FFF;

/* How a stretch of B is filled. */
enum fill { VARIED, REPEATED };

struct stretch {
    enum fill fill;
    size_t length;
};

struct seed {
    const char *name;
    size_t split; /* A's length */
    struct stretch b[3]; /* B, stretch by stretch; a zero length ends it */
};

/* A is plain ascending bytes; B's varied bytes are never 0 (a zero byte of B
 * leaves A's byte as it is) and never equal to their neighbour, so a varied
 * stretch is one differing stretch with no run in it. */
static const struct seed SEEDS[] = {
    /* Added bytes only: records cut at 65,535 and 131,070. */
    {"added_two_chunks_and_more", 0, {{VARIED, 2 * RECORD_LIMIT + 3}}},
    {"added_one_chunk", 0, {{VARIED, RECORD_LIMIT}}},
    {"added_one_past_a_chunk", 0, {{VARIED, RECORD_LIMIT + 1}}},
    /* A run of added bytes longer than one run-length record holds. */
    {"added_long_run", 0, {{REPEATED, RECORD_LIMIT + 5}}},
    /* A run that straddles the cut at 65,535. */
    {"run_across_the_cut", 0,
     {{VARIED, RECORD_LIMIT - 3}, {REPEATED, 9}, {VARIED, 100}}},
    /* A differing stretch through the whole unmodified file that goes on
     * into added bytes past one record's length. */
    {"difference_across_the_old_end", LONGEST_SPLIT,
     {{VARIED, LONGEST_SPLIT + RECORD_LIMIT + 10}}},
    /* Files of one length, different throughout. */
    {"difference_throughout", LONGEST_SPLIT, {{VARIED, LONGEST_SPLIT}}},
};

static uint8_t varied_byte(size_t i)
{
    return (uint8_t)(i % 251 + 1);
}

static int write_seed(const char *folder, const struct seed *seed)
{
    std::vector<uint8_t> bytes;
    char path[4096];
    FILE *file = NULL;
    size_t b_position = 0;
    int ok = 0;

    /* The split read back modulo the rest's length + 1 is seed->split, since
     * B is never shorter than the split here. */
    bytes.push_back((uint8_t)(seed->split & 0xFF));
    bytes.push_back((uint8_t)((seed->split >> 8) & 0x3F));
    for (size_t i = 0; i < seed->split; i++)
        bytes.push_back((uint8_t)i);
    for (int s = 0; s < 3 && seed->b[s].length > 0; s++) {
        for (size_t i = 0; i < seed->b[s].length; i++, b_position++)
            bytes.push_back(seed->b[s].fill == VARIED ? varied_byte(b_position) : 0x5A);
    }

    if (snprintf(path, sizeof path, "%s/%s", folder, seed->name) >= (int)sizeof path)
        goto done;
    file = fopen(path, "wb");
    if (file == NULL)
        goto done;
    if (fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        goto done;
    ok = 1;
done:
    if (file != NULL && fclose(file) != 0)
        ok = 0;
    if (!ok)
        fprintf(stderr, "round_trip_seeds: cannot write %s\n", path);
    return ok;
}

int main(int argc, char **argv)
{
    int ok = 1;

    if (argc != 2) {
        fprintf(stderr, "usage: round_trip_seeds FOLDER\n");
        return 2;
    }
    if (mkdir(argv[1], 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "round_trip_seeds: cannot make %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    for (size_t i = 0; i < sizeof SEEDS / sizeof SEEDS[0]; i++)
        ok = write_seed(argv[1], &SEEDS[i]) && ok;
    return ok ? 0 : 1;
}
