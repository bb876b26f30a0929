/* The places where the POSIX stand-in asks whether a call must fail. The
 * test build of the stand-in (TAVRIX_FAULT_INJECTION, the library
 * tavrix_platform_faults) asks the counters of fault_injection.h; the
 * program that ships has no counters, and every answer is a constant "no"
 * that the compiler folds away. */
#ifndef TAVRIX_FAULT_POINTS_H
#define TAVRIX_FAULT_POINTS_H

#include <stdint.h>

#ifdef TAVRIX_FAULT_INJECTION
#include "platform/posix/fault_injection.h"
#else
static inline int posix_fault_write(uint32_t *allowed, uint32_t size)
{
    *allowed = size;
    return 0;
}
static inline int posix_fault_seek(void) { return 0; }
static inline int posix_fault_set_end(void) { return 0; }
static inline int posix_fault_alloc(void) { return 0; }
static inline int posix_fault_read(void) { return 0; }
static inline int posix_fault_map_view(void) { return 0; }
static inline int posix_fault_copy_range(void) { return 0; }
static inline int posix_fault_copy_range_ends(void) { return 0; }
static inline int posix_fault_exclusive_rename(void) { return 0; }
static inline int posix_fault_link(void) { return 0; }
static inline int posix_fault_unnamed_temporary(void) { return 0; }
#endif

#endif
