/* Every user-visible text of the patch tool, by role. One table per edition
 * (texts_en.cpp, texts_ja.cpp) is linked in at build time; the Japanese one
 * is stored in code page 932. Both editions keep the same %s and %d in the
 * same order, so one formatting call serves both. */
#ifndef TAVRIX_TEXTS_H
#define TAVRIX_TEXTS_H

#include <stddef.h>

enum text_role {
    /* progress */
    TEXT_GETTING_FILE_INFORMATION,
    TEXT_PROCESSING_PATCH,
    TEXT_CREATING,
    TEXT_COMPLETE,
    TEXT_COPYING,                   /* the apply operation's copy */
    /* results and failures of the engine */
    TEXT_PATCHED_SUCCESSFULLY,      /* %s: target path */
    TEXT_IPS_FILE_CREATED,          /* %s: patch path */
    TEXT_MEMORY_ALLOCATION_FAILED,
    TEXT_COULD_NOT_BE_OPENED,       /* %s */
    TEXT_COULD_NOT_GET_FILE_SIZE,
    TEXT_FILE_LARGER_THAN_4GB,
    TEXT_ENGINE_NOT_AN_IPS_FILE,    /* %s: patch path */
    TEXT_COULD_NOT_OPEN_FOR_WRITING, /* %s: target path */
    TEXT_EOF_NOT_FOUND,
    TEXT_TRUNCATE_INVALID,
    TEXT_FILE_WRITING_FAILED,
    TEXT_COULD_NOT_CREATE_NEW_FILE,
    TEXT_ERROR_DURING_CREATION,
    /* checks and questions of the operations */
    TEXT_OPERATION_NOT_AN_IPS_FILE, /* %s: first path */
    TEXT_DOES_NOT_EXIST,            /* %s */
    TEXT_FULL_PATH_TOO_LONG,        /* %s */
    TEXT_PATHS_ARE_THE_SAME,        /* %s */
    TEXT_ALREADY_EXISTS_OVERWRITE,  /* %s: output path */
    TEXT_CONFIRM_CREATE,            /* %s unmodified, %s modified, %s patch */
    TEXT_CONFIRM_APPLY,             /* %s to be patched, %s copy, %s patch */
    TEXT_FILE_COULD_NOT_BE_COPIED,
    /* window texts set at run time */
    TEXT_MODE_APPLY_ITEM,
    TEXT_MODE_CREATE_ITEM,
    TEXT_APPLY_LABEL1,
    TEXT_APPLY_LABEL2,
    TEXT_APPLY_BUTTON,
    TEXT_CREATE_LABEL1,
    TEXT_CREATE_LABEL2,
    TEXT_CREATE_BUTTON,
    /* names of the two browse buttons, per mode: an icon button draws no
     * text, so these are what a screen reader announces and what their
     * tooltips show */
    TEXT_APPLY_BROWSE1_NAME,
    TEXT_APPLY_BROWSE2_NAME,
    TEXT_CREATE_BROWSE1_NAME,
    TEXT_CREATE_BROWSE2_NAME,
    /* the window's question when it is closed during a job */
    TEXT_CLOSE_DURING_JOB,
    /* the status once the user agreed to stop a job, until it has ended */
    TEXT_STOPPING,
    /* the second line of a job that read an input which changed meanwhile
     * (its size or write time moved): %s the input's path */
    TEXT_INPUT_CHANGED,
    /* the second line of a create whose files differ where no IPS record
     * can start: %X the first such offset */
    TEXT_BEYOND_IPS_REACH,
    /* the window's check of its files (File > Check files...): the status,
     * a read that failed, and the lines of its box */
    TEXT_CHECKING,                  /* the status while the files are checked */
    TEXT_COULD_NOT_BE_READ,         /* %s: the input a read failed on */
    TEXT_CHECK_PATCH,               /* %s: the patch's path */
    TEXT_CHECK_SIZE,                /* %s: a size in decimal */
    TEXT_CHECK_RECORDS,             /* %s all, %s plain, %s run-length */
    TEXT_CHECK_BYTES_WRITTEN,       /* %s: the records' lengths added up */
    TEXT_CHECK_LOWEST_OFFSET,       /* %s: hex digits */
    TEXT_CHECK_HIGHEST_OFFSET,      /* %s: hex digits */
    TEXT_CHECK_NO_OFFSETS,          /* in place of both offsets when no record writes a byte */
    TEXT_CHECK_LEAST_SIZE,          /* %s: a size in decimal */
    TEXT_CHECK_TRUNCATION,          /* %s: a size in decimal */
    TEXT_CHECK_NO_TRUNCATION,
    TEXT_CHECK_FILE,                /* %s: the file to be patched */
    TEXT_CHECK_CHECKSUM,            /* %s the checksum's name, %s its value */
    TEXT_CHECK_CHECKSUM_UNAVAILABLE, /* %s the checksum's name: a system without it */
    TEXT_CHECK_COPIER_HEADER,       /* then the size and checksums without the header */
    TEXT_CHECK_PATCHED,             /* then the size and checksums of the patched file */
    TEXT_CHECK_HOLDS_PATCH,
    TEXT_CHECK_HOLDS_PATCH_BUT_SIZE,
    TEXT_CHECK_LACKS_PATCH,
    TEXT_CHECK_CANNOT_APPLY,        /* %s: the engine's sentence */
    TEXT_CHECK_UNMODIFIED,          /* %s: create mode's first file */
    TEXT_CHECK_MODIFIED,            /* %s: create mode's second file */
    TEXT_CHECK_SAME,
    TEXT_CHECK_DIFFER_AT,           /* %s: hex digits */
    TEXT_CHECK_UNMODIFIED_ENDS,     /* %s: hex digits, the unmodified file's size */
    TEXT_CHECK_MODIFIED_ENDS,       /* %s: hex digits, the modified file's size */
    TEXT_ROLE_COUNT
};

/* The edition's text for a role (never null). */
const char *text_of(enum text_role role);

/* Bounded formatting into a caller's buffer of capacity bytes (including
 * the terminating zero): what does not fit is cut, and the result is always
 * terminated when capacity > 0. Returns the length written. */
int format_text(char *buffer, size_t capacity, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

#endif
