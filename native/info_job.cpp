/* The info job (see info_job.h). The patch is read twice with the engine's
 * reader when a file is given: once for its own lines, then to apply its
 * records to a copy of the file's head in memory. No record starts above
 * 0xFFFFFF and none holds more than 0xFFFF bytes, so a patch changes
 * nothing at or beyond IPS_REACH: the head is all that is held, and the
 * rest of the file is read once, in blocks that the checksums of the file
 * and of its patched form share. Memory stays at two heads and two blocks
 * however many records the patch holds. */
#include "native/info_job.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/path_buffer.h"
#include "engine/ips_format.h"
#include "engine/patch_survey.h"
#include "platform/failure_reason.h"
#include "platform/platform.h"
#include "native/checksums.h"
#include "texts/texts.h"

/* The blocks in which the file beyond its head is read and hashed. */
#define INFO_BLOCK_SIZE (2u * 1024u * 1024u)

/* A copier header: 512 bytes in front of a file whose size is a multiple
 * of 1 KiB, as the copiers of cartridges wrote them. */
#define COPIER_HEADER_SIZE 512u
#define COPIER_UNIT 1024u

/* A read of the file that failed, or ended before its size. */
static const char COULD_NOT_BE_READ[] = "%s could not be read.";

enum info_stream { STREAM_FILE, STREAM_PATCHED, STREAM_HEADERLESS };

#define ALL_CHECKSUMS ((1u << CHECKSUM_CRC32) | (1u << CHECKSUM_MD5) | (1u << CHECKSUM_SHA1))

static const char *const KIND_KEYS[CHECKSUM_KIND_COUNT] = {"crc32", "md5", "sha1"};

/* What the file pass works on. */
struct file_pass {
    platform_file file;
    uint64_t size;
    uint32_t head_size;     /* bytes of the file held in head */
    uint8_t *head;          /* the file's first head_size bytes */
    uint8_t *patched;       /* IPS_REACH bytes: the head as the patch leaves it */
    uint8_t *blocks[2];     /* INFO_BLOCK_SIZE each */
    int applies;            /* the patch can be applied to the file */
    uint64_t patched_size;
    int has_header;         /* the size suggests a copier header */
    unsigned kinds;         /* the checksums wanted: bit 1 << kind */
    char checksums[CHECKSUM_MAX_STREAMS][CHECKSUM_KIND_COUNT][CHECKSUM_TEXT_SIZE];
};

/* Prints one record, for -r. */
static int list_record(void *context, const patch_item *record)
{
    FILE *out = (FILE *)context;

    if (record->kind == PATCH_PLAIN_RECORD)
        fprintf(out, "record: %06X %u plain\n", record->offset, record->length);
    else
        fprintf(out, "record: %06X %u run-length %02X\n", record->offset, record->length,
                record->value);
    return 1;
}

/* Writes one record into the patched head, as the engine writes it into a
 * target. */
static int apply_record(void *context, const patch_item *record)
{
    uint8_t *patched = (uint8_t *)context;

    if (record->kind == PATCH_PLAIN_RECORD)
        memcpy(patched + record->offset, record->data, record->length);
    else
        memset(patched + record->offset, record->value, record->length);
    return 1;
}

/* Where reading stopped, for a failure line: none, or byte `at` of `of`. */
struct stop_place {
    int known;
    uint32_t at;
    uint32_t of;
};

/* The line of a failure that the engine's reader or a file call met:
 * "tavrix: ", the file when the sentence (a text with or without one %s)
 * names none, the sentence, in place of its final period the system's
 * reason where a call failed, and where reading stopped. */
static void word_failure(char *line, size_t size, const char *text, const char *path,
                         const stop_place *stop)
{
    char sentence[1024];
    char reason[512];
    char failing[PATH_BUFFER_SIZE];
    int has_reason = platform_failure_reason(reason, sizeof reason, failing, sizeof failing);
    size_t length = 0;

    if (strstr(text, "%s") != NULL)
        format_text(sentence, sizeof sentence, text, path);
    else
        format_text(sentence, sizeof sentence, "%s: %s", path, text);
    length = strlen(sentence);
    if (has_reason && length > 0 && sentence[length - 1] == '.')
        sentence[length - 1] = '\0';
    if (stop == NULL || !stop->known)
        format_text(line, size, "tavrix: %s%s%s", sentence, has_reason ? ": " : "",
                    has_reason ? reason : "");
    else if (has_reason)
        format_text(line, size, "tavrix: %s: %s; reading stopped at byte %u of %u", sentence,
                    reason, stop->at, stop->of);
    else
        format_text(line, size, "tavrix: %s Reading stopped at byte %u of %u.", sentence,
                    stop->at, stop->of);
}

