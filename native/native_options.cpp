/* The native program's command line. An argument that is exactly /a, /c or
 * /i makes the whole line the switch form of the Windows program, every
 * other argument one path, as a quoted path is to that program. Every other
 * line, an empty one included, is the conventional form, read by
 * getopt_long. */
#include "native/native_options.h"

#include <ctype.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char NATIVE_USAGE[] =
    "usage: tavrix create [-q] [-n|-f] [-o FILE] UNMODIFIED MODIFIED\n"
    "       tavrix apply [-q] [-n|-f] [-o FILE] [--expect=HASH]... [--header=skip|assume]\n"
    "                    PATCH... TARGET\n"
    "       tavrix info [-r] [--json] PATCH [FILE]\n"
    "       tavrix info [--json] --expect=HASH... PATCH FILE...\n"
    "       tavrix rebase [-q] [-n|-f] [-o FILE] --header=strip|add PATCH\n"
    "       tavrix /c UNMODIFIED MODIFIED | /a PATCH TARGET\n"
    "create writes the IPS patch that turns UNMODIFIED into MODIFIED, by default\n"
    "as MODIFIED's name with the extension .ips; apply copies TARGET, by default\n"
    "to PATCH's name with TARGET's extension, and patches the copy. An existing\n"
    "file of that default name is left alone unless -f is given; a FILE named\n"
    "with -o is replaced unless -n is given. Several PATCHes are applied in the\n"
    "order given to one copy, written once or not at all; the default name then\n"
    "comes from the last PATCH. info reads PATCH and prints what it\n"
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
    "A line whose name holds a backslash or a control character begins with a\n"
    "backslash; the name has \\\\, \\n, \\r, \\t or \\xHH for each (failure lines\n"
    "escape it the same, without the mark). info --expect reads each FILE and\n"
    "prints one line for each, \"FILE: match: yes\" (or no, or without its header:\n"
    "FILE without its first 512 bytes has them); exit 0 only when all match.\n"
    "rebase writes PATCH anew for the file without the 512-byte copier header it\n"
    "was made for (strip: offsets and truncation 512 lower, what it writes inside\n"
    "the header left out) or with one (add: 512 higher), by default as PATCH's\n"
    "name with .unheadered.ips or .headered.ips; outputs as for create.\n"
    "  -c, --create         create a patch (the same as the word create)\n"
    "  -a, --apply          apply a patch (the same as the word apply)\n"
    "  -o, --output=FILE    write the patch, or the patched copy, to FILE\n"
    "  -f, --force          replace an existing file of the default name\n"
    "  -n, --no-clobber     never replace an existing output file (overrides -f)\n"
    "  -q, --quiet          no progress and no result line on success\n"
    "      --expect=HASH    apply only when TARGET has this CRC32, MD5 or SHA-1\n"
    "                       (8, 32 or 40 hex digits; repeatable), else write nothing;\n"
    "                       info: tell whether each FILE has them\n"
    "      --header=skip    apply beneath TARGET's 512-byte copier header, which the\n"
    "                       patches were not made for, and keep it in front\n"
    "      --header=assume  apply as if the 512-byte header the patches were made\n"
    "                       for stood in front of TARGET; what they write inside it\n"
    "                       is left out (a line on standard error says how much)\n"
    "      --header=strip   rebase: for the file without the header PATCH was made\n"
    "                       for; what it writes inside the header is left out\n"
    "      --header=add     rebase: for the file with a header PATCH was not made for\n"
    "  -r, --records        info: one line per record, in patch order; with --json\n"
    "                       the array record, first: offset, length, kind, byte\n"
    "      --json           info: one JSON object per line instead of the lines:\n"
    "                       the same keys with _ for spaces and dashes, numbers as\n"
    "                       numbers, checksums in lower case, null for none\n"
    "  -h, --help           show this text and exit\n"
    "  -V, --version        show the version and exit\n"
    "  --                   end of options: the paths after it may begin with '-'\n"
    "Exit status: 0 done, 1 the job failed or was refused (info: a damaged patch,\n"
    "an unreadable file), 2 a wrong command line.\n"
    "The switch form (/c, /a, /i, one argument each) is that of tavrix.exe: it\n"
    "replaces an existing output; exit status 0 done, 1 failed or refused;\n"
    "without /a or /c this text and 0.\n";

