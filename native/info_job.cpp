/* The info job (see info_job.h): the checking core does the work, once
 * for the patch and, given a file, once for the file with the patch
 * applied in memory; this file only prints the records, every line as
 * the manual page gives it, in either form from the same record: each
 * figure goes through one printer that writes "key: value" or a JSON
 * member, whose key is the text key with '_' for its spaces and dashes. */
#include "native/info_job.h"

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "checking/checksums.h"
#include "engine/ips_format.h"
#include "native/expected_checksums.h"
#include "native/printed_names.h"
#include "operations/job_result.h"
#include "platform/failure_reason.h"
#include "platform/platform.h"
#include "texts/texts.h"

/* A read of the file that failed; the table has no sentence for it.
 * Checksums that could not be started are worded the same. */
static const char COULD_NOT_BE_READ[] = "%s could not be read.";
/* A file that ended before the size it had when it was opened, or whose
 * size or times differ once it has been read: another program wrote it. */
static const char CHANGED_WHILE_READ[] = "%s changed while it was read.";
/* The reason for an input that is no regular file (a FIFO, a device, a
 * socket), which the platform refuses without a system error. */
static const char NOT_A_REGULAR_FILE[] = "not a regular file";

static const char *const KIND_KEYS[CHECKSUM_KIND_COUNT] = {"crc32", "md5", "sha1"};

static const char *const MATCH_WORDS[] = {"yes", "without its header", "no"};

/* ---- Failures ----------------------------------------------------------- */

/* "tavrix: ", the file when the sentence (a text with or without one %s)
 * names none, the sentence, in place of its final period the system's
 * reason where a call failed, and where reading stopped. info tells where
 * reading stopped in the patch alone, as the engine's reader words it. */
