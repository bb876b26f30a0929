/* The native program's command line. An argument that is exactly /a, /c or
 * /i makes the whole line the switch form of the Windows program, read by
 * its own parser (parse_command_line) with every other argument handed over
 * quoted. Every other line, an empty one included, is the conventional
 * form, read by getopt_long. */
#include "native/native_options.h"

#include <ctype.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "startup/command_line.h"

const char NATIVE_USAGE[] =
    "usage: tavrix create [-q] [-n|-f] [-o FILE] UNMODIFIED MODIFIED\n"
    "       tavrix apply [-q] [-n|-f] [-o FILE] [--expect=HASH]... PATCH TARGET\n"
    "       tavrix info [-r] PATCH [FILE]\n"
    "       tavrix /c UNMODIFIED MODIFIED | /a PATCH TARGET\n"
    "create writes the IPS patch that turns UNMODIFIED into MODIFIED, by default\n"
    "as MODIFIED's name with the extension .ips; apply copies TARGET, by default\n"
    "to PATCH's name with TARGET's extension, and patches the copy. An existing\n"
    "file of that default name is left alone unless -f is given; a FILE named\n"
    "with -o is replaced unless -n is given. info reads PATCH and prints what it\n"
    "holds; with FILE also FILE's size, CRC32, MD5 and SHA-1, those of the file\n"
    "the patch makes of it, and whether FILE already holds the patch. It writes\n"
    "no file. Its lines, one \"key: value\" each (info -r p.ips f.bin):\n"
    "  record: OFFSET LENGTH plain | run-length BYTE     (-r: each record, first)\n"
    "  patch, patch size, records, plain records, run-length records,\n"
    "  bytes written, lowest offset written, highest offset written (hex),\n"
    "  least patched size, truncation size (or none);\n"
    "  with FILE: file, file size, file crc32, file md5, file sha1;\n"
    "  copier header, without header size, without header crc32/md5/sha1\n"
    "  (when FILE's size is 512 more than a multiple of 1024);\n"
    "  patched size, patched crc32/md5/sha1 (or patched: applying fails: why),\n"
    "  size change (none, lengthens by N, cuts by N),\n"
    "  already holds patch (yes (applying changes nothing), yes (but applying\n"
    "  changes the size), no).\n"
    "  -c, --create         create a patch (the same as the word create)\n"
    "  -a, --apply          apply a patch (the same as the word apply)\n"
    "  -o, --output=FILE    write the patch, or the patched copy, to FILE\n"
    "  -f, --force          replace an existing file of the default name\n"
    "  -n, --no-clobber     never replace an existing output file (overrides -f)\n"
    "  -q, --quiet          no progress and no result line on success\n"
    "      --expect=HASH    apply only when TARGET has this CRC32, MD5 or SHA-1\n"
    "                       (8, 32 or 40 hex digits; repeatable), else write nothing\n"
    "  -r, --records        info: one line per record, in patch order\n"
    "  -h, --help           show this text and exit\n"
    "  -V, --version        show the version and exit\n"
    "  --                   end of options: the paths after it may begin with '-'\n"
    "Exit status: 0 done, 1 the job failed or was refused (info: a damaged patch,\n"
    "an unreadable file), 2 a wrong command line.\n"
    "The switch form (/c, /a, /i, one argument each) is that of tavrix.exe: it\n"
    "replaces an existing output; exit status 0 done, 1 failed or refused;\n"
    "without /a or /c this text and 0.\n";

const char NATIVE_TRY_HELP[] = "Try 'tavrix --help' for more information.\n";

/* --expect has no letter of its own. */
#define EXPECT_OPTION 256

/* The info job beside the two modes, for the command line only. */
#define INFO_JOB 2

static const struct option LONG_OPTIONS[] = {
    {"create", no_argument, NULL, 'c'},
    {"apply", no_argument, NULL, 'a'},
    {"output", required_argument, NULL, 'o'},
    {"force", no_argument, NULL, 'f'},
    {"no-clobber", no_argument, NULL, 'n'},
    {"quiet", no_argument, NULL, 'q'},
    {"expect", required_argument, NULL, EXPECT_OPTION},
    {"records", no_argument, NULL, 'r'},
    {"help", no_argument, NULL, 'h'},
    {"version", no_argument, NULL, 'V'},
    {NULL, 0, NULL, 0},
};
/* The leading ':' makes getopt_long tell a missing option argument (':')
 * from an unknown option ('?'), and say nothing itself. */