static void print_failure(FILE *err, const char *text, const char *path, const stop_place *stop)
{
    char line[FAILURE_LINE_SIZE];

    word_failure(line, sizeof line, text, path, stop);
    fprintf(err, "%s\n", line);
}

/* A failure of survey_patch, with where reading stopped for a patch that
 * could be opened and sized. */
static void print_survey_failure(FILE *err, const char *patch_path, const patch_survey *survey)
{
    stop_place stop = {0, survey->stop_position, survey->patch_length};

    stop.known = survey->failure == TEXT_ENGINE_NOT_AN_IPS_FILE ||
                 survey->failure == TEXT_EOF_NOT_FOUND;
    print_failure(err, text_of(survey->failure), patch_path, &stop);
}

/* An offset written, or "none". */
static void print_offset(FILE *out, const char *key, int any, uint32_t offset)
{
    if (any)
        fprintf(out, "%s: %06X\n", key, offset);
    else
        fprintf(out, "%s: none\n", key);
}

static void print_patch_lines(FILE *out, const char *patch_path, const patch_survey *survey)
{
    uint64_t least = 0;

    patched_length(survey, 0, &least);
    fprintf(out, "patch: %s\n", patch_path);
    fprintf(out, "patch size: %u\n", survey->patch_length);
    fprintf(out, "records: %llu\n",
            (unsigned long long)(survey->plain_records + survey->run_records));
    fprintf(out, "plain records: %llu\n", (unsigned long long)survey->plain_records);
    fprintf(out, "run-length records: %llu\n", (unsigned long long)survey->run_records);
    fprintf(out, "bytes written: %llu\n", (unsigned long long)survey->bytes_written);
    print_offset(out, "lowest offset written", survey->writes_any, survey->lowest_written);
    print_offset(out, "highest offset written", survey->writes_any, survey->write_end - 1);
    fprintf(out, "least patched size: %llu\n", (unsigned long long)least);
    if (survey->has_truncation)
        fprintf(out, "truncation size: %u\n", survey->truncation);
    else
        fprintf(out, "truncation size: none\n");
}

/* Reads the file's head into pass->head; 0 when it cannot be read whole. */
static int read_head(file_pass *pass)
{
    uint32_t done = 0;

    return platform_read(pass->file, pass->head, pass->head_size, &done) &&
           done == pass->head_size;
}

/* A slice of a stream: from, up to end, of the bytes at position..position
 * + length; empty where they do not meet. */
static size_t slice(uint64_t position, size_t length, uint64_t from, uint64_t end,
                    size_t *skip)
{
    uint64_t first = position > from ? position : from;
    uint64_t last = position + length < end ? position + length : end;

    *skip = first > position ? (size_t)(first - position) : 0;
    return last > first ? (size_t)(last - first) : 0;
}

/* Hands the streams their parts of the bytes at position: the file's own
 * (file_bytes), and the patched file's (patched_bytes), length bytes each. */
static void feed_block(checksum_run *run, const file_pass *pass, uint64_t position,
                       const uint8_t *file_bytes, const uint8_t *patched_bytes, size_t length)
{
    const uint8_t *data[CHECKSUM_MAX_STREAMS] = {NULL, NULL, NULL};
    size_t lengths[CHECKSUM_MAX_STREAMS] = {0, 0, 0};
    size_t skip = 0;

    lengths[STREAM_FILE] = slice(position, length, 0, pass->size, &skip);
    data[STREAM_FILE] = file_bytes + skip;
    if (pass->applies) {
        lengths[STREAM_PATCHED] = slice(position, length, 0, pass->patched_size, &skip);
        data[STREAM_PATCHED] = patched_bytes + skip;
    }
    if (pass->has_header) {
        lengths[STREAM_HEADERLESS] =
            slice(position, length, COPIER_HEADER_SIZE, pass->size, &skip);
        data[STREAM_HEADERLESS] = file_bytes + skip;
    }
    feed_checksums(run, data, lengths);
}

/* One read of the file: its head from memory (the file's and the patched
 * form's), then the rest in blocks, each hashed by every stream while the
 * next is read. 0 when a read fails or the file ends early. */
