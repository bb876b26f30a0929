/* The one door from the portable core (engine, operations, command line)
 * to the operating system. platform/win32/ makes the Windows calls named at
 * each function; platform/posix/ stands in for them on Linux.
 *
 * Contract for every function here:
 *   - 1 is success, 0 is failure; on failure an out-parameter holds its
 *     "none" value (PLATFORM_NO_FILE, null) and nothing needs releasing.
 *   - Whoever receives a file, mapping, view or block releases it with the
 *     matching close/unmap/free call; releasing a "none" value does nothing.
 *   - Paths are zero-terminated 8-bit strings in the ANSI code page.
 */
#ifndef TAVRIX_PLATFORM_H
#define TAVRIX_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

/* The longest path the core hands over, 260 bytes, and its zero (Windows
 * MAX_PATH + 1): the size of the platform's own copies of a path, and of
 * the core's path buffer (base/path_buffer.h). */
#define PLATFORM_PATH_SIZE 261

/* ---- Files ------------------------------------------------------------ */

typedef intptr_t platform_file;
#define PLATFORM_NO_FILE ((platform_file)-1)

/* Read access, others may read but not write, must exist, sequential hint.
 * (CreateFileA GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
 * FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL) */
int platform_open_shared_read(const char *path, platform_file *file);

/* Read and write access, no sharing at all, must exist, random-access hint.
 * Read access lets the patch applier fill the gaps between nearby records
 * from the file and write them back as one span, instead of one seek and
 * one write per record. (CreateFileA GENERIC_READ | GENERIC_WRITE, 0,
 * OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS; Windows, given the path of a
 * replacement's temporary file whose deletion is pending, a duplicate of
 * the handle the replacement holds, at the start of the file, since such a
 * file cannot be opened by name; the same for the next call) */
int platform_open_exclusive_update(const char *path, platform_file *file);

/* Write access only, no sharing, always created: an existing file of that
 * name is replaced and starts empty. (CreateFileA GENERIC_WRITE, 0,
 * CREATE_ALWAYS, 0) */
int platform_create_exclusive(const char *path, platform_file *file);

/* Reads up to size bytes at the current position; *done receives how many
 * arrived (0 at the end of the file). Returns 0 only when the read failed. */
int platform_read(platform_file file, void *buffer, uint32_t size, uint32_t *done);

/* Writes size bytes at the current position; *done receives how many were
 * written. A caller treats *done < size as failure too. */
int platform_write(platform_file file, const void *data, uint32_t size, uint32_t *done);

/* Moves the position to offset bytes from the start. (SetFilePointer) */
int platform_seek(platform_file file, uint32_t offset);

/* Sets the end of the file at the current position. (SetEndOfFile) */
int platform_set_end(platform_file file);

/* The file's length as a 64-bit value. (GetFileSize with its high word) */
int platform_file_size(platform_file file, uint64_t *size);

void platform_close(platform_file file);

/* ---- Read-only file mapping ------------------------------------------- */

typedef void *platform_mapping;

/* Offsets of views must be multiples of this (the Windows allocation
 * granularity, itself a multiple of every page size we meet). */
#define PLATFORM_VIEW_ALIGNMENT 65536u

/* A read-only mapping of the whole of a non-empty file.
 * (CreateFileMappingA PAGE_READONLY | SEC_COMMIT, size 0, no name) */
int platform_map_file(platform_file file, platform_mapping *mapping);

/* A read-only view of length bytes from offset, which is a multiple of
 * PLATFORM_VIEW_ALIGNMENT and with length lies inside the file.
 * (MapViewOfFile FILE_MAP_READ) */
int platform_map_view(platform_mapping mapping, uint64_t offset, uint32_t length,
                      const uint8_t **view);

/* length is the one given to platform_map_view. (UnmapViewOfFile) */
void platform_unmap_view(const uint8_t *view, uint32_t length);

void platform_close_mapping(platform_mapping mapping);

/* ---- Processor ---------------------------------------------------------- */

/* 1 when the processor runs SSE2 instructions.
 * (IsProcessorFeaturePresent PF_XMMI64_INSTRUCTIONS_AVAILABLE) */