static const char SHORT_OPTIONS[] = ":cao:fnqhVr";

/* The exit status of a command line in the conventional form that cannot be
 * carried out: the usual one for wrong usage. */
#define USAGE_ERROR_STATUS 2
/* A refused command line in the switch form, and a too long argument. */
#define REFUSED_STATUS 1

/* A wrong command line: its reason, and the pointer to --help after it. */
static int refuse(native_request *request, int status, const char *format, const char *detail)
{
    request->action = NATIVE_REFUSED;
    request->exit_code = status;
    request->suggest_help = 1;
    snprintf(request->error, sizeof request->error, format, detail);
    return 0;
}

static int is_switch(const char *argument)
{
    return strcmp(argument, "/a") == 0 || strcmp(argument, "/c") == 0 ||
           strcmp(argument, "/i") == 0;
}

static int job_word_mode(const char *argument)
{
    if (strcmp(argument, "create") == 0)
        return MODE_CREATE;
    if (strcmp(argument, "apply") == 0)
        return MODE_APPLY;
    if (strcmp(argument, "info") == 0)
        return INFO_JOB;
    return MODE_NONE;
}

static const char *job_name(int job)
{
    return job == MODE_CREATE ? "create" : job == MODE_APPLY ? "apply" : "info";
}

/* Two jobs named at once: "create and apply exclude each other". */
static int refuse_two_jobs(native_request *request, int one, int other)
{
    char names[40];

    if (one > other) {
        int swap = one;
        one = other;
        other = swap;
    }
    /* Named in the order create, apply, info. */
    if (one == MODE_APPLY && other == MODE_CREATE) {
        one = MODE_CREATE;
        other = MODE_APPLY;
    }
    snprintf(names, sizeof names, "%s and %s", job_name(one), job_name(other));
    return refuse(request, USAGE_ERROR_STATUS, "%s exclude each other", names);
}

/* Takes the value of --expect: 8, 32 or 40 hex digits, kept as checksums.h
 * writes that kind (CRC32 in upper case, the others in lower case). */
static int take_expected(native_request *request, const char *value)
{
    size_t length = strlen(value);
    enum checksum_kind kind = checksum_kind_of_length(length);
    char *kept = NULL;

    for (size_t i = 0; i < length; i++) {
        if (!isxdigit((unsigned char)value[i]))
            kind = CHECKSUM_KIND_COUNT;
    }
    if (kind == CHECKSUM_KIND_COUNT)
        return refuse(request, USAGE_ERROR_STATUS,
                      "--expect=%s: not a CRC32, MD5 or SHA-1 (8, 32 or 40 hex digits)", value);
    if (request->expected_count == MAX_EXPECTED_CHECKSUMS)
        return refuse(request, USAGE_ERROR_STATUS, "%s", "too many --expect options (at most 8)");
    kept = request->expected[request->expected_count++];
    for (size_t i = 0; i <= length; i++)
        kept[i] = (char)(kind == CHECKSUM_CRC32 ? toupper((unsigned char)value[i])
                                               : tolower((unsigned char)value[i]));
    return 1;
}

/* The options that the job does not take: info writes nothing and prints
 * its lines whatever; only apply checks its input; only info lists. */
static int refuse_options_of_other_jobs(native_request *request, int job)
{
    static const char *const INFO_REFUSES[] = {"-o (--output)", "-f (--force)",
                                               "-n (--no-clobber)", "-q (--quiet)",
                                               "--expect"};
    int given[] = {request->output_path[0] != '\0', request->force, request->no_clobber,
                   request->quiet, request->expected_count > 0};

    if (job == INFO_JOB) {
        for (size_t i = 0; i < sizeof given / sizeof given[0]; i++) {
            if (given[i])
                return refuse(request, USAGE_ERROR_STATUS, "option %s does not apply to info", INFO_REFUSES[i]);
        }
    } else if (request->records) {
        return refuse(request, USAGE_ERROR_STATUS, "%s", "option -r (--records) is for info only");
    } else if (job == MODE_CREATE && request->expected_count > 0) {
        return refuse(request, USAGE_ERROR_STATUS, "%s", "option --expect is for apply only");
    }
    return 1;
}