void word_check_failure(char *line, size_t size, const check_failure *failure)
{
    const char *text = failure->kind == CHECK_FAILED_WITH_TEXT ? text_of(failure->text)
                       : failure->kind == CHECK_CUT_SHORT      ? CHANGED_WHILE_READ
                                                               : COULD_NOT_BE_READ;
    const char *reason = failure->has_reason ? failure->reason : NULL;
    int stop_known = failure->stop_known && failure->input == CHECK_PATCH;
    char path[ESCAPED_NAME_SIZE];
    char sentence[ESCAPED_NAME_SIZE + 512];
    char worded[sizeof sentence + CHECK_REASON_SIZE];

    escape_name(path, sizeof path, failure->path);
    if (failure->kind == CHECK_CUT_SHORT)
        reason = NULL;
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

/* Where the patch's reader found no end marker but the patch holds "EOF"
 * where it stopped, with bytes after it that are neither nothing nor a
 * truncation size: those bytes follow the end marker. Read again here,
 * only to word the failure; 0 when the patch does not show that. */
static int bytes_after_end_marker(const check_failure *failure, uint64_t *after)
{
    unsigned char marker[3] = {0, 0, 0};
    FILE *patch = NULL;
    int found = 0;

    if (failure->input != CHECK_PATCH || failure->kind != CHECK_FAILED_WITH_TEXT ||
        failure->text != TEXT_EOF_NOT_FOUND || !failure->stop_known ||
        failure->stop_of < failure->stop_at + sizeof marker)
        return 0;
    patch = fopen(failure->path, "rb");
    if (patch == NULL)
        return 0;
    if (fseeko(patch, (off_t)failure->stop_at, SEEK_SET) == 0 &&
        fread(marker, 1, sizeof marker, patch) == sizeof marker)
        found = ((uint32_t)marker[0] << 16 | (uint32_t)marker[1] << 8 | marker[2]) ==
                EOF_AS_OFFSET;
    fclose(patch);
    *after = failure->stop_of - failure->stop_at - sizeof marker;
    return found && *after != 0 && *after != IPS_END_SIZE;
}

/* An input that the platform refused without a reason (it tells none for
 * a FIFO or a device) is named for what it is. */
static void name_irregular_input(check_failure *failure)
{
    platform_file_stamp stamp;

    if (failure->kind == CHECK_FAILED_WITH_TEXT && failure->text == TEXT_COULD_NOT_BE_OPENED &&
        !failure->has_reason && platform_stamp_file(failure->path, &stamp) && !stamp.regular) {
        failure->has_reason = 1;
        format_text(failure->reason, sizeof failure->reason, "%s", NOT_A_REGULAR_FILE);
    }
}

static void print_failure(FILE *err, check_failure *failure)
{
    char line[FAILURE_LINE_SIZE];
    char path[ESCAPED_NAME_SIZE];
    uint64_t after = 0;

    name_irregular_input(failure);
    if (bytes_after_end_marker(failure, &after)) {
        escape_name(path, sizeof path, failure->path);
        format_text(line, sizeof line,
                    "tavrix: %s: %llu byte%s after the end marker at byte %llu of %llu (only a "
                    "3-byte truncation size may follow it).",
                    path, (unsigned long long)after, after == 1 ? "" : "s",
                    (unsigned long long)failure->stop_at, (unsigned long long)failure->stop_of);
    } else {
        word_check_failure(line, sizeof line, failure);
    }
    fprintf(err, "%s\n", line);
}

void take_stamp(const char *path, input_stamp *before)
{
    before->taken = platform_stamp_file(path, &before->stamp);
}

int unchanged_since(const char *path, enum check_input input, const input_stamp *before,
                    check_failure *failure)
{
    platform_file_stamp now;

    if (!before->taken)
        return 1;
    if (platform_stamp_file(path, &now) && now.size == before->stamp.size &&
        now.write_time == before->stamp.write_time &&
        now.change_time == before->stamp.change_time)
        return 1;
    memset(failure, 0, sizeof *failure);
    failure->kind = CHECK_CUT_SHORT;
    failure->text = TEXT_ROLE_COUNT;
    failure->input = input;
    format_text(failure->path, sizeof failure->path, "%s", path);
    return 0;
}

/* ---- The printer: text lines or JSON members ------------------------------ */

struct printer {
    FILE *out;
    int json;
    int members; /* in the JSON object under way */
};

static void begin_object(printer *p)
{
    p->members = 0;
    if (p->json)
        fputc('{', p->out);
}

static void end_object(printer *p)
{
    if (p->json)
        fputs("}\n", p->out);
}

/* The key: "key: " in the text form, after a backslash when the value is
 * an escaped name; in JSON the key with '_' for its spaces and dashes. */
static void print_key(printer *p, const char *key, int marked)
{
    if (!p->json) {
        fprintf(p->out, "%s%s: ", marked ? "\\" : "", key);
        return;
    }
    fputs(p->members++ > 0 ? ", \"" : "\"", p->out);
    for (const char *c = key; *c != '\0'; c++)
        fputc(*c == ' ' || *c == '-' ? '_' : *c, p->out);
    fputs("\": ", p->out);
}

static void print_end(printer *p)
{
    if (!p->json)
        fputc('\n', p->out);
}

static void print_number(printer *p, const char *key, uint64_t value)
{
    print_key(p, key, 0);
    fprintf(p->out, "%llu", (unsigned long long)value);
    print_end(p);
}

/* A fixed word or phrase of the text form, and the JSON value that stands
 * for it (a string, or a literal such as null). */
static void print_words(printer *p, const char *key, const char *text, const char *json)
{
    print_key(p, key, 0);
    fputs(p->json ? json : text, p->out);
    print_end(p);
}

static void print_name(printer *p, const char *key, const char *name)
{
    char escaped[ESCAPED_NAME_SIZE];

    if (p->json) {
        print_key(p, key, 0);
        print_json_string(p->out, name);
    } else {
        int marked = escape_name(escaped, sizeof escaped, name);
        print_key(p, key, marked);
        fputs(escaped, p->out);
    }
    print_end(p);
}

/* An offset: hex in the text form, a number in JSON; "none" / null. */
static void print_offset(printer *p, const char *key, int any, uint32_t offset)
{
    print_key(p, key, 0);
    if (!any)
        fputs(p->json ? "null" : "none", p->out);
    else
        fprintf(p->out, p->json ? "%u" : "%06X", offset);
    print_end(p);
}

/* A checksum as checksums.h writes it; in JSON in lower case, a quoted
 * string, or null for one the system could not compute. */
static void print_checksum(printer *p, const char *key, const char *text)
{
    print_key(p, key, 0);
    if (!p->json) {
        fputs(text, p->out);
    } else if (text[0] == '\0') {
        fputs("null", p->out);
    } else {
        fputc('"', p->out);
        for (const char *c = text; *c != '\0'; c++)
            fputc(tolower((unsigned char)*c), p->out);
        fputc('"', p->out);
    }
    print_end(p);
}

static void print_checksums(printer *p, const char *prefix,
                            const char (*texts)[CHECKSUM_TEXT_SIZE])
{
    char key[64];

    for (int kind = 0; kind < CHECKSUM_KIND_COUNT; kind++) {
        format_text(key, sizeof key, "%s %s", prefix, KIND_KEYS[kind]);
        print_checksum(p, key, texts[kind]);
    }
}

/* In JSON every key of a form stands, null where the text form has no
 * line. */
static void print_absent(printer *p, const char *prefix, int sized)
{
    char key[64];

    if (!p->json)
        return;
    if (sized) {
        format_text(key, sizeof key, "%s size", prefix);
        print_words(p, key, "", "null");
    }
    for (int kind = 0; kind < CHECKSUM_KIND_COUNT; kind++) {
        format_text(key, sizeof key, "%s %s", prefix, KIND_KEYS[kind]);
        print_words(p, key, "", "null");
    }
}

/* ---- The lines ------------------------------------------------------------ */

/* -r: the records as the reader hands them out, one line each, or in JSON
 * the members of the array "record" that opens the object (the record
 * lines come first). Nothing is kept: a patch of millions of records takes
 * no more memory than one of a few. The object opens with the first record,
 * so a patch that fails before any prints nothing, as the lines do. */
struct record_list {
    printer *p;
    int opened; /* JSON: the object and its array are under way */
};

static void open_record_list(record_list *list)
{
    if (list->opened)
        return;
    begin_object(list->p);
    print_key(list->p, "record", 0);
    fputc('[', list->p->out);
    list->opened = 1;
}

/* Prints one record. In JSON every record has the same keys: a plain
 * record's byte is null, and "length" is a run's count. */
static int list_record(void *context, const patch_item *record)
{
    record_list *list = (record_list *)context;
    FILE *out = list->p->out;
    int plain = record->kind == PATCH_PLAIN_RECORD;

    if (!list->p->json) {
        if (plain)
            fprintf(out, "record: %06X %u plain\n", record->offset, record->length);
        else
            fprintf(out, "record: %06X %u run-length %02X\n", record->offset, record->length,
                    record->value);
        return 1;
    }
    if (list->opened)
        fputs(", ", out);
    open_record_list(list);
    fprintf(out, "{\"offset\": %u, \"length\": %u, \"kind\": ", record->offset,
            record->length);
    if (plain)
        fputs("\"plain\", \"byte\": null}", out);
    else
        fprintf(out, "\"run-length\", \"byte\": %u}", record->value);
    return 1;
}

/* A read that failed after records were listed: in JSON the array and the
 * object are closed, so the line still parses and holds just the records
 * read before the damage, as the lines show them. */
static void end_failed_record_list(record_list *list)
{
    if (list->p->json && list->opened)
        fputs("]}\n", list->p->out);
}

static void print_patch_lines(printer *p, const char *patch_path, const patch_check *patch)
{
    const patch_survey *survey = &patch->survey;

    print_name(p, "patch", patch_path);
    print_number(p, "patch size", survey->patch_length);
    print_number(p, "records", survey->plain_records + survey->run_records);
    print_number(p, "plain records", survey->plain_records);
    print_number(p, "run-length records", survey->run_records);
    print_number(p, "bytes written", survey->bytes_written);
    print_offset(p, "lowest offset written", survey->writes_any, survey->lowest_written);
    print_offset(p, "highest offset written", survey->writes_any, survey->write_end - 1);
    print_number(p, "least patched size", patch->least_patched_size);
    if (survey->has_truncation)
        print_number(p, "truncation size", survey->truncation);
    else
        print_words(p, "truncation size", "none", "null");
    if (patch->truncates_to_headered_size)
        print_words(p, "made for",
                    "likely a file with a 512-byte copier header (the truncation size is 512 "
                    "more than a multiple of 1024)",
                    "\"headered\"");
    else if (p->json)
        print_words(p, "made for", "", "null");
}

/* With a guessed header, what applying beneath it makes of the file (apply
 * --header=skip); in JSON null where there is none. */
static void print_beneath_header_lines(printer *p, const file_check *check)
{
    const patched_form *beneath = &check->beneath_header;

    if (beneath->asked && !beneath->applies) {
        print_key(p, p->json ? "beneath header applying fails" : "beneath header", 0);
        if (p->json)
            print_json_string(p->out, text_of(beneath->refusal));
        else
            fprintf(p->out, "applying fails: %s", text_of(beneath->refusal));
        print_end(p);
    } else if (p->json) {
        print_words(p, "beneath header applying fails", "", "null");
    }
    if (!beneath->applies) {
        print_absent(p, "beneath header", 1);
        if (p->json)
            print_words(p, "beneath header holds patch", "", "null");
        return;
    }
    print_number(p, "beneath header size", beneath->size);
    print_checksums(p, "beneath header", check->checksums[CHECK_FORM_BENEATH_HEADER]);
    if (beneath->holds_patch && beneath->size == check->size)
        print_words(p, "beneath header holds patch", "yes (applying changes nothing)", "true");
    else if (beneath->holds_patch)
        print_words(p, "beneath header holds patch", "yes (but applying changes the size)",
                    "true");
    else
        print_words(p, "beneath header holds patch", "no", "false");
}

static void print_file_lines(printer *p, const char *file_path, const file_check *check)
{
    const patched_form *patched = &check->patched;
    char change[64];

    print_name(p, "file", file_path);
    print_number(p, "file size", check->size);
    print_checksums(p, "file", check->checksums[CHECK_FORM_FILE]);
    if (check->header_guess == COPIER_HEADER_LIKELY)
        print_words(p, "copier header",
                    "likely, 512 bytes (the size is 512 more than a multiple of 1024, and the "
                    "first 512 bytes are zero past a few fields)",
                    "\"likely\"");
    else if (check->header_guess == COPIER_HEADER_POSSIBLE)
        print_words(p, "copier header",
                    "possible, 512 bytes (the size is 512 more than a multiple of 1024)",
                    "\"possible\"");
    if (check->header_guess != COPIER_HEADER_NONE) {
        print_number(p, "without header size", check->size - COPIER_HEADER_SIZE);
        print_checksums(p, "without header", check->checksums[CHECK_FORM_HEADERLESS]);
    } else if (p->json) {
        print_words(p, "copier header", "", "null");
        print_absent(p, "without header", 1);
    }
    if (!patched->applies) {
        print_key(p, p->json ? "applying fails" : "patched", 0);
        if (!p->json)
            fputs("applying fails: ", p->out);
        if (p->json)
            print_json_string(p->out, text_of(patched->refusal));
        else
            fputs(text_of(patched->refusal), p->out);
        print_end(p);
        print_absent(p, "patched", 1);
        if (p->json) {
            print_words(p, "size change", "", "null");
            print_words(p, "already holds patch", "", "null");
            print_words(p, "patched header warning", "", "null");
        }
        print_beneath_header_lines(p, check);
        return;
    }
    if (p->json)
        print_words(p, "applying fails", "", "null");
    print_number(p, "patched size", patched->size);
    print_checksums(p, "patched", check->checksums[CHECK_FORM_PATCHED]);
    /* JSON: the patched size less the file's, negative for a cut. */
    if (p->json)
        format_text(change, sizeof change, "%lld",
                    (long long)patched->size - (long long)check->size);
    if (patched->size == check->size)
        print_words(p, "size change", "none", change);
    else if (patched->size > check->size) {
        char text[64];
        format_text(text, sizeof text, "lengthens by %llu",
                    (unsigned long long)(patched->size - check->size));
        print_words(p, "size change", text, change);
    } else {
        char text[64];
        format_text(text, sizeof text, "cuts by %llu",
                    (unsigned long long)(check->size - patched->size));
        print_words(p, "size change", text, change);
    }
    if (patched->holds_patch && patched->size == check->size)
        print_words(p, "already holds patch", "yes (applying changes nothing)", "true");
    else if (patched->holds_patch)
        print_words(p, "already holds patch", "yes (but applying changes the size)", "true");
    else
        print_words(p, "already holds patch", "no", "false");
    /* The patched lines lay the patch from the file's start, where a file
     * with a likely header has its header. */
    if (check->header_guess == COPIER_HEADER_LIKELY)
        print_words(p, "patched header warning",
                    "the patched lines above assume no copier header; the beneath header lines "
                    "keep it",
                    "true");
    else if (p->json)
        print_words(p, "patched header warning", "", "null");
    print_beneath_header_lines(p, check);
}

/* ---- The jobs ------------------------------------------------------------- */

/* The check-only form: each file against the checksums given, read one
 * after the other; the lines only once all have been read. */
static int run_expect_form(const info_request *request, printer *p, FILE *err)
{
    enum expected_match *matches =
        (enum expected_match *)calloc((size_t)request->file_count, sizeof *matches);
    check_failure *failure = (check_failure *)malloc(sizeof *failure);
    int status = 1;
    int all = 1;

    if (matches == NULL || failure == NULL) {
        fputs("tavrix: out of memory\n", err);
        goto done;
    }
    for (int i = 0; i < request->file_count; i++) {
        const char *path = request->files[i];
        expected_outcome outcome;
        if (!match_expected_checksums(path, request->expected, request->expected_count,
                                      &outcome, failure)) {
            print_failure(err, failure);
            goto done;
        }
        matches[i] = outcome.match;
        all = all && outcome.match == EXPECTED_MATCH;
    }
    /* One line per file: "FILE: match: yes", as sha1sum --check words
     * its lines, or one JSON object. */
    for (int i = 0; i < request->file_count; i++) {
        char name[ESCAPED_NAME_SIZE];
        if (!p->json) {
            int marked = escape_name(name, sizeof name, request->files[i]);
            fprintf(p->out, "%s%s: match: %s\n", marked ? "\\" : "", name,
                    MATCH_WORDS[matches[i]]);
            continue;
        }
        begin_object(p);
        print_name(p, "patch", request->patch_path);
        print_name(p, "file", request->files[i]);
        print_key(p, "match", 0);
        fprintf(p->out, "\"%s\"", MATCH_WORDS[matches[i]]);
        end_object(p);
    }
    status = all ? 0 : 1;
done:
    free(matches);
    free(failure);
    return status;
}

int run_info_job(const info_request *request, FILE *out, FILE *err)
{
    printer p = {out, request->json, 0};
    record_list records = {&p, 0};
    patch_check patch;
    file_check check;
    file_check_request asked;
    input_stamp patch_stamp;
    input_stamp file_stamp;
    const char *file_path = request->file_count > 0 ? request->files[0] : NULL;
    /* With the patch alone the records are listed as they are read, so a
     * damaged patch shows those before its damage; with a file they wait
     * until the file has been read. */
    int list_now = request->list_records && file_path == NULL;
    int status = 1;

    take_stamp(request->patch_path, &patch_stamp);
    if (!check_patch(request->patch_path, list_now ? list_record : NULL, &records, NULL,
                     &patch)) {
        end_failed_record_list(&records);
        print_failure(err, &patch.failure);
        goto done;
    }
    if (request->expected_count > 0) {
        status = run_expect_form(request, &p, err);
        goto done;
    }
    if (file_path != NULL) {
        take_stamp(file_path, &file_stamp);
        asked.path = file_path;
        asked.kinds = CHECKSUM_ALL_KINDS;
        asked.patch_path = request->patch_path;
        asked.patch = &patch;
        asked.progress = NULL;
        if (!check_file(&asked, &check)) {
            print_failure(err, &check.failure);
            goto done;
        }
        if (!unchanged_since(file_path, CHECK_FILE, &file_stamp, &check.failure) ||
            !unchanged_since(request->patch_path, CHECK_PATCH, &patch_stamp, &check.failure)) {
            print_failure(err, &check.failure);
            goto done;
        }
        if (request->list_records &&
            !check_patch(request->patch_path, list_record, &records, NULL, &patch)) {
            end_failed_record_list(&records);
            print_failure(err, &patch.failure);
            goto done;
        }
    }
    /* In JSON the records' array, empty for a patch without any, is the
     * object's first member; the patch's figures follow it. */
    if (request->list_records && p.json) {
        open_record_list(&records);
        fputc(']', out);
    } else {
        begin_object(&p);
    }
    print_patch_lines(&p, request->patch_path, &patch);
    if (file_path != NULL)
        print_file_lines(&p, file_path, &check);
    end_object(&p);
    status = 0;
done:
    return status;
}
