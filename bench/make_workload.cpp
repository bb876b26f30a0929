/* Writes the benchmark's input pairs: an unmodified and a modified file per
 * workload, the same bytes on every run (fixed seeds, own generator).
 * Usage: make_workload NAME FOLDER
 *        make_workload list       the default workloads
 *        make_workload list all   also those run only when named */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

static const uint32_t MIB = 1024u * 1024u;

typedef struct workload {
    const char *name;
    const char *summary;
    uint32_t unmodified_size;
    uint32_t modified_size;
    uint64_t seed;
    int by_default; /* 0: run only when named */
    int streamed;   /* 1: random data throughout, written in pieces (make_streamed) */
} workload;

static const workload WORKLOADS[] = {
    {"edits_4m", "4 MiB, 300 small edits", 4 * MIB, 4 * MIB, 11, 1, 0},
    {"random_1pct_16m", "16 MiB, 1% of bytes changed at random", 16 * MIB, 16 * MIB, 12, 1, 0},
    {"every_other_16m", "16 MiB, every other byte differs", 16 * MIB, 16 * MIB, 13, 1, 0},
    {"first_mib_256m", "256 MiB, edits in the first MiB only", 256 * MIB, 256 * MIB, 14, 1, 0},
    {"grow_8m_12m", "8 MiB grown to 12 MiB, 300 edits", 8 * MIB, 12 * MIB, 15, 1, 0},
    {"shrink_12m_8m", "12 MiB cut to 8 MiB, 300 edits", 12 * MIB, 8 * MIB, 16, 1, 0},
    /* More than a 32-bit process can map twice; sparse beyond the first
     * MiB (zeros), so it costs little disk. */
    {"first_mib_3g_sparse", "3 GiB, edits in the first MiB only, sparse", 3072 * MIB,
     3072 * MIB, 17, 0, 0},
    /* The same edits in 3 GiB of data like a user's: every byte written and
     * incompressible, so that reading it costs what reading a real file
     * costs (holes read faster). Written in pieces, never held whole. */
    {"first_mib_3g_data", "3 GiB of random data, edits in the first MiB only", 3072 * MIB,
     3072 * MIB, 18, 0, 1},
    /* An apply that is nearly all copy: five 3-byte edits, a 48-byte patch,
     * in 1 GiB of data (bench/run.sh times it against cp). */
    {"five_edits_1g", "1 GiB of random data, five 3-byte edits (a 48-byte patch)", 1024 * MIB,
     1024 * MIB, 19, 0, 1},
};

static uint64_t next_random(uint64_t *state)
{
    /* xorshift64*: small, fast, and the same everywhere. */
    uint64_t x = *state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    *state = x;
    return x * 0x2545F4914F6CDD1Dull;
}

static void fill_random(uint8_t *bytes, size_t size, uint64_t *state)
{
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t r = next_random(state);
        memcpy(bytes + i, &r, 8);
    }
    for (; i < size; i++)
        bytes[i] = (uint8_t)next_random(state);
}

/* A different byte: xor with a non-zero value never leaves it equal. */
static uint8_t changed(uint8_t value, uint64_t *state)
{
    return (uint8_t)(value ^ (1 + next_random(state) % 255));
}

/* count edits of 1 to 16 bytes at random places below limit. */
static void small_edits(std::vector<uint8_t> *bytes, uint32_t limit, int count, uint64_t *state)
{
    for (int i = 0; i < count; i++) {
        uint32_t length = 1 + (uint32_t)(next_random(state) % 16);
        uint32_t at = (uint32_t)(next_random(state) % (limit - length));
        for (uint32_t j = 0; j < length; j++)
            (*bytes)[at + j] = changed((*bytes)[at + j], state);
    }
}

/* Five edits of 3 bytes each, far apart in the first 16 MiB, so that each
 * is a record of its own. */
static void five_edits(std::vector<uint8_t> *bytes, uint64_t *state)
{
    const uint32_t places[5] = {MIB, 4 * MIB + 17, 8 * MIB + 1234, 12 * MIB + 5, 16 * MIB - 9};

    for (uint32_t place : places)
        for (uint32_t j = 0; j < 3; j++)
            (*bytes)[place + j] = changed((*bytes)[place + j], state);
}

/* Writes bytes, then lengthens the file with a hole of zeros to length. */
static int write_file(const char *path, const std::vector<uint8_t> &bytes, uint64_t length)
{
    FILE *file = fopen(path, "wb");
    int ok = 0;

    if (file == NULL)
        goto done;
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        goto done;
    if (length > bytes.size() &&
        (fflush(file) != 0 || ftruncate(fileno(file), (off_t)length) != 0))
        goto done;
    ok = 1;
done:
    if (file != NULL && fclose(file) != 0)
        ok = 0;
    if (!ok)
        fprintf(stderr, "make_workload: cannot write %s\n", path);
    return ok;
}

/* The unmodified and the modified file of a large pair of equal sizes,
 * written piece by piece: random data throughout, with the edits of
 * small_edits in the first MiB of the modified file. Each file is written
 * under a temporary name and renamed when complete, so that an interrupted
 * run leaves no pair that looks made. */