const char NATIVE_TRY_HELP[] = "Try 'tavrix --help' for more information.\n";

/* --expect and --json have no letter of their own. */
#define EXPECT_OPTION 256
#define JSON_OPTION 257
#define HEADER_OPTION 258

/* A copier header: what --header=skip applies beneath, --header=assume
 * applies as if it stood in front. */
#define COPIER_HEADER_SIZE 512

/* The job of a conventional line, in the order the messages name them. */
enum job_kind { JOB_NONE, JOB_CREATE, JOB_APPLY, JOB_INFO, JOB_REBASE };

static const char *const JOB_NAMES[] = {"", "create", "apply", "info", "rebase"};

/* The operands of each job, as the messages name them; info's second one
 * may be left out, and rebase has one. */
static const char *const OPERAND_NAMES[][2] = {{"", ""},
                                               {"UNMODIFIED", "MODIFIED"},
                                               {"PATCH", "TARGET"},
                                               {"PATCH", "FILE"},
                                               {"PATCH", ""}};

/* What each job calls for when a job word is wrong or missing. */
#define JOB_WORDS "create, apply, info or rebase"

static const struct option LONG_OPTIONS[] = {
    {"create", no_argument, NULL, 'c'},
    {"apply", no_argument, NULL, 'a'},
    {"output", required_argument, NULL, 'o'},
    {"force", no_argument, NULL, 'f'},
    {"no-clobber", no_argument, NULL, 'n'},
    {"quiet", no_argument, NULL, 'q'},
    {"expect", required_argument, NULL, EXPECT_OPTION},
    {"records", no_argument, NULL, 'r'},
    {"json", no_argument, NULL, JSON_OPTION},
    {"header", required_argument, NULL, HEADER_OPTION},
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

/* The length limit, once for the whole line and before anything else is
 * looked at: of each argument the part that is a path, counted[i] (the
 * whole argument but for -o's letters in front of its file name). The first
 * argument too long is named. */
static int fits_the_limit(int count, char **arguments, char **counted, native_request *request)
{
    int fits = 1;

    for (int i = 1; i < count && fits; i++) {
        size_t length = strlen(counted[i]);
        if (length > MAX_NATIVE_ARGUMENT_LENGTH)
            fits = refuse_too_long(request, i, length, arguments[i]);
    }
    return fits;
}

static int is_switch(const char *argument)
{
    return strcmp(argument, "/a") == 0 || strcmp(argument, "/c") == 0 ||
           strcmp(argument, "/i") == 0;
}

static int is_conventional_form(int count, char **arguments)
{
    int conventional = 1;

    for (int i = 1; i < count; i++) {
        if (is_switch(arguments[i]))
            conventional = 0;
    }
    return conventional;
}

/* The place of the first argument holding a double quote, which a quoted
 * path of the Windows program cannot hold; 0 for none. */
static int first_double_quote(int count, char **arguments)
{
    int place = 0;

    for (int i = count - 1; i > 0; i--) {
        if (strchr(arguments[i], '"') != NULL)
            place = i;
    }
    return place;
}

/* The switch form: /a and /c choose the job, the later one holding; /i is
 * noted; each other argument is a path, the first two taken and a third
 * one refused. A double quote anywhere refuses the line before that. Its
 * refusals end with 1, as the Windows program ends a malformed line. */
static int read_switch_form(int count, char **arguments, native_request *request)
{
    char *paths[2] = {request->job.first_path, request->job.second_path};
    int quote = first_double_quote(count, arguments);
    int mode = MODE_NONE;
    int taken = 0;
    int extra = 0;
    int runs = 0;

    for (int i = 1; i < count && quote == 0 && extra == 0; i++) {
        if (strcmp(arguments[i], "/a") == 0)
            mode = MODE_APPLY;
        else if (strcmp(arguments[i], "/c") == 0)
            mode = MODE_CREATE;
        else if (strcmp(arguments[i], "/i") == 0)
            request->application_data_flag = 1;
        else if (taken == 2)
            extra = i;
        else
            snprintf(paths[taken++], PATH_BUFFER_SIZE, "%s", arguments[i]);
    }
    if (quote != 0) {
        char place[16];
        snprintf(place, sizeof place, "%d", quote);
        refuse(request, REFUSED_STATUS,
               "argument %s holds a double quote, which the switch form cannot take", place);
    } else if (extra != 0) {
        refuse(request, REFUSED_STATUS, "extra operand '%s'", arguments[extra]);
    } else if (mode == MODE_NONE) {
        request->action = NATIVE_NO_JOB;
    } else {
        request->action = NATIVE_RUN;
        request->mode = mode;
        runs = 1;
    }
    return runs;
}

/* A line of the conventional form while it is read. getopt_long reorders
 * `order`, a copy of `arguments`, which keeps each argument's place for the
 * messages. */
struct conventional_line {
    int count;
    char **arguments;
    char **order;
    char **counted; /* of each argument, the part that the length limit
                       counts: all of it, or -o's file name bundled into it */
    enum job_kind option_job; /* -c or -a */
};

static int open_line(conventional_line *line, int count, char **arguments)
{
    size_t size = (size_t)count * sizeof *line->order;

    line->count = count;
    line->arguments = arguments;
    line->order = (char **)malloc(size + sizeof *line->order);
    line->counted = (char **)malloc(size);
    line->option_job = JOB_NONE;
    if (line->order != NULL && line->counted != NULL) {
        memcpy(line->order, arguments, size);
        line->order[count] = NULL;
        memcpy(line->counted, arguments, size);
    }
    return line->order != NULL && line->counted != NULL;
}

static void close_line(conventional_line *line)
{
    free(line->order);
    free(line->counted);
}

/* The place on the command line of the argument that text lies in. */
static int place_of(const conventional_line *line, const char *text)
{
    int place = 0;

    for (int i = line->count - 1; i > 0; i--) {
        if (text >= line->arguments[i] && text <= line->arguments[i] + strlen(line->arguments[i]))
            place = i;
    }
    return place;
}

/* -o's file name, which getopt_long found in optarg: where it is bundled
 * into its argument (-oFILE, -qoFILE, --output=FILE, --out=FILE), the
 * letters in front do not count against the limit. */
static void note_file_name(conventional_line *line)
{
    int place = place_of(line, optarg);

    if (place != 0)
        line->counted[place] = optarg;
}

/* Two jobs named at once, in the order create, apply, info: "create and
 * apply exclude each other". */
static int refuse_two_jobs(native_request *request, enum job_kind one, enum job_kind other)
{
    char names[40];

    snprintf(names, sizeof names, "%s and %s", JOB_NAMES[one < other ? one : other],
             JOB_NAMES[one < other ? other : one]);
    return refuse(request, USAGE_ERROR_STATUS, "%s exclude each other", names);
}

/* -c or -a; both may not be given. */
static int take_job_option(conventional_line *line, enum job_kind job, native_request *request)
{
    int taken = 1;

    if (line->option_job != JOB_NONE && line->option_job != job)
        taken = refuse_two_jobs(request, line->option_job, job);
    line->option_job = job;
    return taken;
}

static int take_output(native_request *request, const char *name)
{
    int taken = 1;

    if (name[0] == '\0')
        taken = refuse(request, USAGE_ERROR_STATUS, "%s", "option -o (--output) needs a file name");
    else
        snprintf(request->output_path, sizeof request->output_path, "%s", name);
    return taken;
}

/* Takes the value of --expect: 8, 32 or 40 hex digits, kept as checksums.h
 * writes that kind (CRC32 in upper case, the others in lower case). */
static int take_expected(native_request *request, const char *value)
{
    size_t length = strlen(value);
    enum checksum_kind kind = checksum_kind_of_length(length);
    char *kept = NULL;
    int taken = 1;

    for (size_t i = 0; i < length; i++) {
        if (!isxdigit((unsigned char)value[i]))
            kind = CHECKSUM_KIND_COUNT;
    }
    if (kind == CHECKSUM_KIND_COUNT) {
        taken = refuse(request, USAGE_ERROR_STATUS,
                       "--expect=%s: not a CRC32, MD5 or SHA-1 (8, 32 or 40 hex digits)", value);
    } else if (request->expected_count == MAX_EXPECTED_CHECKSUMS) {
        taken = refuse(request, USAGE_ERROR_STATUS, "%s", "too many --expect options (at most 8)");
    } else {
        kept = request->expected[request->expected_count++];
        for (size_t i = 0; i <= length; i++)
            kept[i] = (char)(kind == CHECKSUM_CRC32 ? toupper((unsigned char)value[i])
                                                   : tolower((unsigned char)value[i]));
    }
    return taken;
}

/* --header's words, by enum header_word, and the shift of each: apply's
 * skip (the file has a header the patches were not made for) and assume
 * (they were made for one it lacks); rebase's strip (the patch is wanted
 * for the file without the header it was made for) and add (with one). */
static const char *const HEADER_WORDS[] = {"", "skip", "assume", "strip", "add"};
static const int HEADER_SHIFTS[] = {0, COPIER_HEADER_SIZE, -COPIER_HEADER_SIZE,
                                    -COPIER_HEADER_SIZE, COPIER_HEADER_SIZE};

/* Takes the value of --header, one of the four words; which job takes
 * which is checked once the job is known. */
static int take_header(native_request *request, const char *value)
{
    int taken = 0;

    for (int word = HEADER_SKIP; word <= HEADER_ADD; word++) {
        if (strcmp(value, HEADER_WORDS[word]) == 0) {
            request->header = (enum header_word)word;
            request->header_shift = HEADER_SHIFTS[word];
            taken = 1;
        }
    }
    if (!taken)
        refuse(request, USAGE_ERROR_STATUS,
               "--header=%s: not skip or assume (apply), strip or add (rebase)", value);
    return taken;
}

/* An option given without the value it needs. */
static int refuse_missing_value(native_request *request)
{
    return refuse(request, USAGE_ERROR_STATUS, "%s",
                  optopt == EXPECT_OPTION   ? "option --expect needs a checksum"
                  : optopt == HEADER_OPTION
                      ? "option --header needs skip or assume (apply), strip or add (rebase)"
                                            : "option -o (--output) needs a file name");
}

/* What getopt_long refused, named as the user wrote it. */
static int refuse_option(native_request *request, const conventional_line *line)
{
    const char *written = optind > 0 && optind <= line->count ? line->order[optind - 1] : "";
    char letter[3] = {'-', (char)optopt, '\0'};

    /* An unknown letter is optopt itself (':' too, which the option string
     * holds only as punctuation); a long option that is unknown, ambiguous
     * or given an argument it does not take leaves optopt 0 or its own
     * letter, and the argument it stands in is the one just passed. */
    int unknown_letter =
        optopt != 0 && (optopt == ':' || strchr(SHORT_OPTIONS + 1, optopt) == NULL);
    const char *named = unknown_letter ? letter : written;

    return refuse(request, USAGE_ERROR_STATUS, "unknown option '%s'", named);
}

/* One option that getopt_long returned, taken into the request. 0 when it
 * decides the line: help, version or a refusal. */
static int take_option(int letter, conventional_line *line, native_request *request)
{
    int goes_on = 1;

    switch (letter) {
    case 'c':
        goes_on = take_job_option(line, JOB_CREATE, request);
        break;
    case 'a':
        goes_on = take_job_option(line, JOB_APPLY, request);
        break;
    case 'o':
        goes_on = take_output(request, optarg);
        break;
    case EXPECT_OPTION:
        goes_on = take_expected(request, optarg);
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
    case 'r':
        request->records = 1;
        break;
    case JSON_OPTION:
        request->json = 1;
        break;
    case HEADER_OPTION:
        goes_on = take_header(request, optarg);
        break;
    case 'h':
        request->action = NATIVE_HELP;
        goes_on = 0;
        break;
    case 'V':
        request->action = NATIVE_VERSION;
        goes_on = 0;
        break;
    case ':':
        goes_on = refuse_missing_value(request);
        break;
    default:
        goes_on = refuse_option(request, line);
        break;
    }
    return goes_on;
}

/* The option loop, over the whole line. After the option that decides the
 * line the later ones are only looked at, for the length limit that comes
 * first: it counts -o's file name alone wherever getopt_long finds one
 * bundled. 1 when no option decided the line. */
static int read_options(conventional_line *line, native_request *request)
{
    int undecided = 1;
    int letter = 0;

    optind = 0; /* GNU: start afresh, also after an earlier call */
    opterr = 0;
    while ((letter = getopt_long(line->count, line->order, SHORT_OPTIONS, LONG_OPTIONS, NULL)) !=
           -1) {
        if (letter == 'o')
            note_file_name(line);
        if (undecided)
            undecided = take_option(letter, line, request);
    }
    return undecided;
}

static enum job_kind job_of_word(const char *word)
{
    enum job_kind job = JOB_NONE;

    for (int kind = JOB_CREATE; kind <= JOB_REBASE; kind++) {
        if (strcmp(word, JOB_NAMES[kind]) == 0)
            job = (enum job_kind)kind;
    }
    return job;
}

/* The job: the word create, apply, info or rebase as the first operand, which
 * *first then passes, or -c/-a; both only when they agree. */
static int read_job(const conventional_line *line, int *first, enum job_kind *job,
                    native_request *request)
{
    const char *word = *first < line->count ? line->order[*first] : NULL;
    enum job_kind word_job = word != NULL ? job_of_word(word) : JOB_NONE;
    int known = 1;

    if (word_job != JOB_NONE)
        (*first)++;
    *job = line->option_job != JOB_NONE ? line->option_job : word_job;
    if (word_job != JOB_NONE && line->option_job != JOB_NONE && word_job != line->option_job)
        known = refuse_two_jobs(request, line->option_job, word_job);
    else if (*job == JOB_NONE && word != NULL)
        known = refuse(request, USAGE_ERROR_STATUS, "'%s' is not a job: " JOB_WORDS, word);
    else if (*job == JOB_NONE)
        known = refuse(request, USAGE_ERROR_STATUS, "%s", "no job given: " JOB_WORDS);
    return known;
}

/* --header: apply takes skip or assume, rebase strip or add and needs
 * one of them; no other job takes it. */
static int takes_its_header(native_request *request, enum job_kind job)
{
    const char *word = HEADER_WORDS[request->header];
    int for_apply = request->header == HEADER_SKIP || request->header == HEADER_ASSUME;
    int takes = 1;

    if (job == JOB_REBASE && request->header == HEADER_NONE)
        takes = refuse(request, USAGE_ERROR_STATUS, "%s",
                       "rebase needs --header=strip or --header=add");
    else if (request->header == HEADER_NONE)
        takes = 1;
    else if (job != JOB_APPLY && job != JOB_REBASE)
        takes = refuse(request, USAGE_ERROR_STATUS, "%s",
                       "option --header is for apply and rebase only");
    else if (job == JOB_APPLY && !for_apply)
        takes = refuse(request, USAGE_ERROR_STATUS,
                       "--header=%s is for rebase; apply takes skip or assume", word);
    else if (job == JOB_REBASE && for_apply)
        takes = refuse(request, USAGE_ERROR_STATUS,
                       "--header=%s is for apply; rebase takes strip or add", word);
    return takes;
}

/* The options that the job does not take: info writes nothing and prints
 * its lines whatever; only apply and info check their input; only info
 * lists and prints JSON, and its check-only form lists no records. */
static int takes_its_options(native_request *request, enum job_kind job)
{
    static const char *const INFO_REFUSES[] = {"-o (--output)", "-f (--force)",
                                               "-n (--no-clobber)", "-q (--quiet)"};
    int given[] = {request->output_path[0] != '\0', request->force, request->no_clobber,
                   request->quiet};
    int takes = 1;

    if (job == JOB_INFO) {
        for (size_t i = 0; i < sizeof given / sizeof given[0] && takes; i++) {
            if (given[i])
                takes = refuse(request, USAGE_ERROR_STATUS, "option %s does not apply to info",
                               INFO_REFUSES[i]);
        }
        if (takes && request->records && request->expected_count > 0)
            takes = refuse(request, USAGE_ERROR_STATUS, "%s",
                           "option -r (--records) does not apply to --expect");
    } else if (request->records) {
        takes = refuse(request, USAGE_ERROR_STATUS, "%s", "option -r (--records) is for info only");
    } else if (request->json) {
        takes = refuse(request, USAGE_ERROR_STATUS, "%s", "option --json is for info only");
    } else if ((job == JOB_CREATE || job == JOB_REBASE) && request->expected_count > 0) {
        takes = refuse(request, USAGE_ERROR_STATUS, "%s", "option --expect is for apply only");
    }
    if (takes)
        takes = takes_its_header(request, job);
    return takes;
}

/* The operands after the job word: two paths, of which info's second may
 * be left out, and info --expect's second is one or more; apply's first is
 * one or more, the patches of a chain. */
static int read_operands(char **operands, int given, enum job_kind job, native_request *request)
{
    const char *const *names = OPERAND_NAMES[job];
    char both[40];
    int taken = 0;

    snprintf(both, sizeof both, "%s and %s", names[0], names[1]);
    if (given > 1 && job == JOB_REBASE)
        refuse(request, USAGE_ERROR_STATUS, "extra operand '%s'", operands[1]);
    else if (given > 2 && job != JOB_APPLY && (job != JOB_INFO || request->expected_count == 0))
        refuse(request, USAGE_ERROR_STATUS, "extra operand '%s'", operands[2]);
    else if (job == JOB_APPLY && given > MAX_APPLY_PATCHES + 1)
        refuse(request, USAGE_ERROR_STATUS, "extra operand '%s' (at most 16 PATCHes)",
               operands[MAX_APPLY_PATCHES]);
    else if (given > MAX_INFO_FILES + 1)
        refuse(request, USAGE_ERROR_STATUS, "extra operand '%s' (at most 256 FILEs)",
               operands[MAX_INFO_FILES + 1]);
    else if (given == 0 && (job == JOB_INFO || job == JOB_REBASE))
        refuse(request, USAGE_ERROR_STATUS, "missing operand %s", names[0]);
    else if (given == 0)
        refuse(request, USAGE_ERROR_STATUS, "missing operands %s", both);
    else if (given == 1 && job != JOB_REBASE && (job != JOB_INFO || request->expected_count > 0))
        refuse(request, USAGE_ERROR_STATUS, "missing operand %s", names[1]);
    else
        taken = 1;
    if (taken) {
        snprintf(request->job.first_path, sizeof request->job.first_path, "%s", operands[0]);
        /* apply: PATCH... TARGET, the target last. */
        if (given >= 2)
            snprintf(request->job.second_path, sizeof request->job.second_path, "%s",
                     operands[job == JOB_APPLY ? given - 1 : 1]);
        for (int i = 0; i < given - 1 && job == JOB_APPLY; i++)
            request->apply_patches[request->apply_patch_count++] = operands[i];
        for (int i = 1; i < given && job == JOB_INFO; i++)
            request->info_files[request->info_file_count++] = operands[i];
        request->action = job == JOB_INFO     ? NATIVE_INFO
                          : job == JOB_REBASE ? NATIVE_REBASE
                                              : NATIVE_RUN;
        if (job == JOB_CREATE || job == JOB_APPLY)
            request->mode = job == JOB_CREATE ? MODE_CREATE : MODE_APPLY;
    }
    return taken;
}

/* The conventional form: the options, then the length limit (which comes
 * before whatever the options decided), the job, the options it does not
 * take, its operands. */
static int read_conventional_form(int count, char **arguments, native_request *request)
{
    conventional_line line;
    enum job_kind job = JOB_NONE;
    int undecided = 0;
    int first = 0;
    int runs = 0;

    if (!open_line(&line, count, arguments)) {
        refuse(request, REFUSED_STATUS, "%s", "out of memory");
        request->suggest_help = 0;
        goto cleanup;
    }
    undecided = read_options(&line, request);
    if (!fits_the_limit(count, arguments, line.counted, request) || !undecided)
        goto cleanup;
    first = optind;
    if (!read_job(&line, &first, &job, request) || !takes_its_options(request, job))
        goto cleanup;
    runs = read_operands(line.order + first, count - first, job, request);
cleanup:
    close_line(&line);
    return runs;
}

int read_native_arguments(int count, char **arguments, native_request *request)
{
    int runs = 0;

    memset(request, 0, sizeof *request);
    request->mode = MODE_NONE;
    request->conventional = is_conventional_form(count, arguments);
    if (request->conventional)
        runs = read_conventional_form(count, arguments, request);
    else if (fits_the_limit(count, arguments, arguments, request))
        runs = read_switch_form(count, arguments, request);
    return runs;
}