static int is_conventional_form(int count, char **arguments)
{
    for (int i = 1; i < count; i++) {
        if (is_switch(arguments[i]))
            return 0;
    }
    return 1;
}

/* The argument text of the switch parser: switches as they are, every other
 * argument quoted. Null when an argument holds a double quote, which a
 * quoted path cannot carry, or when memory runs out. */
static char *build_argument_text(int count, char **arguments)
{
    size_t size = 1;
    char *text = NULL;
    char *end = NULL;
    int ok = 1;

    for (int i = 1; i < count; i++) {
        if (strchr(arguments[i], '"') != NULL)
            ok = 0;
        size += strlen(arguments[i]) + 3;
    }
    if (ok)
        text = (char *)malloc(size);
    if (text != NULL) {
        end = text;
        for (int i = 1; i < count; i++) {
            size_t length = strlen(arguments[i]);
            if (i > 1)
                *end++ = ' ';
            if (is_switch(arguments[i])) {
                memcpy(end, arguments[i], length);
                end += length;
            } else {
                *end++ = '"';
                memcpy(end, arguments[i], length);
                end += length;
                *end++ = '"';
            }
        }
        *end = '\0';
    }
    return text;
}

/* Why the switch parser refused a line whose every path is quoted: a path
 * holding a double quote, else a third path. */
static void refuse_switch_form(int count, char **arguments, native_request *request)
{
    char place[16];
    int paths = 0;

    for (int i = 1; i < count; i++) {
        if (strchr(arguments[i], '"') != NULL) {
            snprintf(place, sizeof place, "%d", i);
            refuse(request, REFUSED_STATUS,
                   "argument %s holds a double quote, which the switch form cannot take", place);
            return;
        }
    }
    for (int i = 1; i < count; i++) {
        if (!is_switch(arguments[i]) && ++paths == 3) {
            refuse(request, REFUSED_STATUS, "extra operand '%s'", arguments[i]);
            return;
        }
    }
    refuse(request, REFUSED_STATUS, "%s", "the switch form cannot take this line");
}

static int read_switch_form(int count, char **arguments, native_request *request)
{
    char *text = build_argument_text(count, arguments);
    int mode = MODE_NONE;
    int runs = 0;

    if (text == NULL ||
        parse_command_line(text, &mode, &request->application_data_flag, &request->job) != 0) {
        refuse_switch_form(count, arguments, request);
    } else if (mode == MODE_NONE) {
        request->action = NATIVE_NO_JOB;
    } else {
        request->action = NATIVE_RUN;
        request->mode = mode;
        runs = 1;
    }
    free(text);
    return runs;
}

/* An argument longer than a path can be, named by its place and its first
 * bytes, which tell it apart. A limit, not a wrong command line: no pointer
 * to --help. */
static int refuse_too_long(native_request *request, int place, size_t length,
                           const char *argument)
{
    snprintf(request->error, sizeof request->error,
             "argument %d is too long (%zu bytes, at most %d): %.60s...", place, length,
             MAX_NATIVE_ARGUMENT_LENGTH, argument);
    request->action = NATIVE_REFUSED;
    request->exit_code = REFUSED_STATUS;
    request->suggest_help = 0;
    return 0;
}

/* The place on the command line of the argument that text lies in. */
static int place_of(int count, char **arguments, const char *text)
{
    for (int i = 1; i < count; i++) {
        if (text >= arguments[i] && text <= arguments[i] + strlen(arguments[i]))
            return i;
    }
    return 0;
}

