/* The Windows copies: the one that tells its caller how far it has got
 * (platform_copy_file when a progress callback is given), and the system's
 * CopyFileA held to what its source was when the copy began. */
#ifndef TAVRIX_WIN32_FOLLOWED_COPY_H
#define TAVRIX_WIN32_FOLLOWED_COPY_H

#include "platform/platform.h"

/* The last error of a copy whose source changed while it was read: a code
 * of this program's own (the customer bit, 1 << 29, is set), for which the
 * system has no words, so that no system reason is shown for it. */
#define WIN32_ERROR_INPUT_CHANGED 0x20000001uL

/* Half a MiB: the stop is looked at after every block, and a block read
 * and written on a medium of 2 MiB/s takes half a second. A copy nobody
 * follows uses the same size: under Wine, blocks of this size keep pace
 * with CopyFileA, and larger ones fall behind it (bench/copy_bench.cpp). */
#define FOLLOWED_COPY_BLOCK 0x80000u

struct win32_source_stamp;

/* As platform_copy_file with a progress callback: the data in blocks of
 * FOLLOWED_COPY_BLOCK bytes, progress told before the first block and
 * after each (null: nobody told, nothing stops the copy), then the source's
 * last-write time and attributes on the copy. The target is opened with
 * disposition: CREATE_ALWAYS replaces an existing file, CREATE_NEW refuses
 * one (ERROR_FILE_EXISTS). The copy must end with exactly the size the open
 * source had at the start, and the source's size and last-write time must
 * be the same at the end (WIN32_ERROR_INPUT_CHANGED otherwise); before, when
 * not null, is the source's stamp taken by name before the copy, which the
 * open source must still match. A copy that fails, or that progress stops,
 * deletes what it wrote. On 0 the last error is that of the failing call
 * (ERROR_REQUEST_ABORTED for a stop).
 * held, when not null, asks for a copy that the system deletes should the
 * process die before the caller says otherwise: the target is opened with
 * DELETE access too and its delete disposition set the moment it exists
 * (win32_set_delete_disposition). On 1 *held is then that open handle, which
 * the caller keeps (the attributes and time went on through it), or
 * INVALID_HANDLE_VALUE where the disposition was refused and the copy is a
 * plain named file, closed, as without held. */
int win32_followed_copy(const char *from, const char *to, unsigned long disposition,
                        platform_copy_progress progress, void *context,
                        const win32_source_stamp *before, void **held);

/* Sets (1) or clears (0) the delete disposition of a file opened with
 * DELETE access (SetFileInformationByHandle FileDispositionInfo, looked up
 * at run time: Windows XP has none). 0 where the system or the file system
 * refuses it, with its last error (ERROR_CALL_NOT_IMPLEMENTED without the
 * call). */
int win32_set_delete_disposition(void *file, int delete_it);

/* 1 when the system has the call (it may still refuse a file). */
int win32_has_disposition_call(void);

/* Gives an open file, opened with write access, these attributes through
 * the handle (SetFileInformationByHandle FileBasicInfo, the times left as
 * they are), for a file that cannot be opened again by its name. */
int win32_set_attributes_of(void *file, unsigned long attributes);

/* What a copy's source looked like, read by name before the copy. */
struct win32_source_stamp {
    uint64_t size;
    uint64_t written; /* the last-write FILETIME */
};

/* (GetFileAttributesExA) 0 with its last error when it fails. */
int win32_stamp_source(const char *path, win32_source_stamp *stamp);

/* CopyFileA of from onto to (an existing to refused when fail_if_exists),
 * held to before, the source's stamp taken before the copy: the source's
 * stamp must be the same after it and the copy as large as before says.
 * Otherwise the copy is deleted again and the last error is
 * WIN32_ERROR_INPUT_CHANGED. */
int win32_system_copy(const char *from, const char *to, int fail_if_exists,
                      const win32_source_stamp *before);

#endif
