/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* Memory and bit operations. */
#ifndef RTC_PF_MEM_H
#define RTC_PF_MEM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Zero-filled; may sleep; NULL on failure. */
void *rtc_pf_kzalloc(size_t size);
void rtc_pf_kfree(const void *ptr);

/* Lowest clear bit at or above offset, or a value >= size when none is. */
unsigned long rtc_pf_find_next_zero_bit(const unsigned long *map, unsigned long size, unsigned long offset);
/* Atomic. */
void rtc_pf_set_bit(unsigned int nr, volatile unsigned long *map);
void rtc_pf_clear_bit(unsigned int nr, volatile unsigned long *map);

#ifdef __cplusplus
}
#endif

#endif /* RTC_PF_MEM_H */