/* What getopt_long refused, named as the user wrote it. */
static int refuse_option(native_request *request, int count, char **arguments)
{
    const char *written = optind > 0 && optind <= count ? arguments[optind - 1] : "";
    char letter[3] = {'-', (char)optopt, '\0'};

    /* An unknown letter is optopt itself; a long option that is unknown,
     * ambiguous or given an argument it does not take leaves optopt 0 or its
     * own letter, and the argument it stands in is the one just passed. */
    if (optopt != 0 && strchr(SHORT_OPTIONS + 1, optopt) == NULL)
        return refuse(request, USAGE_ERROR_STATUS, "unknown option '%s'", letter);
    return refuse(request, USAGE_ERROR_STATUS, "unknown option '%s'", written);
}

/* A path that getopt_long handed over (an operand, -o's file name), which
 * its buffer must hold whole: the early check of read_native_arguments
 * cannot know every argument's role (-o -oFILE), so each is checked here
 * as well. 1 when it fits. */
static int fits(native_request *request, int count, char **arguments, const char *path)
{
    size_t length = strlen(path);
    int place = place_of(count, arguments, path);

    if (length > MAX_NATIVE_ARGUMENT_LENGTH)
        return refuse_too_long(request, place, length, arguments[place]);
    return 1;
}

/* The operands of info: PATCH and, optionally, FILE. */
static int read_info_operands(int count, int first, char **order, char **arguments,
                              native_request *request)
{
    int operands = count - first;
    char **given = order + first;

    if (operands == 0)
        return refuse(request, USAGE_ERROR_STATUS, "%s", "missing operand PATCH");
    if (operands > 2)
        return refuse(request, USAGE_ERROR_STATUS, "extra operand '%s'", given[2]);
    for (int i = 0; i < operands; i++) {
        if (!fits(request, count, arguments, given[i]))
            return 0;
    }
    snprintf(request->job.first_path, sizeof request->job.first_path, "%s", given[0]);
    if (operands == 2)
        snprintf(request->job.second_path, sizeof request->job.second_path, "%s", given[1]);
    request->action = NATIVE_INFO;
    return 1;
}

/* Reads the arguments in the conventional form; getopt_long reorders
 * `order`, a copy of `arguments`, which keeps every argument's place. */
static int read_conventional_form(int count, char **order, char **arguments,
                                  native_request *request)
{
    static const char *const OPERAND_NAMES[2][2] = {{"PATCH", "TARGET"},
                                                   {"UNMODIFIED", "MODIFIED"}};
    int option_mode = MODE_NONE;
    int word_mode = MODE_NONE;
    int first = 0;
    int operands = 0;
    int letter = 0;

    optind = 0; /* GNU: start afresh, also after an earlier call */
    opterr = 0;
    while ((letter = getopt_long(count, order, SHORT_OPTIONS, LONG_OPTIONS, NULL)) != -1) {
        switch (letter) {
        case 'c':
        case 'a':
            if (option_mode != MODE_NONE && option_mode != (letter == 'c' ? MODE_CREATE : MODE_APPLY))
                return refuse(request, USAGE_ERROR_STATUS, "%s",
                              "create and apply exclude each other");
            option_mode = letter == 'c' ? MODE_CREATE : MODE_APPLY;
            break;
        case 'r':
            request->records = 1;
            break;
        case EXPECT_OPTION:
            if (!take_expected(request, optarg))
                return 0;
            break;
        case 'o':
            if (optarg[0] == '\0')
                return refuse(request, USAGE_ERROR_STATUS, "%s",
                              "option -o (--output) needs a file name");
            if (!fits(request, count, arguments, optarg))
                return 0;
            snprintf(request->output_path, sizeof request->output_path, "%s", optarg);
            break;
        case 'f':
            request->force = 1;
            break;
        case 'n':
            request->no_clobber = 1;
            break;
        case 'q':
            request->quiet = 1;
            break;
        case 'h':
            request->action = NATIVE_HELP;
            return 0;
        case 'V':
            request->action = NATIVE_VERSION;
            return 0;
        case ':':
            if (optopt == EXPECT_OPTION)
                return refuse(request, USAGE_ERROR_STATUS, "%s",
                              "option --expect needs a checksum");
            return refuse(request, USAGE_ERROR_STATUS, "%s",
                          "option -o (--output) needs a file name");
        default:
            return refuse_option(request, count, order);
        }
    }

    first = optind;
    if (first < count)
        word_mode = job_word_mode(order[first]);
    if (word_mode != MODE_NONE) {
        if (option_mode != MODE_NONE && option_mode != word_mode)
            return refuse_two_jobs(request, option_mode, word_mode);
        first++;
    } else if (option_mode == MODE_NONE) {
        if (first < count)
            return refuse(request, USAGE_ERROR_STATUS,
                          "'%s' is not a job: create, apply or info", order[first]);
        return refuse(request, USAGE_ERROR_STATUS, "%s", "no job given: create, apply or info");
    }
    if (!refuse_options_of_other_jobs(request, option_mode != MODE_NONE ? option_mode : word_mode))
        return 0;
    if (word_mode == INFO_JOB)
        return read_info_operands(count, first, order, arguments, request);
    request->mode = option_mode != MODE_NONE ? option_mode : word_mode;

    operands = count - first;
    if (operands == 0) {
        char names[40];
        snprintf(names, sizeof names, "%s and %s", OPERAND_NAMES[request->mode][0],
                 OPERAND_NAMES[request->mode][1]);
        return refuse(request, USAGE_ERROR_STATUS, "missing operands %s", names);
    }
    if (operands == 1)
        return refuse(request, USAGE_ERROR_STATUS, "missing operand %s",
                      OPERAND_NAMES[request->mode][1]);
    if (operands > 2)
        return refuse(request, USAGE_ERROR_STATUS, "extra operand '%s'", order[first + 2]);
    if (!fits(request, count, arguments, order[first]) ||
        !fits(request, count, arguments, order[first + 1]))
        return 0;

    snprintf(request->job.first_path, sizeof request->job.first_path, "%s", order[first]);
    snprintf(request->job.second_path, sizeof request->job.second_path, "%s", order[first + 1]);
    request->action = NATIVE_RUN;
    return 1;
}

