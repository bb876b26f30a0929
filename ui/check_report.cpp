/* The check's box in lines (see check_report.h). */
#include "ui/check_report.h"

#include <stdint.h>
#include <string.h>

#include "base/modes.h"
#include "checking/checksums.h"
#include "operations/job_result.h"
#include "texts/texts.h"

/* Room for one line: a path buffer and the longest text around it. */
#define LINE_SIZE (PATH_BUFFER_SIZE + 512)

/* A number as text: up to 20 decimal digits or 16 hex digits and the
 * zero. The texts take numbers as %s, so that one formatting serves every
 * size a file can have. */
#define NUMBER_SIZE 24

/* The box's text as it grows: lines appended up to its size, always
 * terminated. */
struct report_text {
    char *text;
    size_t size;
    size_t length;
};

static void append(report_text *report, const char *line)
{
    if (report->length + 1 < report->size)
        report->length += (size_t)format_text(report->text + report->length,
                                              report->size - report->length, "%s", line);
}

/* The role's text with up to three texts put in, and a line break before
 * it unless it is the first line. */
static void add_line(report_text *report, enum text_role role, const char *a = "",
                     const char *b = "", const char *c = "")
{
    char line[LINE_SIZE];

    format_text(line, sizeof line, text_of(role), a, b, c);
    if (report->length > 0)
        append(report, "\n");
    append(report, line);
}

/* The empty line between two sections. */
static void end_section(report_text *report)
{
    append(report, "\n");
}

