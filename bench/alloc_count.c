// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Counts every allocation the benchmark process makes, whoever makes it:
 * the C allocator's entry points are replaced here and forward to the C
 * library's own, and operator new reaches them through malloc. A measured
 * loop reads the count before and after; any difference fails it.
 */
#include <errno.h>
#include <malloc.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdlib.h>

#include "alloc_count.h"

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *ptr, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);
extern void *__libc_valloc(size_t size);
extern void *__libc_pvalloc(size_t size);
extern void __libc_free(void *ptr);

static atomic_ullong g_allocations;

static void counted(void)
{
	atomic_fetch_add_explicit(&g_allocations, 1, memory_order_relaxed);
}

unsigned long long rtc_bench_allocations(void)
{
	return atomic_load_explicit(&g_allocations, memory_order_relaxed);
}

void *malloc(size_t size)
{
	counted();
	return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
	counted();
	return __libc_calloc(count, size);
}

/* Counted even when it shrinks in place: a hot path has no business calling it. */
void *realloc(void *ptr, size_t size)
{
	counted();
	return __libc_realloc(ptr, size);
}

void free(void *ptr)
{
	__libc_free(ptr);
}

void *memalign(size_t alignment, size_t size)
{
	counted();
	return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size)
{
	counted();
	return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size)
{
	if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
		return EINVAL;
	counted();
	void *p = __libc_memalign(alignment, size);
	if (p == NULL)
		return ENOMEM;
	*out = p;
	return 0;
}

void *valloc(size_t size)
{
	counted();
	return __libc_valloc(size);
}

void *pvalloc(size_t size)
{
	counted();
	return __libc_pvalloc(size);
}