int platform_has_sse2(void);

/* ---- Memory ------------------------------------------------------------ */

/* A block from the process heap (HeapAlloc on GetProcessHeap), or null. */
void *platform_alloc(size_t size);
void platform_free(void *block);

/* ---- Front-end window -------------------------------------------------- */

/* The window that follows a job; null in a batch run. */
typedef void *platform_window;

/* Synchronous send: returns when the window has handled the message.
 * A send to a null window does nothing and returns 0. (SendMessageA) */
intptr_t platform_send_message(platform_window window, uint32_t message,
                               uintptr_t wparam, intptr_t lparam);

/* ---- Paths and characters ---------------------------------------------- */

/* The character before position, never before start. (Steps as CharPrevA,
 * on the kernel's lead-byte test, IsDBCSLeadByteEx of the ANSI code page.) */
const char *platform_char_prev(const char *start, const char *position);

/* The character after position; stays on the terminating zero. (Steps as
 * CharNextA, on the same test.) */
const char *platform_char_next(const char *position);

/* Locale-aware, case-sensitive comparison; 0 means equal. (lstrcmpA) */
int platform_compare_strings(const char *a, const char *b);

/* 1 when the path's attributes can be read: it names an existing file or
 * folder. (GetFileAttributesA != INVALID_FILE_ATTRIBUTES) */
int platform_path_exists(const char *path);

/* 1 when both paths name one and the same existing file or folder, however
 * spelled (letter case, relative or full form, short name, link): the
 * file's identity is compared, not the strings. 0 when they differ or
 * either cannot be reached. */
int platform_same_file(const char *a, const char *b);

/* Told during a copy how far it has got: copied of total bytes. Returns 1
 * to go on, 0 to stop the copy, which then fails like any failed copy. */
typedef int (*platform_copy_progress)(uint64_t copied, uint64_t total, void *context);

/* Copies a file, replacing an existing target. progress, when not null, is
 * called with context as the copy goes on (at least once per few MiB, and
 * once at the end); null copies without telling. A copy that fails or is
 * stopped leaves no partial target. A source that another program changes
 * while it is read fails the copy too: the copy must end with exactly the
 * size the source had when the copy began, and the source's size and
 * last-write time (POSIX also its change time) must be the same at the end
 * as then; such a failure is noted as no system reason (Windows last error
 * and note WIN32_ERROR_INPUT_CHANGED, which FormatMessageA has no words
 * for; POSIX nothing). (CopyFileA, the source's attributes read before and
 * after and the target's size after; with progress, an own copy in blocks
 * of half a MiB, since Wine's CopyFileExA never calls its progress routine) */
int platform_copy_file(const char *from, const char *to, platform_copy_progress progress,
                       void *context);

/* Makes a file writable and plain. (SetFileAttributesA FILE_ATTRIBUTE_NORMAL;
 * through the held handle for a replacement's temporary file, as above) */
int platform_set_normal_attributes(const char *path);

/* (DeleteFileA) */
int platform_delete_file(const char *path);

/* What a file looked like at one moment, to tell later whether it changed
 * meanwhile: its size, its last-write time and (POSIX) its change time, in
 * the system's own units, and whether the path named a plain file. */
struct platform_file_stamp {
    uint64_t size;
    uint64_t write_time;  /* FILETIME; POSIX nanoseconds since 1970 */
    uint64_t change_time; /* POSIX st_ctim in nanoseconds; Windows 0 */
    int regular;          /* not a folder (POSIX: nor a FIFO, device, socket) */
};

/* The stamp of the file or folder that path names, read by name, without
 * opening it, so that a file another program holds answers too. A failure
 * is noted (failure_reason.h). (GetFileAttributesExA GetFileExInfoStandard;
 * POSIX stat) */
int platform_stamp_file(const char *path, platform_file_stamp *stamp);

/* ---- Outputs that appear whole ---------------------------------------- */

