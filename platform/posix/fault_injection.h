/* Test-only failure injection for the POSIX stand-in, so that the engine's
 * error paths run natively. Only a test that links tavrix_platform_faults
 * has these; the shipped program does not. Each counter counts calls from
 * the moment it is set; counters are process-wide and not thread-safe
 * (tests are serial). */
#ifndef TAVRIX_FAULT_INJECTION_H
#define TAVRIX_FAULT_INJECTION_H

#include <stdint.h>

/* The (n+1)-th platform_write from now fails and writes nothing. */
void posix_fail_write_after(uint32_t n);
/* The (n+1)-th platform_write from now writes only `written` bytes (one
 * less than asked if that is not fewer) and reports that count as a
 * success: a short write. */
void posix_short_write_after(uint32_t n, uint32_t written);
/* The (n+1)-th platform_seek from now fails. */
void posix_fail_seek_after(uint32_t n);
/* The (n+1)-th platform_set_end from now fails. */
void posix_fail_set_end_after(uint32_t n);
/* The (n+1)-th platform_alloc from now returns null. */
void posix_fail_alloc_after(uint32_t n);
/* The (n+1)-th platform_read from now fails. */
void posix_fail_read_after(uint32_t n);
/* The (n+1)-th platform_map_view from now and every later one fail, as
 * where the address space has no room left for a view. */
void posix_fail_map_view_from(uint32_t n);
/* The (n+1)-th copy_file_range of a copy from now and every later one are
 * refused (EXDEV), as across file systems or on a kernel without it: the
 * copy goes on with reads and writes. */
void posix_refuse_copy_range_from(uint32_t n);
/* The (n+1)-th copy_file_range of a copy from now and every later one
 * answer 0 without copying, as a file system may answer before the end:
 * the copy must go on with reads and writes. */
void posix_end_copy_range_from(uint32_t n);
/* From now every renameat2(RENAME_NOREPLACE) of a commit onto a free name
 * answers error (EINVAL, ENOSYS, ...) without being tried, as on a file
 * system or kernel that has no such rename; 0 lets them through again. */
void posix_refuse_exclusive_rename(int error);
/* From now every link() of a commit onto a free name answers error (EPERM,
 * ...) without being tried, as on a file system without hard links; 0 lets
 * them through again. */
void posix_refuse_link(int error);
/* From now every open(O_TMPFILE) of a replacement answers error (EOPNOTSUPP,
 * EISDIR, ...) without being tried, as on a file system or kernel without
 * unnamed files: the replacement makes a named temporary file; 0 lets them
 * through again. */
void posix_refuse_unnamed_temporary(int error);
/* Every injected failure is cleared. */
void posix_reset_faults(void);

/* Number of platform_write calls so far (whatever their outcome). */
uint64_t posix_write_calls(void);

/* Asked by the stand-in itself (through fault_points.h): 1 when this call
 * must fail. */
int posix_fault_write(uint32_t *allowed, uint32_t size);
int posix_fault_seek(void);
int posix_fault_set_end(void);
int posix_fault_alloc(void);
int posix_fault_read(void);
int posix_fault_map_view(void);
int posix_fault_copy_range(void);
int posix_fault_copy_range_ends(void);
/* The errno these calls must answer, or 0 when they are to be made. */
int posix_fault_exclusive_rename(void);
int posix_fault_link(void);
int posix_fault_unnamed_temporary(void);

#endif