/* The part of a conventional argument that is a path, which the limit
 * counts: the file name of -oFILE (also bundled, -qoFILE) and of
 * --output=FILE (also abbreviated, --out=FILE); every other argument whole,
 * an operand or the file name after a separate -o. */
static const char *path_part(const char *argument, int options_ended)
{
    const char *equals = strchr(argument, '=');

    if (options_ended || argument[0] != '-' || argument[1] == '\0')
        return argument;
    if (argument[1] == '-') {
        size_t name = equals != NULL ? (size_t)(equals - argument) - 2 : 0;
        return name > 0 && strncmp(argument + 2, "output", name) == 0 ? equals + 1 : argument;
    }
    for (const char *letter = argument + 1; *letter != '\0'; letter++) {
        if (*letter == 'o')
            return letter + 1;
        if (*letter == ':' || strchr(SHORT_OPTIONS, *letter) == NULL)
            break;
    }
    return argument;
}

int read_native_arguments(int count, char **arguments, native_request *request)
{
    int conventional = is_conventional_form(count, arguments);
    int options_ended = 0;
    char **order = NULL;
    int runs = 0;

    memset(request, 0, sizeof *request);
    request->mode = MODE_NONE;

    for (int i = 1; i < count; i++) {
        const char *text = conventional ? path_part(arguments[i], options_ended) : arguments[i];
        size_t length = strlen(text);
        if (conventional && strcmp(arguments[i], "--") == 0)
            options_ended = 1;
        if (length > MAX_NATIVE_ARGUMENT_LENGTH)
            return refuse_too_long(request, i, length, arguments[i]);
    }
    request->conventional = conventional;
    if (!conventional)
        return read_switch_form(count, arguments, request);

    order = (char **)malloc(((size_t)count + 1) * sizeof *order);
    if (order == NULL) {
        refuse(request, REFUSED_STATUS, "%s", "out of memory");
        request->suggest_help = 0;
    } else {
        memcpy(order, arguments, (size_t)count * sizeof *order);
        order[count] = NULL;
        runs = read_conventional_form(count, order, arguments, request);
    }
    free(order);
    return runs;
}