/* An output is written as a new file beside it, under a temporary name, and
 * put in the output's place in one step once complete: begin, then commit
 * or roll back. Until the commit, a file of the output's name keeps its
 * bytes, attributes and hard links; a job that fails, or a process that is
 * killed, leaves at most a temporary file, never a partial output. No
 * output is ever written in place.
 * Temporary names: Windows "tavXXXX.tmp" (GetTempFileNameA, prefix "tav")
 * in the output's folder, or, where that folder leaves no room for one
 * within MAX_PATH, in its nearest ancestor folder on the same volume that
 * does; POSIX ".tavrix-XXXXXX" (mkstemp) in the output's folder, which a
 * path of any length leaves room for.
 * POSIX, where the output's file system makes unnamed files (O_TMPFILE:
 * ext4, XFS, btrfs, tmpfs; not FUSE, NFS, FAT) and /proc/self/fd is there:
 * the temporary file has no name at all until the commit links it under the
 * output's name (a free one) or under a hidden name that is renamed over the
 * old file at once; a process killed before the commit leaves nothing.
 * replacement->path is then "/proc/self/fd/N" for the descriptor the record
 * holds: the file calls of this header open it through that link (never
 * replacing the link, as they do a user's), and it names no file once the
 * process has ended.
 * Windows, where SetFileInformationByHandle is there (Vista on, Wine): the
 * temporary file is opened with DELETE access and its delete disposition
 * set the moment it exists, so that the system deletes it when the process
 * dies; the platform keeps its handle until the commit or the roll back,
 * and the file calls of this header given replacement->path reach it
 * through that handle. Two moments remain, each between two calls in a
 * row: a kill as the file is made, before its disposition is set, leaves
 * it empty, and one at the commit of a replacement of an existing file,
 * between clearing the disposition and the rename, leaves the whole new
 * file under its temporary name. */

/* The output's path and a temporary name beside it, with its zero (or,
 * POSIX, "/proc/self/fd/N"). */
#define PLATFORM_REPLACEMENT_PATH_SIZE 300

struct platform_replacement {
    char path[PLATFORM_REPLACEMENT_PATH_SIZE]; /* the file to write; "" when none */
    const char *output;    /* the user's name, never written before the commit */
    int keep_attributes;   /* the new file takes the old one's attributes */
    int may_replace;       /* the user consented to replacing a file of the name */
    int old_exists;        /* a file of the output's name was there at the start */
    uint32_t old_attributes; /* its attributes (Windows) or permission bits (POSIX) */
    int too_long;          /* begin: no temporary name fits beside the output,
                            * or (Windows) the output holds MAX_PATH characters
                            * or more */
    int appeared;          /* commit: a file took the free name while the job ran */
    int input_changed;     /* begin: the copy's source changed while it was read */
    /* The POSIX platform's own state, which the core never reads or sets:
     * it is here only so that the record can live on the caller's stack. */
    struct {
        uint32_t old_owner;  /* the old file's owner and group */
        uint32_t old_group;
        int unnamed;         /* the file has no name yet; path is "/proc/self/fd/N" */
        int fd;              /* N, held open until the commit or the roll back */
        void *old_acl;       /* the old file's access ACL (libacl's acl_t), or null */
    } posix;
};

/* Every field zero: no file, nothing to roll back. */
#define PLATFORM_REPLACEMENT_EMPTY {}

/* How the new file's attributes are chosen:
 *   PLATFORM_KEEP_ATTRIBUTES: it takes the old file's attributes, as a file
 *     rewritten in place keeps them; an old file that this process could not
 *     open for writing (read-only, held by another program) is refused, as
 *     opening it for writing would be. Without an old file: a new file's.
 *   PLATFORM_NEW_ATTRIBUTES: it keeps the ones it was written with; an old
 *     read-only file keeps its read-only state until it is replaced, where
 *     the system has a rename that ignores the attribute (Windows 10 1809
 *     on) or lets a rename replace a read-only file (Wine); elsewhere it has
 *     the attribute cleared at the commit, just before it is replaced (and
 *     set again if the replacing fails). POSIX: over an old file, the old
 *     file's permission bits with the owner's write bit.
 * POSIX, both: over an old file, its owner and group are kept where the
 * process may give them (root); a group that cannot be kept takes the group
 * and other bits away, and an owner that cannot the set-user-id bit, so
 * that the new file is never open to more users than the old one was; its
 * access ACL is kept too. A caller that is neither the old file's owner nor
 * holds CAP_FSETID loses set-user-id, and set-group-id where the group may
 * execute, as the kernel takes them on a write by such a caller. All this
 * is on the file before it gets a name. */