static int hash_streams(file_pass *pass)
{
    unsigned kinds[CHECKSUM_MAX_STREAMS] = {0, 0, 0};
    const unsigned all = pass->kinds;
    checksum_run *run = NULL;
    uint64_t head_end = IPS_REACH;
    uint64_t position = 0;
    int turn = 0;
    int ok = 1;

    kinds[STREAM_FILE] = all;
    kinds[STREAM_PATCHED] = pass->applies ? all : 0;
    kinds[STREAM_HEADERLESS] = pass->has_header ? all : 0;
    run = start_checksums(CHECKSUM_MAX_STREAMS, kinds);
    if (run == NULL)
        return 0;
    /* The head: the file's bytes end at its size, the patched form's at
     * its own, which may be longer. */
    for (position = 0; position < head_end &&
                       (position < pass->size || (pass->applies && position < pass->patched_size));
         position += INFO_BLOCK_SIZE) {
        size_t length = (size_t)(head_end - position < INFO_BLOCK_SIZE ? head_end - position
                                                                       : INFO_BLOCK_SIZE);
        size_t held = position < pass->head_size ? pass->head_size - (size_t)position : 0;
        /* The file's stream stops at its size, so a slice beyond the held
         * head is never read. */
        feed_block(run, pass, position, pass->head + (held > 0 ? position : 0),
                   pass->patched != NULL ? pass->patched + position : NULL, length);
    }
    /* Beyond the head the patched form is the file itself, up to its size. */
    for (position = head_end; ok && position < pass->size; position += INFO_BLOCK_SIZE) {
        uint32_t want = (uint32_t)(pass->size - position < INFO_BLOCK_SIZE ? pass->size - position
                                                                           : INFO_BLOCK_SIZE);
        uint32_t done = 0;
        ok = platform_read(pass->file, pass->blocks[turn], want, &done) && done == want;
        if (ok)
            feed_block(run, pass, position, pass->blocks[turn], pass->blocks[turn], want);
        turn ^= 1;
    }
    finish_checksums(run, pass->checksums);
    return ok;
}

static void print_checksums(FILE *out, const char *prefix,
                            const char (*texts)[CHECKSUM_TEXT_SIZE])
{
    for (int kind = 0; kind < CHECKSUM_KIND_COUNT; kind++)
        fprintf(out, "%s %s: %s\n", prefix, KIND_KEYS[kind], texts[kind]);
}

static void print_file_lines(FILE *out, const char *file_path, const file_pass *pass,
                             const patch_survey *survey, enum text_role refusal)
{
    uint64_t written_end = survey->write_end;
    int holds = 0;

    fprintf(out, "file: %s\n", file_path);
    fprintf(out, "file size: %llu\n", (unsigned long long)pass->size);
    print_checksums(out, "file", pass->checksums[STREAM_FILE]);
    if (pass->has_header) {
        fprintf(out, "copier header: likely, 512 bytes (the size is 512 more than a multiple "
                     "of 1024)\n");
        fprintf(out, "without header size: %llu\n",
                (unsigned long long)(pass->size - COPIER_HEADER_SIZE));
        print_checksums(out, "without header", pass->checksums[STREAM_HEADERLESS]);
    }
    if (!pass->applies) {
        fprintf(out, "patched: applying fails: %s\n", text_of(refusal));
        return;
    }
    fprintf(out, "patched size: %llu\n", (unsigned long long)pass->patched_size);
    print_checksums(out, "patched", pass->checksums[STREAM_PATCHED]);
    if (pass->patched_size == pass->size)
        fprintf(out, "size change: none\n");
    else if (pass->patched_size > pass->size)
        fprintf(out, "size change: lengthens by %llu\n",
                (unsigned long long)(pass->patched_size - pass->size));
    else
        fprintf(out, "size change: cuts by %llu\n",
                (unsigned long long)(pass->size - pass->patched_size));
    /* Every byte the patch leaves in the patched file is the file's own
     * already: none lies beyond its end, and the heads agree. Bytes that
     * the truncation cuts away do not count. */
    if (written_end > pass->patched_size)
        written_end = pass->patched_size;
    holds = written_end <= pass->size &&
            memcmp(pass->head, pass->patched,
                   (size_t)(pass->patched_size < pass->head_size ? pass->patched_size
                                                                 : pass->head_size)) == 0;
    if (holds && pass->patched_size == pass->size)
        fprintf(out, "already holds patch: yes (applying changes nothing)\n");
    else if (holds)
        fprintf(out, "already holds patch: yes (but applying changes the size)\n");
    else
        fprintf(out, "already holds patch: no\n");
}

/* Opens the file, readies the blocks and reads its head. 0 with the
 * failure line in line. The pass is to be ended in either case. */
