/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The benchmark process's allocation counter (see alloc_count.c). */
#ifndef RTC_BENCH_ALLOC_COUNT_H
#define RTC_BENCH_ALLOC_COUNT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Allocations (malloc, calloc, realloc, the aligned forms, operator new) since the process began. */
unsigned long long rtc_bench_allocations(void);

#ifdef __cplusplus
}
#endif

#endif /* RTC_BENCH_ALLOC_COUNT_H */