static const char *decimal(char *text, uint64_t value)
{
    char digits[NUMBER_SIZE];
    int count = 0;
    int i;

    do {
        digits[count++] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    for (i = 0; i < count; i++)
        text[i] = digits[count - 1 - i];
    text[count] = '\0';
    return text;
}

/* Upper-case hex digits, at least six, as patch tools print an offset
 * within an IPS file's reach. */
static const char *hexadecimal(char *text, uint64_t value)
{
    static const char DIGITS[] = "0123456789ABCDEF";
    char digits[NUMBER_SIZE];
    int count = 0;
    int i;

    do {
        digits[count++] = DIGITS[value & 15u];
        value >>= 4;
    } while (value != 0 || count < 6);
    for (i = 0; i < count; i++)
        text[i] = digits[count - 1 - i];
    text[count] = '\0';
    return text;
}

static void add_size(report_text *report, uint64_t size)
{
    char number[NUMBER_SIZE];

    add_line(report, TEXT_CHECK_SIZE, decimal(number, size));
}

static void add_checksums(report_text *report, const char (*texts)[CHECKSUM_TEXT_SIZE])
{
    int kind;

    /* A checksum without text is one the system cannot give (MD5 and SHA-1
     * before Vista, which has no CNG): said so, the others still shown. */
    for (kind = 0; kind < CHECKSUM_KIND_COUNT; kind++) {
        const char *name = checksum_name((enum checksum_kind)kind);
        if (texts[kind][0] == '\0')
            add_line(report, TEXT_CHECK_CHECKSUM_UNAVAILABLE, name);
        else
            add_line(report, TEXT_CHECK_CHECKSUM, name, texts[kind]);
    }
}

static void add_patch_lines(report_text *report, const char *path, const patch_check *patch)
{
    const patch_survey *survey = &patch->survey;
    char all[NUMBER_SIZE];
    char plain[NUMBER_SIZE];
    char runs[NUMBER_SIZE];

    add_line(report, TEXT_CHECK_PATCH, path);
    add_size(report, survey->patch_length);
    add_line(report, TEXT_CHECK_RECORDS, decimal(all, survey->plain_records + survey->run_records),
             decimal(plain, survey->plain_records), decimal(runs, survey->run_records));
    add_line(report, TEXT_CHECK_BYTES_WRITTEN, decimal(all, survey->bytes_written));
    if (survey->writes_any) {
        add_line(report, TEXT_CHECK_LOWEST_OFFSET, hexadecimal(all, survey->lowest_written));
        add_line(report, TEXT_CHECK_HIGHEST_OFFSET, hexadecimal(all, survey->write_end - 1u));
    } else {
        add_line(report, TEXT_CHECK_NO_OFFSETS);
    }
    add_line(report, TEXT_CHECK_LEAST_SIZE, decimal(all, patch->least_patched_size));
    if (survey->has_truncation)
        add_line(report, TEXT_CHECK_TRUNCATION, decimal(all, survey->truncation));
    else
        add_line(report, TEXT_CHECK_NO_TRUNCATION);
}

/* The file to be patched, then what the patch makes of it. */
static void add_file_lines(report_text *report, const char *path, const file_check *check)
{
    const patched_form *patched = &check->patched;

    add_line(report, TEXT_CHECK_FILE, path);
    add_size(report, check->size);
    add_checksums(report, check->checksums[CHECK_FORM_FILE]);
    if (check->header_guess != COPIER_HEADER_NONE) {
        add_line(report, TEXT_CHECK_COPIER_HEADER);
        add_size(report, check->size - COPIER_HEADER_SIZE);
        add_checksums(report, check->checksums[CHECK_FORM_HEADERLESS]);
    }
    end_section(report);
    if (!patched->applies) {
        add_line(report, TEXT_CHECK_CANNOT_APPLY, text_of(patched->refusal));
        return;
    }
    add_line(report, TEXT_CHECK_PATCHED);
    add_size(report, patched->size);
    add_checksums(report, check->checksums[CHECK_FORM_PATCHED]);
    if (patched->holds_patch && patched->size == check->size)
        add_line(report, TEXT_CHECK_HOLDS_PATCH);
    else if (patched->holds_patch)
        add_line(report, TEXT_CHECK_HOLDS_PATCH_BUT_SIZE);
    else
        add_line(report, TEXT_CHECK_LACKS_PATCH);
}

static void add_comparison_lines(report_text *report, const check_findings *findings)
{
    const file_comparison *comparison = &findings->comparison;
    const enum text_role headings[COMPARED_FILE_COUNT] = {TEXT_CHECK_UNMODIFIED,
                                                          TEXT_CHECK_MODIFIED};
    const char *paths[COMPARED_FILE_COUNT] = {findings->first_path, findings->second_path};
    char offset[NUMBER_SIZE];
    int file;

    for (file = 0; file < COMPARED_FILE_COUNT; file++) {
        add_line(report, headings[file], paths[file]);
        add_size(report, comparison->sizes[file]);
        add_checksums(report, comparison->checksums[file]);
        end_section(report);
    }
    hexadecimal(offset, comparison->first_difference);
    if (comparison->likeness == FILES_THE_SAME)
        add_line(report, TEXT_CHECK_SAME);
    else if (comparison->likeness == FILES_DIFFER_AT)
        add_line(report, TEXT_CHECK_DIFFER_AT, offset);
    else if (comparison->shorter == COMPARED_UNMODIFIED)
        add_line(report, TEXT_CHECK_UNMODIFIED_ENDS, offset);
    else
        add_line(report, TEXT_CHECK_MODIFIED_ENDS, offset);
}

int format_check_report(char *text, size_t size, const check_findings *findings)
{
    report_text report = {text, size, 0};

    if (size == 0)
        return 0;
    text[0] = '\0';
    if (findings->mode == MODE_CREATE) {
        add_comparison_lines(&report, findings);
    } else {
        add_patch_lines(&report, findings->first_path, &findings->patch);
        if (findings->second_path[0] != '\0') {
            end_section(&report);
            add_file_lines(&report, findings->second_path, &findings->file);
        }
    }
    return (int)report.length;
}

/* The sentences that blame the input's own content: whatever a system
 * call said on the way there, the input is the cause, as for a job. */
static int blames_the_input(const check_failure *failure)
{
    return failure->kind == CHECK_FAILED_WITH_TEXT &&
           (failure->text == TEXT_ENGINE_NOT_AN_IPS_FILE || failure->text == TEXT_EOF_NOT_FOUND ||
            failure->text == TEXT_TRUNCATE_INVALID);
}

int format_check_failure(char *text, size_t size, const check_failure *failure)
{
    char sentence[LINE_SIZE];
    char changed[LINE_SIZE];
    const char *reason = NULL;

    if (failure->kind == CHECK_FAILED_WITH_TEXT)
        format_text(sentence, sizeof sentence, text_of(failure->text), failure->path);
    else
        format_text(sentence, sizeof sentence, text_of(TEXT_COULD_NOT_BE_READ), failure->path);
    if (failure->kind == CHECK_CUT_SHORT) {
        format_text(changed, sizeof changed, text_of(TEXT_INPUT_CHANGED), failure->path);
        reason = changed;
    } else if (failure->has_reason && failure->reason[0] != '\0' && !blames_the_input(failure)) {
        reason = failure->reason;
    }
    return format_with_reason(text, size, sentence, reason, REASON_ON_NEXT_LINE);
}
