/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Linux backend: release stores and acquire loads as the kernel's own
 * barriers, so each architecture gets its cheapest correct sequence. For
 * C units built by kbuild (drivers); the C++ core never includes kernel
 * headers.
 */
#ifndef RTC_PF_BACKEND_ATOMIC_H
#define RTC_PF_BACKEND_ATOMIC_H

#include <linux/compiler.h>
#include <asm/barrier.h>

#define rtc_pf_store_release(p, v) smp_store_release((p), (v))
#define rtc_pf_load_acquire(p)	   smp_load_acquire(p)

#endif /* RTC_PF_BACKEND_ATOMIC_H */