static int begin_file_pass(file_pass *pass, const char *path, char *line, size_t size)
{
    const char *failure = NULL;

    memset(pass, 0, sizeof *pass);
    pass->file = PLATFORM_NO_FILE;
    platform_forget_failure();
    if (!platform_open_shared_read(path, &pass->file))
        failure = text_of(TEXT_COULD_NOT_BE_OPENED);
    else if (!platform_file_size(pass->file, &pass->size))
        failure = text_of(TEXT_COULD_NOT_GET_FILE_SIZE);
    if (failure == NULL) {
        pass->head_size = (uint32_t)(pass->size < IPS_REACH ? pass->size : IPS_REACH);
        pass->blocks[0] = (uint8_t *)platform_alloc(INFO_BLOCK_SIZE);
        pass->blocks[1] = (uint8_t *)platform_alloc(INFO_BLOCK_SIZE);
        pass->head = (uint8_t *)platform_alloc(pass->head_size);
        if (pass->blocks[0] == NULL || pass->blocks[1] == NULL || pass->head == NULL)
            failure = text_of(TEXT_MEMORY_ALLOCATION_FAILED);
        else if (!read_head(pass))
            failure = COULD_NOT_BE_READ;
    }
    if (failure != NULL)
        word_failure(line, size, failure, path, NULL);
    return failure == NULL;
}

static void end_file_pass(file_pass *pass)
{
    free(pass->patched);
    platform_free(pass->head);
    platform_free(pass->blocks[0]);
    platform_free(pass->blocks[1]);
    platform_close(pass->file);
}

int checksum_file(const char *path, unsigned kinds,
                  char (*texts)[CHECKSUM_KIND_COUNT][CHECKSUM_TEXT_SIZE], int *without_header,
                  char *line, size_t size)
{
    file_pass pass;
    int ok = begin_file_pass(&pass, path, line, size);

    if (ok) {
        pass.has_header = pass.size > COPIER_HEADER_SIZE;
        pass.kinds = kinds;
        ok = hash_streams(&pass);
        if (!ok)
            word_failure(line, size, COULD_NOT_BE_READ, path, NULL);
    }
    if (ok) {
        memcpy(texts[0], pass.checksums[STREAM_FILE], sizeof texts[0]);
        memcpy(texts[1], pass.checksums[STREAM_HEADERLESS], sizeof texts[1]);
        *without_header = pass.has_header;
    }
    end_file_pass(&pass);
    return ok;
}

/* The file's part: opens it, holds its head, applies the patch to a copy
 * of the head, hashes both forms. 0 after a failure line. */
static int report_file(FILE *out, FILE *err, const char *patch_path, const char *file_path,
                       const patch_survey *survey)
{
    file_pass pass;
    patch_survey again;
    enum text_role refusal = TEXT_ROLE_COUNT;
    int ok = 0;

    char line[FAILURE_LINE_SIZE];

    if (!begin_file_pass(&pass, file_path, line, sizeof line)) {
        fprintf(err, "%s\n", line);
        goto done;
    }
    pass.has_header = pass.size % COPIER_UNIT == COPIER_HEADER_SIZE;
    pass.kinds = ALL_CHECKSUMS;
    /* The engine takes no target of 4 GiB or more. */
    if ((pass.size >> 32) != 0)
        refusal = TEXT_FILE_LARGER_THAN_4GB;
    else if (!patched_length(survey, pass.size, &pass.patched_size))
        refusal = TEXT_TRUNCATE_INVALID;
    pass.applies = refusal == TEXT_ROLE_COUNT;
    /* Pages of the patched head that neither the file nor a record fills
     * are never touched, so a small file costs little. */
    if (pass.applies)
        pass.patched = (uint8_t *)calloc(IPS_REACH, 1);
    if (pass.applies && pass.patched == NULL) {
        print_failure(err, text_of(TEXT_MEMORY_ALLOCATION_FAILED), file_path, NULL);
        goto done;
    }
    if (pass.applies) {
        memcpy(pass.patched, pass.head, pass.head_size);
        platform_forget_failure();
        if (!survey_patch(patch_path, apply_record, pass.patched, &again)) {
            print_survey_failure(err, patch_path, &again);
            goto done;
        }
    }
    if (!hash_streams(&pass)) {
        print_failure(err, COULD_NOT_BE_READ, file_path, NULL);
        goto done;
    }
    print_file_lines(out, file_path, &pass, survey, refusal);
    ok = 1;
done:
    end_file_pass(&pass);
    return ok;
}

int run_info_job(const char *patch_path, const char *file_path, int list_records, FILE *out,
                 FILE *err)
{
    patch_survey survey;

    platform_forget_failure();
    if (!survey_patch(patch_path, list_records ? list_record : NULL, out, &survey)) {
        print_survey_failure(err, patch_path, &survey);
        return 1;
    }
    print_patch_lines(out, patch_path, &survey);
    if (file_path != NULL && !report_file(out, err, patch_path, file_path, &survey))
        return 1;
    return 0;
}
