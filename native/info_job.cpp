/* The info job (see info_job.h): the checking core does the work, once
 * for the patch and, given a file, once for the file with the patch
 * applied in memory; this file only prints the records, every line as
 * the manual page gives it. */
#include "native/info_job.h"

#include <stdint.h>
#include <string.h>

#include "checking/checksums.h"
#include "operations/job_result.h"
#include "texts/texts.h"

/* A read of the file that failed, or ended before its size; the table
 * has no sentence for it. Checksums that could not be started are
 * worded the same. */
static const char COULD_NOT_BE_READ[] = "%s could not be read.";

static const char *const KIND_KEYS[CHECKSUM_KIND_COUNT] = {"crc32", "md5", "sha1"};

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

/* "tavrix: ", the file when the sentence (a text with or without one %s)
 * names none, the sentence, in place of its final period the system's
 * reason where a call failed, and where reading stopped. info tells where
 * reading stopped in the patch alone, as the engine's reader words it. */
void word_check_failure(char *line, size_t size, const check_failure *failure)
{
    const char *text = failure->kind == CHECK_FAILED_WITH_TEXT ? text_of(failure->text)
                                                               : COULD_NOT_BE_READ;
    const char *path = failure->path;
    const char *reason = failure->has_reason ? failure->reason : NULL;
    int stop_known = failure->stop_known && failure->input == CHECK_PATCH;
    char sentence[1024];
    char worded[1024 + CHECK_REASON_SIZE];

    if (strstr(text, "%s") != NULL)
        format_text(sentence, sizeof sentence, text, path);
    else
        format_text(sentence, sizeof sentence, "%s: %s", path, text);
    format_with_reason(worded, sizeof worded, sentence, reason, REASON_IN_PLACE_OF_PERIOD);
    if (!stop_known)
        format_text(line, size, "tavrix: %s", worded);
    else if (reason != NULL)
        format_text(line, size, "tavrix: %s; reading stopped at byte %llu of %llu", worded,
                    (unsigned long long)failure->stop_at, (unsigned long long)failure->stop_of);
    else
        format_text(line, size, "tavrix: %s Reading stopped at byte %llu of %llu.", worded,
                    (unsigned long long)failure->stop_at, (unsigned long long)failure->stop_of);
}

static void print_failure(FILE *err, const check_failure *failure)
{
    char line[FAILURE_LINE_SIZE];

    word_check_failure(line, sizeof line, failure);
    fprintf(err, "%s\n", line);
}

/* An offset written, or "none". */
static void print_offset(FILE *out, const char *key, int any, uint32_t offset)
{
    if (any)
        fprintf(out, "%s: %06X\n", key, offset);
    else
        fprintf(out, "%s: none\n", key);
}

static void print_patch_lines(FILE *out, const char *patch_path, const patch_check *patch)
{
    const patch_survey *survey = &patch->survey;

    fprintf(out, "patch: %s\n", patch_path);
    fprintf(out, "patch size: %u\n", survey->patch_length);
    fprintf(out, "records: %llu\n",
            (unsigned long long)(survey->plain_records + survey->run_records));
    fprintf(out, "plain records: %llu\n", (unsigned long long)survey->plain_records);
    fprintf(out, "run-length records: %llu\n", (unsigned long long)survey->run_records);
    fprintf(out, "bytes written: %llu\n", (unsigned long long)survey->bytes_written);
    print_offset(out, "lowest offset written", survey->writes_any, survey->lowest_written);
    print_offset(out, "highest offset written", survey->writes_any, survey->write_end - 1);
    fprintf(out, "least patched size: %llu\n", (unsigned long long)patch->least_patched_size);
    if (survey->has_truncation)
        fprintf(out, "truncation size: %u\n", survey->truncation);
    else
        fprintf(out, "truncation size: none\n");
}

static void print_checksums(FILE *out, const char *prefix,
                            const char (*texts)[CHECKSUM_TEXT_SIZE])
{
    for (int kind = 0; kind < CHECKSUM_KIND_COUNT; kind++)
        fprintf(out, "%s %s: %s\n", prefix, KIND_KEYS[kind], texts[kind]);
}

static void print_file_lines(FILE *out, const char *file_path, const file_check *check)
{
    const patched_form *patched = &check->patched;

    fprintf(out, "file: %s\n", file_path);
    fprintf(out, "file size: %llu\n", (unsigned long long)check->size);
    print_checksums(out, "file", check->checksums[CHECK_FORM_FILE]);
    if (check->header_suggested) {
        fprintf(out, "copier header: likely, 512 bytes (the size is 512 more than a multiple "
                     "of 1024)\n");
        fprintf(out, "without header size: %llu\n",
                (unsigned long long)(check->size - COPIER_HEADER_SIZE));
        print_checksums(out, "without header", check->checksums[CHECK_FORM_HEADERLESS]);
    }
    if (!patched->applies) {
        fprintf(out, "patched: applying fails: %s\n", text_of(patched->refusal));
        return;
    }
    fprintf(out, "patched size: %llu\n", (unsigned long long)patched->size);
    print_checksums(out, "patched", check->checksums[CHECK_FORM_PATCHED]);
    if (patched->size == check->size)
        fprintf(out, "size change: none\n");
    else if (patched->size > check->size)
        fprintf(out, "size change: lengthens by %llu\n",
                (unsigned long long)(patched->size - check->size));
    else
        fprintf(out, "size change: cuts by %llu\n",
                (unsigned long long)(check->size - patched->size));
    if (patched->holds_patch && patched->size == check->size)
        fprintf(out, "already holds patch: yes (applying changes nothing)\n");
    else if (patched->holds_patch)
        fprintf(out, "already holds patch: yes (but applying changes the size)\n");
    else
        fprintf(out, "already holds patch: no\n");
}

int run_info_job(const char *patch_path, const char *file_path, int list_records, FILE *out,
                 FILE *err)
{
    patch_check patch;
    file_check check;
    file_check_request request;
    int status = 1;

    if (!check_patch(patch_path, list_records ? list_record : NULL, out, NULL, &patch)) {
        print_failure(err, &patch.failure);
        goto done;
    }
    print_patch_lines(out, patch_path, &patch);
    if (file_path != NULL) {
        request.path = file_path;
        request.kinds = CHECKSUM_ALL_KINDS;
        request.headerless_rule = HEADERLESS_WHERE_SIZE_SUGGESTS_HEADER;
        request.patch_path = patch_path;
        request.patch = &patch;
        request.progress = NULL;
        if (!check_file(&request, &check)) {
            print_failure(err, &check.failure);
            goto done;
        }
        print_file_lines(out, file_path, &check);
    }
    status = 0;
done:
    return status;
}
