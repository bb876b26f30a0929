/* libFuzzer target for the info job with a file, and for the applies whose
 * results it foretells: each input becomes a small file (sizes about 0,
 * 512, 1 KiB + 512 and a few more, its first block random, zero-filled
 * like a copier's header, or just either side of the header guess's
 * threshold) and up to three small patches (records at the file's start,
 * around 512, around its end; a truncation or not; damaged now and then).
 * The info job runs in this process, in the text form and as JSON, and
 * every line it prints is checked against a model of its own: a reader of
 * the format, an applier that holds the whole file in memory and writes
 * the records one by one, the header guess as the manual states it, and
 * checksums from single calls of zlib and libcrypto. Then the apply
 * operation runs the first patch, or the chain, as it stands, beneath the
 * file's header or as if one stood in front, and its output must hold the
 * model's bytes, or, where the model fails, the old output must stay. */
#include "fuzz/fuzz_files.h"
#include "native/info_job.h"
#include "operations/job_request.h"
#include "operations/patch_operations.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> bytes;

enum { PATCH_1, PATCH_2, PATCH_3, PLAIN_FILE, ODD_FILE, OUTPUT_FILE, WORK_FILE_COUNT };
/* The odd name holds what a printed name must escape (a newline, a tab, an
 * escape character, a backslash) and a letter that it must not. */
static const char *const WORK_FILE_NAMES[WORK_FILE_COUNT] = {
    "patch1.ips", "patch2.ips", "patch3.ips", "file.bin", "odd\n\t\x1b\\\xc3\xa9.bin", "out.bin"};
static char work_files[WORK_FILE_COUNT][FUZZ_PATH_SIZE];

#define MAX_PATCHES 3
#define HEADER 512u
/* Bytes of the old output, which a failed apply must leave as they are. */
static const char OLD_OUTPUT[] = "the old output";

static void fail_check(const char *what, const std::string &detail)
{
    fprintf(stderr, "info check failed: %s%s%s\n", what, detail.empty() ? "" : ": ",
            detail.c_str());
    abort();
}

/* ---- The input, read byte by byte (zeros once it is used up) ------------ */

struct input_reader {
    const uint8_t *data;
    size_t size;
    size_t at;
};

static uint8_t next_byte(input_reader *in)
{
    return in->at < in->size ? in->data[in->at++] : 0;
}

/* Bulk bytes (the file's body, records' data) come from a generator that
 * the input seeds, so that an input of a few dozen bytes makes a file of
 * kilobytes. */
