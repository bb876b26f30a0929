/* The native program's command line: the conventional form (create/apply,
 * short and long options, read by getopt_long) beside the switch form of
 * the Windows program (/a, /c, /i, one token each), which keeps its exit
 * codes. Both end in one native_request that the entry carries out. */
#ifndef TAVRIX_NATIVE_OPTIONS_H
#define TAVRIX_NATIVE_OPTIONS_H

#include "base/modes.h"
#include "operations/job_request.h"
#include "operations/patch_operations.h"
#include "checking/checksums.h"

/* What the entry does with the request. */
enum native_action {
    NATIVE_RUN,      /* run the job of `mode` */
    NATIVE_INFO,     /* the info job: job.first_path the patch, job.second_path
                        the file or "" */
    NATIVE_REBASE,   /* the rebase job: job.first_path the patch */
    NATIVE_HELP,     /* usage on standard output, exit 0 */
    NATIVE_VERSION,  /* "tavrix 0.71" on standard output, exit 0 */
    NATIVE_NO_JOB,   /* switch form without /a or /c: usage on standard output, exit 0 */
    NATIVE_REFUSED   /* `error` on standard error, with the pointer to --help when
                        `suggest_help` is set */
};

/* The longest path taken, as the Windows program takes it: a path buffer's
 * 260 bytes. An option's letters in front of its file name (-oFILE,
 * --output=FILE) are not counted. */
#define MAX_NATIVE_ARGUMENT_LENGTH 260

#define NATIVE_ERROR_SIZE 400

/* The most --expect options one line may give. */
#define MAX_EXPECTED_CHECKSUMS 8

/* The most FILE operands of info --expect. */
#define MAX_INFO_FILES 256

/* --header's values: apply's skip and assume, rebase's strip and add. */
enum header_word { HEADER_NONE, HEADER_SKIP, HEADER_ASSUME, HEADER_STRIP, HEADER_ADD };

struct native_request {
    enum native_action action;
    int mode;                          /* MODE_APPLY or MODE_CREATE when running */
    int application_data_flag;         /* /i of the switch form */
    int conventional;                  /* 1: conventional form; 0: switch form */
    job_request job;                   /* both paths; no window */
    char output_path[PATH_BUFFER_SIZE]; /* -o; empty: the derived name */
    int quiet;                         /* -q */
    int no_clobber;                    /* -n */
    int force;                         /* -f */
    int records;                       /* -r: info lists every record */
    int json;                          /* --json: info prints JSON */
    /* info's FILE operands, job.second_path the first; more than one with
     * --expect only. They point into the arguments given. */
    int info_file_count;
    const char *info_files[MAX_INFO_FILES];
    /* apply's PATCH operands, job.first_path the first, in the order given;
     * they point into the arguments given. job.second_path is TARGET. */
    int apply_patch_count;
    const char *apply_patches[MAX_APPLY_PATCHES];
    enum header_word header;           /* --header's value, HEADER_NONE when not given */
    int header_shift;                  /* --header: 512 skip and add, -512 assume and
                                          strip, 0 none */
    int expected_count;                /* --expect options given (apply, info) */
    char expected[MAX_EXPECTED_CHECKSUMS][CHECKSUM_TEXT_SIZE]; /* each as
                                          checksums.h writes its kind */
    int exit_code;                     /* when refused: 1 or 2 */
    int suggest_help;                  /* when refused: a wrong command line */
    char error[NATIVE_ERROR_SIZE];     /* when refused: what is wrong */
};

/* Reads the arguments (arguments[0] is the program) into request. Returns 1
 * when the request is to run a job (NATIVE_RUN, NATIVE_INFO, NATIVE_REBASE), 0 otherwise (help, version, no job, a
 * refusal). Writes nothing but request. Calls getopt_long, whose state it
 * starts afresh, so it can be called more than once in a process. */
int read_native_arguments(int count, char **arguments, native_request *request);

/* The usage text, one line per option in the order of the option table. */
extern const char NATIVE_USAGE[];

/* The line that follows a wrong command line's reason. */
extern const char NATIVE_TRY_HELP[];

#endif