#define PLATFORM_NEW_ATTRIBUTES 0
#define PLATFORM_KEEP_ATTRIBUTES 1

/* What may become of a file under the output's name at the commit:
 *   PLATFORM_NAME_WAS_FREE: nothing was there when the user was asked (or
 *     the rules looked); the commit never replaces anything, and fails when
 *     a file took the name meanwhile (appeared set), which is left alone.
 *   PLATFORM_MAY_REPLACE: the user consented to replacing one; the commit
 *     replaces whatever file then has the name. */
#define PLATFORM_NAME_WAS_FREE 0
#define PLATFORM_MAY_REPLACE 1

/* Creates the empty temporary file for output and fills replacement. 0 when
 * nothing can be written for it: the output's name holds a folder (POSIX:
 * anything but a regular file, or a link to one; the link itself may go),
 * another program holds the old file, the rules above refuse it, the name
 * was free and is not any more, no file can be created in the folder, or
 * (too_long set) no temporary name fits. POSIX: a name below /dev or /proc,
 * or one whose links lead there, is the system's and always refused. On 0,
 * replacement->path is "" and a roll back does nothing. POSIX: a named
 * temporary file is registered, so that a signal that ends the process
 * deletes it (platform/posix/interrupts.h); on failure errno is that of
 * the failing call (EISDIR for a folder, EEXIST for any other kind of file
 * that is not replaced). */
int platform_begin_replacement(const char *output, int attributes, int consent,
                               platform_replacement *replacement);

/* Begins a replacement whose temporary file is a copy of from: as
 * platform_begin_replacement with PLATFORM_NEW_ATTRIBUTES followed by
 * platform_copy_file of from onto the temporary file, with the same
 * progress, and 0 when either fails (too_long as there). Windows: the copy
 * makes the temporary file itself, under a "tavXXXX.tmp" that nothing
 * holds, so that no file is truncated on its way (win32/copy_to_new_name.cpp
 * says why); where a delete disposition can be set, the copy is the block
 * copy, which sets it as it creates the file, with progress or without.
 * On a failed copy, replacement->path names what is left for
 * the roll back, and input_changed is set when the copy failed because its
 * source changed while it was read (see platform_copy_file). */
int platform_begin_copy_replacement(const char *output, const char *from, int consent,
                                    platform_copy_progress progress, void *context,
                                    platform_replacement *replacement);

/* Puts the written file in the output's place, in one step: the old file's
 * name then holds the new file, and other hard links to the old file keep
 * the old content.
 * Windows: MoveFileExA, with MOVEFILE_REPLACE_EXISTING only where replacing
 * was consented to; for a temporary file whose deletion is pending, a
 * second link by its handle onto a free name (NtSetInformationFile
 * FileLinkInformation, which refuses a taken one), else the disposition
 * cleared and SetFileInformationByHandle FileRenameInfoEx with
 * FILE_RENAME_FLAG_IGNORE_READONLY_ATTRIBUTE over a read-only old copy, or
 * FileRenameInfo, replacing only with consent.
 * POSIX: rename over a consented old file; onto a free name renameat2
 * RENAME_NOREPLACE, or link and unlink where a file system refuses that,
 * or, where it has neither (exFAT through FUSE), a rename once the name is
 * seen to be free still: as with `mv -n` there, a file that appears in the
 * instant between that look and the rename is replaced. An unnamed file is
 * linked (linkat) onto the free name, or onto a hidden name that is
 * renamed over the old file.
 * On 0 nothing has changed under the output's name and the temporary file
 * is still there for the roll back; POSIX errno is that of the failing
 * call. */
int platform_commit_replacement(platform_replacement *replacement);

/* Deletes the temporary file; the output's name is not touched. Nothing to
 * do after a commit or a failed begin. POSIX errno is left as it was. */
void platform_roll_back_replacement(platform_replacement *replacement);

#endif