static uint64_t next_random(uint64_t *state)
{
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

/* ---- The model: reading a patch ----------------------------------------- */

struct model_record {
    uint32_t offset;
    uint32_t length;
    int run;
    uint8_t value;
    bytes data;
};

/* What the format's rules find in a patch's bytes. */
struct model_patch {
    bytes file;
    int ips;      /* it starts with "PATCH" */
    int readable; /* read to an end marker */
    uint64_t stop_at; /* where reading stopped when not readable */
    std::vector<model_record> records; /* those read, up to any damage */
    int has_truncation;
    uint32_t truncation;
};

static uint32_t number3(const uint8_t *p)
{
    return ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
}

static void read_model_patch(model_patch *patch)
{
    const bytes &b = patch->file;
    size_t length = b.size();
    size_t position = 5;

    patch->ips = length >= 5 && memcmp(b.data(), "PATCH", 5) == 0;
    patch->readable = 0;
    patch->stop_at = 0;
    patch->records.clear();
    patch->has_truncation = 0;
    patch->truncation = 0;
    if (!patch->ips)
        return;
    for (;;) {
        size_t start = position;
        model_record record;
        if (length - position < 3) {
            patch->stop_at = start;
            return;
        }
        record.offset = number3(b.data() + position);
        position += 3;
        /* "EOF" ends the patch only where nothing or exactly a truncation
         * size follows it; elsewhere it is a record's offset. */
        if (record.offset == 0x454F46u && (length == position || length == position + 3)) {
            patch->has_truncation = length == position + 3;
            if (patch->has_truncation)
                patch->truncation = number3(b.data() + position);
            patch->readable = 1;
            return;
        }
        if (length - position < 2) {
            patch->stop_at = start;
            return;
        }
        record.length = ((uint32_t)b[position] << 8) | b[position + 1];
        position += 2;
        record.run = record.length == 0;
        record.value = 0;
        if (!record.run) {
            if (length - position < record.length) {
                patch->stop_at = start;
                return;
            }
            record.data.assign(b.begin() + position, b.begin() + position + record.length);
            position += record.length;
        } else {
            if (length - position < 3) {
                patch->stop_at = start;
                return;
            }
            record.length = ((uint32_t)b[position] << 8) | b[position + 1];
            record.value = b[position + 2];
            position += 3;
        }
        patch->records.push_back(record);
    }
}

/* ---- The model: applying a patch ---------------------------------------- */

struct model_result {
    int applies;
    bytes result;
    /* The file's length once the records are written, before the
     * truncation: what the records alone made of it. */
    uint64_t records_length;
    uint32_t left_out; /* bytes written inside a missing header */
};

/* The records written one by one into the whole file, then the truncation
 * (which lengthens with zeros as well as cuts); it may not exceed both the
 * file's length and every record's end. */
static model_result apply_naively(const model_patch &patch, const bytes &file)
{
    model_result r;
    uint64_t tracked = file.size();

    r.applies = 0;
    r.result = file;
    r.left_out = 0;
    for (const model_record &record : patch.records) {
        uint64_t end = (uint64_t)record.offset + record.length;
        if (end > tracked)
            tracked = end;
        if (record.length == 0)
            continue;
        if (r.result.size() < end)
            r.result.resize(end, 0);
        for (uint32_t i = 0; i < record.length; i++)
            r.result[record.offset + i] = record.run ? record.value : record.data[i];
    }
    r.records_length = r.result.size();
    if (patch.has_truncation) {
        if (patch.truncation > tracked)
            return r;
        r.result.resize(patch.truncation, 0);
    }
    r.applies = 1;
    return r;
}

/* Beneath a header: the first 512 bytes cut, the patch applied to the
 * rest, the header glued back in front. */
static model_result apply_beneath_header(const model_patch &patch, const bytes &file)
{
    bytes header(file.begin(), file.begin() + HEADER);
    bytes rest(file.begin() + HEADER, file.end());
    model_result r = apply_naively(patch, rest);

    r.result.insert(r.result.begin(), header.begin(), header.end());
    r.records_length += HEADER;
    return r;
}

/* As if the header that the patch was made for stood in front: 512 bytes
 * put there, the patch applied, and they are cut again, with what the
 * records wrote into them. A truncation inside them leaves nothing to
 * write. */
static model_result apply_assuming_header(const model_patch &patch, const bytes &file)
{
    bytes whole(HEADER, 0);
    model_result r;

    whole.insert(whole.end(), file.begin(), file.end());
    r = apply_naively(patch, whole);
    if (patch.has_truncation && patch.truncation < HEADER)
        r.applies = 0;
    if (!r.applies)
        return r;
    r.result.erase(r.result.begin(), r.result.begin() + HEADER);
    for (const model_record &record : patch.records)
        if (record.offset < HEADER)
            r.left_out += record.length < HEADER - record.offset ? record.length
                                                                 : HEADER - record.offset;
    return r;
}

/* The file holds the patch: the records alone lengthen none of what the
 * result keeps, and the result's bytes are the file's up to where the
 * shorter of the two ends. */
static int holds_patch(const model_result &r, const bytes &file)
{
    uint64_t kept = r.records_length < r.result.size() ? r.records_length : r.result.size();
    size_t common = file.size() < r.result.size() ? file.size() : r.result.size();

    return kept <= file.size() &&
           (common == 0 || memcmp(r.result.data(), file.data(), common) == 0);
}

/* ---- The model: the header guess and the checksums ----------------------- */

enum guess { GUESS_NONE, GUESS_POSSIBLE, GUESS_LIKELY };

/* A size 512 more than a multiple of 1 KiB, more than 512; likely when at
 * least 448 of bytes 16 to 511 are zero. */
static enum guess guess_header(const bytes &file)
{
    int zeros = 0;

    if (file.size() <= HEADER || file.size() % 1024 != HEADER)
        return GUESS_NONE;
    for (size_t i = 16; i < HEADER; i++)
        zeros += file[i] == 0;
    return zeros >= 448 ? GUESS_LIKELY : GUESS_POSSIBLE;
}

struct sums {
    std::string crc32; /* upper case, as the text form prints it */
    std::string md5;
    std::string sha1;
};

static std::string hex(const uint8_t *digest, unsigned size)
{
    std::string text;
    char pair[3];

    for (unsigned i = 0; i < size; i++) {
        snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

static sums sums_of(const uint8_t *data, size_t size)
{
    sums s;
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned digest_size = 0;
    char crc[16];
    static const uint8_t nothing[1] = {0};

    if (size == 0)
        data = nothing;
    snprintf(crc, sizeof crc, "%08lX", crc32(0L, data, (uInt)size));
    s.crc32 = crc;
    if (!EVP_Digest(data, size, digest, &digest_size, EVP_md5(), NULL))
        fail_check("the model's MD5 failed", "");
    s.md5 = hex(digest, digest_size);
    if (!EVP_Digest(data, size, digest, &digest_size, EVP_sha1(), NULL))
        fail_check("the model's SHA-1 failed", "");
    s.sha1 = hex(digest, digest_size);
    return s;
}

/* ---- What the info job must print ---------------------------------------- */

/* One line of the text form and one member of the JSON object, from the
 * same figure. The text key carries a leading backslash where the value is
 * an escaped name; a line absent from the text form has in_text 0, and the
 * JSON value is "s:" and the string, a number's digits, null, true or
 * false. */
struct expected_line {
    int in_text;
    std::string key;
    std::string text;
    int in_json;
    std::string json_key;
    std::string json;
};

struct expectation {
    std::vector<expected_line> lines;
};

static std::string json_key_of(const std::string &key)
{
    std::string out = key;

    for (char &c : out)
        if (c == ' ' || c == '-')
            c = '_';
    return out;
}

static void both(expectation *e, const std::string &key, const std::string &text,
                 const std::string &json)
{
    e->lines.push_back({1, key, text, 1, json_key_of(key), json});
}

static void text_only(expectation *e, const std::string &key, const std::string &text)
{
    e->lines.push_back({1, key, text, 0, "", ""});
}

static void json_only(expectation *e, const std::string &key, const std::string &json)
{
    e->lines.push_back({0, "", "", 1, json_key_of(key), json});
}

static std::string decimal(uint64_t value)
{
    char text[32];

    snprintf(text, sizeof text, "%llu", (unsigned long long)value);
    return text;
}

static void number(expectation *e, const std::string &key, uint64_t value)
{
    both(e, key, decimal(value), decimal(value));
}

static std::string offset_text(uint32_t offset)
{
    char text[16];

    snprintf(text, sizeof text, "%06X", offset);
    return text;
}

static std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return text;
}

static void checksums(expectation *e, const std::string &prefix, const sums &s)
{
    both(e, prefix + " crc32", s.crc32, "s:" + lower(s.crc32));
    both(e, prefix + " md5", s.md5, "s:" + s.md5);
    both(e, prefix + " sha1", s.sha1, "s:" + s.sha1);
}

static void absent_form(expectation *e, const std::string &prefix)
{
    json_only(e, prefix + " size", "null");
    json_only(e, prefix + " crc32", "null");
    json_only(e, prefix + " md5", "null");
    json_only(e, prefix + " sha1", "null");
}

/* A name as every line prints it: a backslash, a newline, a carriage
 * return and a tab as \\, \n, \r, \t, another control byte as \xHH; 1 in
 * *marked when anything was escaped. The work files' names hold no other
 * bytes that need it. */
static std::string escaped(const char *name, int *marked)
{
    std::string out;
    char code[8];

    *marked = 0;
    for (const unsigned char *c = (const unsigned char *)name; *c != '\0'; c++) {
        const char *named = *c == '\\' ? "\\\\" : *c == '\n' ? "\\n" : *c == '\r' ? "\\r"
                            : *c == '\t' ? "\\t" : NULL;
        if (named != NULL) {
            out += named;
        } else if (*c < 0x20 || *c == 0x7F) {
            snprintf(code, sizeof code, "\\x%02x", *c);
            out += code;
        } else {
            out += (char)*c;
            continue;
        }
        *marked = 1;
    }
    return out;
}

static void name_line(expectation *e, const std::string &key, const char *path)
{
    int marked = 0;
    std::string text = escaped(path, &marked);

    e->lines.push_back({1, (marked ? "\\" : "") + key, text, 1, json_key_of(key),
                        std::string("s:") + path});
}

static void record_lines(expectation *e, const model_patch &patch)
{
    char text[64];

    for (const model_record &record : patch.records) {
        if (record.run)
            snprintf(text, sizeof text, "%06X %u run-length %02X", record.offset, record.length,
                     record.value);
        else
            snprintf(text, sizeof text, "%06X %u plain", record.offset, record.length);
        text_only(e, "record", text);
    }
}

static void patch_lines(expectation *e, const char *path, const model_patch &patch)
{
    uint64_t plain = 0;
    uint64_t written = 0;
    int any = 0;
    uint32_t lowest = 0;
    uint32_t end = 0;

    for (const model_record &record : patch.records) {
        plain += !record.run;
        written += record.length;
        if (record.length == 0)
            continue;
        if (!any || record.offset < lowest)
            lowest = record.offset;
        if (record.offset + record.length > end)
            end = record.offset + record.length;
        any = 1;
    }
    name_line(e, "patch", path);
    number(e, "patch size", patch.file.size());
    number(e, "records", patch.records.size());
    number(e, "plain records", plain);
    number(e, "run-length records", patch.records.size() - plain);
    number(e, "bytes written", written);
    if (any) {
        both(e, "lowest offset written", offset_text(lowest), decimal(lowest));
        both(e, "highest offset written", offset_text(end - 1), decimal(end - 1));
    } else {
        both(e, "lowest offset written", "none", "null");
        both(e, "highest offset written", "none", "null");
    }
    number(e, "least patched size", patch.has_truncation ? patch.truncation : end);
    if (patch.has_truncation)
        number(e, "truncation size", patch.truncation);
    else
        both(e, "truncation size", "none", "null");
    if (patch.has_truncation && patch.truncation > HEADER && patch.truncation % 1024 == HEADER)
        both(e, "made for",
             "likely a file with a 512-byte copier header (the truncation size is 512 more than "
             "a multiple of 1024)",
             "s:headered");
    else
        json_only(e, "made for", "null");
}

static const char TRUNCATE_INVALID[] = "Truncate information is invalid.";

static void holds_line(expectation *e, const std::string &key, const model_result &r,
                       const bytes &file)
{
    if (!holds_patch(r, file))
        both(e, key, "no", "false");
    else if (r.result.size() == file.size())
        both(e, key, "yes (applying changes nothing)", "true");
    else
        both(e, key, "yes (but applying changes the size)", "true");
}

static void file_lines(expectation *e, const char *path, const bytes &file,
                       const model_patch &patch)
{
    enum guess guessed = guess_header(file);
    model_result patched = apply_naively(patch, file);

    name_line(e, "file", path);
    number(e, "file size", file.size());
    checksums(e, "file", sums_of(file.data(), file.size()));
    if (guessed == GUESS_NONE) {
        json_only(e, "copier header", "null");
        absent_form(e, "without header");
    } else {
        if (guessed == GUESS_LIKELY)
            both(e, "copier header",
                 "likely, 512 bytes (the size is 512 more than a multiple of 1024, and the first "
                 "512 bytes are zero past a few fields)",
                 "s:likely");
        else
            both(e, "copier header",
                 "possible, 512 bytes (the size is 512 more than a multiple of 1024)",
                 "s:possible");
        number(e, "without header size", file.size() - HEADER);
        checksums(e, "without header", sums_of(file.data() + HEADER, file.size() - HEADER));
    }
    if (!patched.applies) {
        e->lines.push_back({1, "patched", std::string("applying fails: ") + TRUNCATE_INVALID, 1,
                            "applying_fails", std::string("s:") + TRUNCATE_INVALID});
        absent_form(e, "patched");
        json_only(e, "size change", "null");
        json_only(e, "already holds patch", "null");
        json_only(e, "patched header warning", "null");
    } else {
        long long change = (long long)patched.result.size() - (long long)file.size();
        json_only(e, "applying fails", "null");
        number(e, "patched size", patched.result.size());
        checksums(e, "patched", sums_of(patched.result.data(), patched.result.size()));
        both(e, "size change",
             change == 0  ? std::string("none")
             : change > 0 ? "lengthens by " + decimal((uint64_t)change)
                          : "cuts by " + decimal((uint64_t)-change),
             std::to_string(change));
        holds_line(e, "already holds patch", patched, file);
        if (guessed == GUESS_LIKELY)
            both(e, "patched header warning",
                 "the patched lines above assume no copier header; the beneath header lines "
                 "keep it",
                 "true");
        else
            json_only(e, "patched header warning", "null");
    }
    if (guessed == GUESS_NONE) {
        json_only(e, "beneath header applying fails", "null");
        absent_form(e, "beneath header");
        json_only(e, "beneath header holds patch", "null");
        return;
    }
    model_result beneath = apply_beneath_header(patch, file);
    if (!beneath.applies) {
        e->lines.push_back({1, "beneath header", std::string("applying fails: ") +
                            TRUNCATE_INVALID, 1, "beneath_header_applying_fails",
                            std::string("s:") + TRUNCATE_INVALID});
        absent_form(e, "beneath header");
        json_only(e, "beneath header holds patch", "null");
        return;
    }
    json_only(e, "beneath header applying fails", "null");
    number(e, "beneath header size", beneath.result.size());
    checksums(e, "beneath header", sums_of(beneath.result.data(), beneath.result.size()));
    holds_line(e, "beneath header holds patch", beneath, file);
}

/* The line of a patch that cannot be read to its end marker. */
static std::string failure_line(const char *path, const model_patch &patch)
{
    int marked = 0;
    std::string name = escaped(path, &marked);
    uint64_t size = patch.file.size();
    char text[256];

    if (!patch.ips)
        return "tavrix: " + name + " is not an IPS file. Reading stopped at byte 0 of " +
               decimal(size) + ".";
    if (patch.stop_at + 3 <= size && memcmp(patch.file.data() + patch.stop_at, "EOF", 3) == 0) {
        uint64_t after = size - patch.stop_at - 3;
        snprintf(text, sizeof text,
                 ": %llu byte%s after the end marker at byte %llu of %llu (only a 3-byte "
                 "truncation size may follow it).",
                 (unsigned long long)after, after == 1 ? "" : "s",
                 (unsigned long long)patch.stop_at, (unsigned long long)size);
        return "tavrix: " + name + text;
    }
    snprintf(text, sizeof text, ": EOF not found. Reading stopped at byte %llu of %llu.",
             (unsigned long long)patch.stop_at, (unsigned long long)size);
    return "tavrix: " + name + text;
}

/* ---- Reading what the job printed ---------------------------------------- */

struct captured {
    char *text;
    size_t size;
};

struct printed_line {
    std::string key;
    std::string value;
};

static std::string show(const std::string &text)
{
    int marked = 0;
    return escaped(text.c_str(), &marked);
}

/* The text form: "key: value" lines, each ended by a newline. */
static std::vector<printed_line> split_text(const captured &out)
{
    std::vector<printed_line> lines;
    size_t at = 0;

    while (at < out.size) {
        const char *start = out.text + at;
        const char *end = (const char *)memchr(start, '\n', out.size - at);
        if (end == NULL)
            fail_check("a text line is not ended by a newline", "");
        std::string line(start, end);
        size_t colon = line.find(": ");
        if (colon == std::string::npos)
            fail_check("a text line is no \"key: value\"", show(line));
        lines.push_back({line.substr(0, colon), line.substr(colon + 2)});
        at = (size_t)(end - out.text) + 1;
    }
    return lines;
}

/* JSON, as far as one flat object of strings, numbers and literals goes. */
struct json_reader {
    const std::string *text;
    size_t at;
};

static void skip_space(json_reader *r)
{
    while (r->at < r->text->size() && strchr(" \t\r\n", (*r->text)[r->at]) != NULL)
        r->at++;
}

static int take(json_reader *r, char c)
{
    skip_space(r);
    if (r->at < r->text->size() && (*r->text)[r->at] == c) {
        r->at++;
        return 1;
    }
    return 0;
}

static void append_utf8(std::string *out, unsigned code)
{
    if (code >= 0xDC80 && code <= 0xDCFF) {
        /* A byte that is no part of valid UTF-8, as surrogateescape reads it. */
        *out += (char)(code - 0xDC00);
    } else if (code < 0x80) {
        *out += (char)code;
    } else if (code < 0x800) {
        *out += (char)(0xC0 | (code >> 6));
        *out += (char)(0x80 | (code & 0x3F));
    } else {
        *out += (char)(0xE0 | (code >> 12));
        *out += (char)(0x80 | ((code >> 6) & 0x3F));
        *out += (char)(0x80 | (code & 0x3F));
    }
}

static std::string json_string(json_reader *r)
{
    const std::string &t = *r->text;
    std::string out;

    if (!take(r, '"'))
        fail_check("a JSON string was expected", t.substr(r->at, 20));
    while (r->at < t.size() && t[r->at] != '"') {
        char c = t[r->at++];
        if ((unsigned char)c < 0x20)
            fail_check("a raw control byte in a JSON string", "");
        if (c != '\\') {
            out += c;
            continue;
        }
        if (r->at >= t.size())
            break;
        c = t[r->at++];
        const char *simple = strchr("\"\\/bfnrt", c);
        if (simple != NULL && c != 'u') {
            out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
        } else if (c == 'u' && r->at + 4 <= t.size()) {
            append_utf8(&out, (unsigned)strtoul(t.substr(r->at, 4).c_str(), NULL, 16));
            r->at += 4;
        } else {
            fail_check("a wrong escape in a JSON string", "");
        }
    }
    if (!take(r, '"'))
        fail_check("a JSON string is not closed", "");
    return out;
}

/* A value as expected_line writes it. */
static std::string json_value(json_reader *r)
{
    const std::string &t = *r->text;
    size_t start = 0;

    skip_space(r);
    if (r->at < t.size() && t[r->at] == '"')
        return "s:" + json_string(r);
    start = r->at;
    while (r->at < t.size() && strchr(",} \t\r\n", t[r->at]) == NULL)
        r->at++;
    std::string word = t.substr(start, r->at - start);
    if (word != "null" && word != "true" && word != "false" &&
        word.find_first_not_of("-0123456789") != std::string::npos)
        fail_check("a JSON value that is no string, number or literal", word);
    if (word.empty() || word == "-")
        fail_check("an empty JSON value", "");
    return word;
}

/* One object on one line, ended by a newline. */
static std::vector<printed_line> split_json(const captured &out)
{
    std::string text(out.text, out.size);
    json_reader r = {&text, 0};
    std::vector<printed_line> members;

    if (out.size == 0 || text[out.size - 1] != '\n' || text.find('\n') != out.size - 1)
        fail_check("the JSON form is not one line", "");
    if (!take(&r, '{'))
        fail_check("the JSON form is no object", "");
    if (!take(&r, '}')) {
        do {
            std::string key = json_string(&r);
            if (!take(&r, ':'))
                fail_check("a JSON member without its colon", key);
            members.push_back({key, json_value(&r)});
        } while (take(&r, ','));
        if (!take(&r, '}'))
            fail_check("the JSON object is not closed", "");
    }
    skip_space(&r);
    if (r.at != text.size())
        fail_check("something follows the JSON object", "");
    return members;
}

static void compare_lines(const std::vector<printed_line> &printed, const expectation &e,
                          int json)
{
    size_t at = 0;

    for (const expected_line &line : e.lines) {
        if (json ? !line.in_json : !line.in_text)
            continue;
        const std::string &key = json ? line.json_key : line.key;
        const std::string &value = json ? line.json : line.text;
        if (at >= printed.size())
            fail_check(json ? "a JSON member is missing" : "a line is missing", key);
        if (printed[at].key != key)
            fail_check(json ? "another JSON member than expected" : "another line than expected",
                       "'" + show(printed[at].key) + "' where '" + show(key) + "' was due");
        if (printed[at].value != value)
            fail_check(json ? "a JSON value differs" : "a printed value differs",
                       show(key) + ": '" + show(printed[at].value) + "', the model says '" +
                           show(value) + "'");
        at++;
    }
    if (at != printed.size())
        fail_check(json ? "a JSON member more than expected" : "a line more than expected",
                   show(printed[at].key));
}

/* ---- Running the info job ------------------------------------------------ */

/* A stream into memory; c holds what was written once it is closed. */
static FILE *capture(captured *c)
{
    FILE *stream = NULL;

    c->text = NULL;
    c->size = 0;
    stream = open_memstream(&c->text, &c->size);
    if (stream == NULL)
        fail_check("cannot open a memory stream", "");
    return stream;
}

static void check_info(const char *patch_path, const model_patch &patch, const char *file_path,
                       const bytes &file, int list_records, int json)
{
    info_request request;
    const char *files[1] = {file_path};
    captured out;
    captured err;
    FILE *out_stream = capture(&out);
    FILE *err_stream = capture(&err);
    expectation e;
    int status = 0;

    memset(&request, 0, sizeof request);
    request.patch_path = patch_path;
    request.files = files;
    request.file_count = file_path != NULL ? 1 : 0;
    request.list_records = list_records;
    request.json = json;
    status = run_info_job(&request, out_stream, err_stream);
    fclose(out_stream);
    fclose(err_stream);

    if (!patch.readable) {
        std::string line = failure_line(patch_path, patch) + "\n";
        if (status != 1)
            fail_check("a damaged patch did not end the job with 1", "");
        if (std::string(err.text, err.size) != line)
            fail_check("the failure line differs",
                       "'" + show(std::string(err.text, err.size)) + "', the model says '" +
                           show(line) + "'");
        /* Only with the patch alone are the records before the damage
         * listed; with a file nothing is printed. */
        if (list_records && file_path == NULL)
            record_lines(&e, patch);
        compare_lines(split_text(out), e, 0);
    } else {
        if (status != 0)
            fail_check("the job failed", show(std::string(err.text, err.size)));
        if (err.size != 0)
            fail_check("a line on the error stream", show(std::string(err.text, err.size)));
        if (list_records)
            record_lines(&e, patch);
        patch_lines(&e, patch_path, patch);
        if (file_path != NULL)
            file_lines(&e, file_path, file, patch);
        compare_lines(json ? split_json(out) : split_text(out), e, json);
    }
    free(out.text);
    free(err.text);
}

/* ---- Running the apply operation ----------------------------------------- */

enum header_mode { AS_IT_STANDS, SKIP_HEADER, ASSUME_HEADER };

/* Only the work files lie in the work folder: a job leaves no temporary
 * file behind, whether it succeeded or not. */
static void check_no_stray_files(void)
{
    std::string folder = work_files[0];
    DIR *dir = NULL;
    struct dirent *entry = NULL;

    folder.erase(folder.rfind('/'));
    dir = opendir(folder.c_str());
    if (dir == NULL)
        fail_check("cannot list the work folder", "");
    while ((entry = readdir(dir)) != NULL) {
        int known = strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0;
        for (int i = 0; i < WORK_FILE_COUNT && !known; i++)
            known = strcmp(entry->d_name, WORK_FILE_NAMES[i]) == 0;
        if (!known)
            fail_check("a file is left in the work folder", show(entry->d_name));
    }
    closedir(dir);
}

/* libFuzzer finds a hang by SIGALRM, every few seconds. An apply's output
 * arms the program's own handlers, which remove a temporary file and end
 * the process by the signal, as the program must on an alarm; here the
 * alarm is the fuzzer's, so its handler is given back after each apply,
 * with the alarm held meanwhile so that it never meets the program's. */
static struct sigaction fuzzer_alarm;

static uint32_t run_apply_with_fuzzer_alarm(const job_request *job, const char *output,
                                            apply_request *request)
{
    sigset_t alarm;
    sigset_t before;
    uint32_t succeeded = 0;

    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &before);
    succeeded = run_apply_operation_with(job, output, 1, request);
    sigaction(SIGALRM, &fuzzer_alarm, NULL);
    pthread_sigmask(SIG_SETMASK, &before, NULL);
    return succeeded;
}

static void check_apply(const model_patch *patches, int count, const char *file_path,
                        const bytes &file, enum header_mode mode)
{
    job_request job;
    apply_request request;
    bytes expected = file;
    bytes written;
    uint32_t left_out = 0;
    int applies = 1;
    uint32_t succeeded = 0;
    const char *output = work_files[OUTPUT_FILE];

    /* The model: each patch applied to the result of the one before. */
    for (int i = 0; i < count && applies; i++) {
        model_result r;
        if (!patches[i].readable) {
            applies = 0;
            break;
        }
        r = mode == SKIP_HEADER     ? apply_beneath_header(patches[i], expected)
            : mode == ASSUME_HEADER ? apply_assuming_header(patches[i], expected)
                                    : apply_naively(patches[i], expected);
        applies = r.applies;
        expected = r.result;
        left_out += r.left_out;
    }

    if (!write_whole_file(output, (const uint8_t *)OLD_OUTPUT, sizeof OLD_OUTPUT - 1))
        fail_check("cannot write the old output", "");
    memset(&job, 0, sizeof job);
    snprintf(job.first_path, sizeof job.first_path, "%s", work_files[PATCH_1]);
    snprintf(job.second_path, sizeof job.second_path, "%s", file_path);
    job.window = NULL;
    memset(&request, 0, sizeof request);
    for (int i = 0; i < count; i++)
        request.patches[i] = work_files[PATCH_1 + i];
    request.patch_count = count;
    request.header_shift = mode == SKIP_HEADER ? (int32_t)HEADER
                           : mode == ASSUME_HEADER ? -(int32_t)HEADER
                                                   : 0;
    succeeded = run_apply_with_fuzzer_alarm(&job, output, &request);

    if (!read_whole_file(output, &written))
        fail_check("cannot read the output back", "");
    if (succeeded != (uint32_t)applies)
        fail_check(applies ? "the apply failed where the model applies"
                           : "the apply succeeded where the model fails",
                   "mode " + decimal(mode) + ", " + decimal(count) + " patches");
    if (!applies && written != bytes(OLD_OUTPUT, OLD_OUTPUT + sizeof OLD_OUTPUT - 1))
        fail_check("a failed apply changed the old output", "");
    if (applies && written != expected)
        fail_check("the output differs from the model",
                   "mode " + decimal(mode) + ", " + decimal(count) + " patches, " +
                       decimal(written.size()) + " bytes where the model has " +
                       decimal(expected.size()));
    if (applies && request.left_out != left_out)
        fail_check("the bytes left out inside the missing header differ",
                   decimal(request.left_out) + " where the model has " + decimal(left_out));
    check_no_stray_files();
}

/* ---- Making the file and the patches from the input ---------------------- */

/* The sizes around which the file's size lies. Four times 1 KiB + 512 at
 * the far end, a few bytes either side of each. */
static const size_t SIZE_CLASSES[8] = {0, 512, 1536, 1024, 2560, 1536, 3584, 4608};
/* Past the checking core's first 2 MiB block: a large file now and then. */
static const size_t LARGE_FILE = 2u * 1024u * 1024u + 512u;

static void make_file(input_reader *in, uint64_t *random, bytes *file)
{
    uint8_t shape = next_byte(in);
    uint8_t delta = next_byte(in);
    uint8_t zeros_byte = next_byte(in);
    size_t size = SIZE_CLASSES[shape & 7];
    int first_block = (shape >> 3) & 3;

    if ((shape & 7) == 7 && (shape & 0x80) != 0)
        size = LARGE_FILE;
    /* Exactly the class's size half of the time, else a few bytes off. */
    if ((delta & 0x80) == 0) {
        int off = (int)(delta % 17) - 8;
        size = off < 0 && (size_t)-off > size ? 0 : size + off;
    }
    file->resize(size);
    for (size_t i = 0; i < size; i++)
        (*file)[i] = (uint8_t)next_random(random);
    if (first_block == 1) {
        /* A copier's header: a few fields, then zeros with a few stray
         * bytes. */
        for (size_t i = 16; i < HEADER && i < size; i++)
            (*file)[i] = 0;
        for (int i = 0; i < (zeros_byte & 63); i++) {
            size_t at = 16 + next_random(random) % (HEADER - 16);
            if (at < size)
                (*file)[at] = (uint8_t)(1 + next_random(random) % 255);
        }
    } else if (first_block == 2) {
        /* Just either side of the threshold: 447, 448 or 449 zeros among
         * bytes 16 to 511, and the first 16 zero or not (they do not
         * count). */
        int zeros = 447 + zeros_byte % 3;
        for (size_t i = 0; i < HEADER && i < size; i++)
            if (i >= 16 || (zeros_byte & 4) != 0)
                (*file)[i] = 0;
        /* 7 and 496 have no common factor: the stray bytes land apart. */
        for (int i = 0; i < 496 - zeros; i++) {
            size_t at = 16 + (size_t)(i * 7) % 496;
            if (at < size)
                (*file)[at] = (uint8_t)(1 + i % 255);
        }
    } else if (first_block == 3) {
        for (size_t i = 0; i < HEADER && i < size; i++)
            (*file)[i] = 0;
    }
}

static void put3(bytes *b, uint32_t value)
{
    b->push_back((uint8_t)(value >> 16));
    b->push_back((uint8_t)(value >> 8));
    b->push_back((uint8_t)value);
}

static void put2(bytes *b, uint32_t value)
{
    b->push_back((uint8_t)(value >> 8));
    b->push_back((uint8_t)value);
}

/* A place near which a record starts or the truncation falls. */
static int64_t anchor(int which, const bytes &file)
{
    int64_t size = (int64_t)file.size();
    const int64_t places[8] = {0, HEADER, size, size - HEADER, 16, 1024, size + HEADER,
                               size >= (int64_t)LARGE_FILE ? 2 * 1024 * 1024 - HEADER : 1536};
    return places[which & 7];
}

static uint32_t clamp_offset(int64_t value)
{
    return value < 0 ? 0 : value > 0xFFFFFF ? 0xFFFFFF : (uint32_t)value;
}

/* The byte of the file at `at`, 0 beyond its end. */
static uint8_t file_byte(const bytes &file, uint64_t at)
{
    return at < file.size() ? file[at] : 0;
}

static void make_patch(input_reader *in, uint64_t *random, const bytes &file, bytes *patch)
{
    uint8_t shape = next_byte(in);
    int count = shape & 7;
    int truncation = (shape >> 3) & 3;
    int damage = shape >> 5;
    uint32_t farthest = 0;

    patch->assign((const uint8_t *)"PATCH", (const uint8_t *)"PATCH" + 5);
    for (int i = 0; i < count; i++) {
        uint8_t kind = next_byte(in);
        int8_t delta = (int8_t)next_byte(in);
        uint8_t size = next_byte(in);
        int run = kind & 1;
        int source = (kind >> 4) & 3;
        uint32_t offset = clamp_offset(anchor(kind >> 1, file) + delta);
        /* Mostly a few bytes; now and then hundreds, across the header's
         * end. */
        uint32_t length = size < 0xC0 ? size % 48 : (uint32_t)(size - 0xC0) * 20;
        /* The file's own bytes (at the offset, or 512 further, where they
         * lie beneath a header) make a patch the file already holds. */
        uint64_t from = source == 2 ? (uint64_t)offset + HEADER : offset;
        if (!run && length == 0)
            length = 1;
        put3(patch, offset);
        if (run) {
            uint8_t value = source == 1 || source == 2 ? file_byte(file, from)
                            : source == 3             ? 0
                                                      : next_byte(in);
            put2(patch, 0);
            put2(patch, length);
            patch->push_back(value);
        } else {
            put2(patch, length);
            for (uint32_t j = 0; j < length; j++)
                patch->push_back(source == 1 || source == 2 ? file_byte(file, from + j)
                                 : source == 3             ? 0
                                                           : (uint8_t)next_random(random));
        }
        if (offset + length > farthest)
            farthest = offset + length;
    }
    patch->insert(patch->end(), (const uint8_t *)"EOF", (const uint8_t *)"EOF" + 3);
    if (truncation >= 2) {
        uint8_t where = next_byte(in);
        uint8_t off = next_byte(in);
        int64_t place = (where & 8) != 0 ? (int64_t)farthest : anchor(where & 7, file);
        put3(patch, clamp_offset(place + ((off & 0x80) ? 0 : (int)(off % 33) - 16)));
    }
    /* Damage, in three inputs of eight. */
    if (damage == 5) {
        /* Cut short anywhere, the header too. */
        patch->resize(next_byte(in) % patch->size());
    } else if (damage == 6) {
        (*patch)[next_byte(in) % 5] ^= 0x20;
    } else if (damage == 7) {
        /* Bytes after the end marker (a few, or as many as a truncation
         * size and more), or the end marker missing. */
        uint8_t extra = next_byte(in);
        if ((extra & 7) == 0)
            patch->resize(patch->size() - (truncation >= 2 ? 6 : 3));
        else
            for (int j = 0; j < (extra & 7); j++)
                patch->push_back(next_byte(in));
    }
}

/* ---- The target ----------------------------------------------------------- */

/* Input: a seed for the bulk bytes, the file's shape, what to run (the text
 * form with records or not, the file's name, the patch alone, the apply's
 * header mode and the chain's length), then each patch's records. */
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready = 0;
    input_reader in = {data, size, 0};
    uint64_t random = 0;
    bytes file;
    model_patch patches[MAX_PATCHES];
    uint8_t runs = 0;
    uint8_t apply = 0;
    int chain = 1;
    const char *file_path = NULL;
    enum header_mode mode = AS_IT_STANDS;
    bytes after;

    if (!ready) {
        if (!make_work_files(WORK_FILE_NAMES, work_files, WORK_FILE_COUNT))
            fail_check("cannot make a work folder", "");
        sigaction(SIGALRM, NULL, &fuzzer_alarm);
        ready = 1;
    }
    for (int i = 0; i < 4; i++)
        random = random << 8 | next_byte(&in);
    make_file(&in, &random, &file);
    runs = next_byte(&in);
    apply = next_byte(&in);
    chain = 1 + (apply >> 2) % MAX_PATCHES;
    mode = (apply & 3) == 1 ? SKIP_HEADER : (apply & 3) == 2 ? ASSUME_HEADER : AS_IT_STANDS;
    for (int i = 0; i < chain; i++) {
        make_patch(&in, &random, file, &patches[i].file);
        read_model_patch(&patches[i]);
        if (!write_whole_file(work_files[PATCH_1 + i], patches[i].file.data(),
                              patches[i].file.size()))
            fail_check("cannot write a patch", "");
    }
    file_path = work_files[(runs & 1) != 0 ? ODD_FILE : PLAIN_FILE];
    if (!write_whole_file(file_path, file.data(), file.size()))
        fail_check("cannot write the file", "");

    /* The patch alone now and then; with the file the text form (with its
     * records or not), JSON, or both. Each form alone spares a pass over the
     * file, whose fresh blocks of 2 MiB cost the sanitized build more than
     * the rest of the run. */
    if ((runs & 0x0C) == 0x0C)
        check_info(work_files[PATCH_1], patches[0], NULL, file, (runs >> 1) & 1, 0);
    if (((runs >> 4) & 3) != 2)
        check_info(work_files[PATCH_1], patches[0], file_path, file, (runs >> 1) & 1, 0);
    if (((runs >> 4) & 3) != 1 && ((runs >> 4) & 3) != 3)
        check_info(work_files[PATCH_1], patches[0], file_path, file, 0, 1);

    /* --header=skip needs more than the header, as the command line
     * refuses a shorter file before the job. */
    if (mode != SKIP_HEADER || file.size() > HEADER)
        check_apply(patches, chain, file_path, file, mode);
    if (!read_whole_file(file_path, &after) || after != file)
        fail_check("the file to be patched was changed", "");
    unlink(file_path);
    return 0;
}
