/* Checksums over several streams at once (see checksums.h). Every lane (a
 * stream and one kind of checksum) has a thread; a block is handed to all
 * lanes at once, and the next is handed out when the slowest lane, MD5,
 * has finished the last, so reading the next block overlaps the hashing
 * and the run takes about as long as MD5 of its longest stream. The lanes
 * are POSIX threads, which MinGW's run time offers too. */
#include "checking/checksums.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "checking/digests.h"

#define MAX_LANES (CHECKSUM_MAX_STREAMS * CHECKSUM_KIND_COUNT)

struct checksum_lane {
    checksum_run *run;
    int stream;
    enum checksum_kind kind;
    uLong crc;
    system_digest *digest; /* MD5 and SHA-1 */
    pthread_t thread;
    int started;
};

struct checksum_run {
    int lane_count;
    checksum_lane lanes[MAX_LANES];
    pthread_mutex_t lock;
    pthread_cond_t handed_out; /* a new block, or the end */
    pthread_cond_t taken;      /* a lane finished the block */
    uint64_t generation;       /* blocks handed out so far */
    int finished_lanes;        /* lanes done with the present block */
    int ending;
    const uint8_t *data[CHECKSUM_MAX_STREAMS];
    size_t length[CHECKSUM_MAX_STREAMS];
};

const char *checksum_name(enum checksum_kind kind)
{
    static const char *const NAMES[CHECKSUM_KIND_COUNT] = {"CRC32", "MD5", "SHA-1"};

    return kind < CHECKSUM_KIND_COUNT ? NAMES[kind] : "";
}

enum checksum_kind checksum_kind_of_length(size_t digits)
{
    if (digits == 8)
        return CHECKSUM_CRC32;
    if (digits == 32)
        return CHECKSUM_MD5;
    if (digits == 40)
        return CHECKSUM_SHA1;
    return CHECKSUM_KIND_COUNT;
}

static void update_lane(checksum_lane *lane, const uint8_t *data, size_t length)
{
    if (length == 0)
        return;
    if (lane->kind == CHECKSUM_CRC32)
        lane->crc = crc32_z(lane->crc, data, length);
    else
        update_digest(lane->digest, data, length);
}

static void *run_lane(void *argument)
{
    checksum_lane *lane = (checksum_lane *)argument;
    checksum_run *run = lane->run;
    uint64_t seen = 0;
    const uint8_t *data = NULL;
    size_t length = 0;

    pthread_mutex_lock(&run->lock);
    for (;;) {
        while (run->generation == seen)
            pthread_cond_wait(&run->handed_out, &run->lock);
        seen = run->generation;
        if (run->ending)
            break;
        data = run->data[lane->stream];
        length = run->length[lane->stream];
        pthread_mutex_unlock(&run->lock);
        update_lane(lane, data, length);
        pthread_mutex_lock(&run->lock);
        if (++run->finished_lanes == run->lane_count)
            pthread_cond_signal(&run->taken);
    }
    pthread_mutex_unlock(&run->lock);
    return NULL;
}

/* Waits, with the lock held, until every lane has finished its block. */
static void wait_for_lanes(checksum_run *run)
{
    while (run->finished_lanes != run->lane_count)
        pthread_cond_wait(&run->taken, &run->lock);
}

static void end_lanes(checksum_run *run)
{
    pthread_mutex_lock(&run->lock);
    wait_for_lanes(run);
    run->ending = 1;
    run->generation++;
    pthread_cond_broadcast(&run->handed_out);
    pthread_mutex_unlock(&run->lock);
    for (int i = 0; i < run->lane_count; i++) {
        if (run->lanes[i].started)
            pthread_join(run->lanes[i].thread, NULL);
    }
}

static void release_run(checksum_run *run)
{
    for (int i = 0; i < run->lane_count; i++)
        end_digest(run->lanes[i].digest);
    pthread_cond_destroy(&run->taken);
    pthread_cond_destroy(&run->handed_out);
    pthread_mutex_destroy(&run->lock);
    free(run);
}

/* Readies one lane's checksum; 1 when it can be computed. */
static int begin_lane(checksum_lane *lane)
{
    lane->crc = crc32_z(0, NULL, 0);
    if (lane->kind == CHECKSUM_CRC32)
        return 1;
    lane->digest = begin_digest(lane->kind);
    return lane->digest != NULL;
}

checksum_run *start_checksums(int streams, const unsigned *kinds)
{
    checksum_run *run = (checksum_run *)calloc(1, sizeof *run);
    int ok = run != NULL && streams >= 1 && streams <= CHECKSUM_MAX_STREAMS;

    if (run == NULL)
        return NULL;
    pthread_mutex_init(&run->lock, NULL);
    pthread_cond_init(&run->handed_out, NULL);
    pthread_cond_init(&run->taken, NULL);
    for (int stream = 0; ok && stream < streams; stream++) {
        for (int kind = 0; ok && kind < CHECKSUM_KIND_COUNT; kind++) {
            checksum_lane *lane = &run->lanes[run->lane_count];
            if ((kinds[stream] & (1u << kind)) == 0)
                continue;
            if (kind != CHECKSUM_CRC32 && !system_has_digest((enum checksum_kind)kind))
                continue;
            lane->run = run;
            lane->stream = stream;
            lane->kind = (enum checksum_kind)kind;
            run->lane_count++;
            ok = begin_lane(lane);
        }
    }
    /* Nothing is pending: every lane counts as done with block 0. */
    run->finished_lanes = run->lane_count;
    for (int i = 0; ok && i < run->lane_count; i++) {
        ok = pthread_create(&run->lanes[i].thread, NULL, run_lane, &run->lanes[i]) == 0;
        run->lanes[i].started = ok;
    }
    if (!ok) {
        end_lanes(run);
        release_run(run);
        run = NULL;
    }
    return run;
}

void feed_checksums(checksum_run *run, const uint8_t *const *data, const size_t *length)
{
    pthread_mutex_lock(&run->lock);
    wait_for_lanes(run);
    for (int stream = 0; stream < CHECKSUM_MAX_STREAMS; stream++) {
        run->data[stream] = data[stream];
        run->length[stream] = length[stream];
    }
    run->finished_lanes = 0;
    run->generation++;
    pthread_cond_broadcast(&run->handed_out);
    pthread_mutex_unlock(&run->lock);
}

static void write_hex(char *text, const uint8_t *bytes, unsigned count)
{
    for (unsigned i = 0; i < count; i++)
        snprintf(text + 2 * i, 3, "%02x", bytes[i]);
}

void finish_checksums(checksum_run *run, char (*texts)[CHECKSUM_KIND_COUNT][CHECKSUM_TEXT_SIZE])
{
    uint8_t digest[DIGEST_MAX_SIZE];
    unsigned size = 0;

    if (run == NULL)
        return;
    end_lanes(run);
    for (int stream = 0; stream < CHECKSUM_MAX_STREAMS; stream++) {
        for (int kind = 0; kind < CHECKSUM_KIND_COUNT; kind++)
            texts[stream][kind][0] = '\0';
    }
    for (int i = 0; i < run->lane_count; i++) {
        checksum_lane *lane = &run->lanes[i];
        char *text = texts[lane->stream][lane->kind];
        if (lane->kind == CHECKSUM_CRC32) {
            snprintf(text, CHECKSUM_TEXT_SIZE, "%08lX", (unsigned long)lane->crc);
            continue;
        }
        size = finish_digest(lane->digest, digest);
        lane->digest = NULL;
        write_hex(text, digest, size);
    }
    release_run(run);
}
