/* Finding where two byte ranges start to differ, or start to agree: the
 * creation scan spends nearly all its time here. Two ways of each, with the
 * same results: a word at a time, which every processor runs, and 16 bytes
 * at a time with SSE2, for processors that have it. */
#ifndef TAVRIX_BYTE_SCAN_H
#define TAVRIX_BYTE_SCAN_H

#include <stdint.h>

/* Index of the first i below length with a[i] != b[i]; length if none. */
uint32_t count_equal_prefix(const uint8_t *a, const uint8_t *b, uint32_t length);

/* Index of the first i below length with a[i] == b[i]; length if none. */
uint32_t count_differing_prefix(const uint8_t *a, const uint8_t *b, uint32_t length);

/* The same two with SSE2: call them only where the processor has it. */
uint32_t count_equal_prefix_sse2(const uint8_t *a, const uint8_t *b, uint32_t length);
uint32_t count_differing_prefix_sse2(const uint8_t *a, const uint8_t *b, uint32_t length);

/* The pair that a scan uses. */
struct byte_scan {
    uint32_t (*equal_prefix)(const uint8_t *a, const uint8_t *b, uint32_t length);
    uint32_t (*differing_prefix)(const uint8_t *a, const uint8_t *b, uint32_t length);
};

/* The fastest pair that the processor running us can run. */
byte_scan byte_scan_for_this_processor(void);

#endif
