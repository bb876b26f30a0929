/* Finding where two byte ranges start to differ, or start to agree, a word
 * at a time: the creation scan spends nearly all its time here. */
#ifndef TAVRIX_BYTE_SCAN_H
#define TAVRIX_BYTE_SCAN_H

#include <stdint.h>

/* Index of the first i below length with a[i] != b[i]; length if none. */
uint32_t count_equal_prefix(const uint8_t *a, const uint8_t *b, uint32_t length);

/* Index of the first i below length with a[i] == b[i]; length if none. */
uint32_t count_differing_prefix(const uint8_t *a, const uint8_t *b, uint32_t length);

#endif