static int make_streamed(const workload *w, const char *folder)
{
    const uint32_t PIECE = 16 * MIB;
    std::vector<uint8_t> unmodified(PIECE);
    std::vector<uint8_t> modified;
    uint64_t state = w->seed * 0x9E3779B97F4A7C15ull;
    uint64_t edit_state = ~state;
    char names[4][4096];
    FILE *files[2] = {NULL, NULL};
    int ok = 1;

    snprintf(names[0], sizeof names[0], "%s/%s.unmodified.bin", folder, w->name);
    snprintf(names[1], sizeof names[1], "%s/%s.modified.bin", folder, w->name);
    for (int i = 0; i < 2; i++) {
        snprintf(names[2 + i], sizeof names[2 + i], "%s.part", names[i]);
        files[i] = fopen(names[2 + i], "wb");
        ok = ok && files[i] != NULL;
    }
    for (uint64_t done = 0; ok && done < w->unmodified_size; done += PIECE) {
        uint32_t length = w->unmodified_size - done < PIECE ? (uint32_t)(w->unmodified_size - done)
                                                            : PIECE;
        unmodified.resize(length);
        fill_random(unmodified.data(), length, &state);
        modified = unmodified;
        if (done == 0 && strcmp(w->name, "five_edits_1g") == 0)
            five_edits(&modified, &edit_state);
        else if (done == 0)
            small_edits(&modified, length < MIB ? length : MIB, 300, &edit_state);
        ok = fwrite(unmodified.data(), 1, length, files[0]) == length &&
             fwrite(modified.data(), 1, length, files[1]) == length;
    }
    for (int i = 0; i < 2; i++)
        if (files[i] != NULL && fclose(files[i]) != 0)
            ok = 0;
    for (int i = 0; ok && i < 2; i++)
        ok = rename(names[2 + i], names[i]) == 0;
    if (!ok) {
        remove(names[2]);
        remove(names[3]);
        fprintf(stderr, "make_workload: cannot write %s\n", names[0]);
    }
    return ok;
}

static int make(const workload *w, const char *folder)
{
    /* Above 1 GiB only the first MiB is data; the rest is a hole. */
    int sparse = w->unmodified_size > 1024u * MIB;
    std::vector<uint8_t> unmodified(sparse ? MIB : w->unmodified_size);
    std::vector<uint8_t> modified;
    uint64_t state = w->seed * 0x9E3779B97F4A7C15ull;
    char path[4096];
    int ok = 0;

    fill_random(unmodified.data(), unmodified.size(), &state);
    modified = unmodified;
    if (!sparse)
        modified.resize(w->modified_size);
    if (!sparse && w->modified_size > w->unmodified_size)
        fill_random(modified.data() + w->unmodified_size,
                    w->modified_size - w->unmodified_size, &state);

    if (strcmp(w->name, "random_1pct_16m") == 0) {
        for (uint32_t i = 0; i < w->modified_size / 100; i++) {
            uint32_t at = (uint32_t)(next_random(&state) % w->modified_size);
            modified[at] = changed(unmodified[at], &state);
        }
    } else if (strcmp(w->name, "every_other_16m") == 0) {
        for (uint32_t at = 0; at < w->modified_size; at += 2)
            modified[at] = changed(unmodified[at], &state);
    } else if (strcmp(w->name, "first_mib_256m") == 0 || sparse) {
        small_edits(&modified, MIB, 300, &state);
    } else {
        uint32_t common = w->unmodified_size < w->modified_size ? w->unmodified_size
                                                                : w->modified_size;
        small_edits(&modified, common, 300, &state);
    }

    snprintf(path, sizeof path, "%s/%s.unmodified.bin", folder, w->name);
    if (!write_file(path, unmodified, w->unmodified_size))
        goto done;
    snprintf(path, sizeof path, "%s/%s.modified.bin", folder, w->name);
    if (!write_file(path, modified, w->modified_size))
        goto done;
    ok = 1;
done:
    return ok;
}

int main(int argc, char **argv)
{
    size_t count = sizeof WORKLOADS / sizeof WORKLOADS[0];
    int status = 2;

    if ((argc == 2 || (argc == 3 && strcmp(argv[2], "all") == 0)) &&
        strcmp(argv[1], "list") == 0) {
        for (size_t i = 0; i < count; i++)
            if (WORKLOADS[i].by_default || argc == 3)
                printf("%s\t%s\n", WORKLOADS[i].name, WORKLOADS[i].summary);
        status = 0;
    } else if (argc == 3) {
        status = 1;
        for (size_t i = 0; i < count; i++)
            if (strcmp(argv[1], WORKLOADS[i].name) == 0)
                status = (WORKLOADS[i].streamed ? make_streamed(&WORKLOADS[i], argv[2])
                                                : make(&WORKLOADS[i], argv[2]))
                             ? 0
                             : 1;
        if (status == 1)
            fprintf(stderr, "make_workload: no workload %s, or it could not be written\n",
                    argv[1]);
    } else {
        fprintf(stderr, "usage: make_workload NAME FOLDER | make_workload list [all]\n");
    }
    return status;
}
