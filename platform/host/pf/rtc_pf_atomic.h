/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Host backend: release stores and acquire loads as the compiler's atomic
 * builtins, which the thread sanitizer understands as such.
 */
#ifndef RTC_PF_BACKEND_ATOMIC_H
#define RTC_PF_BACKEND_ATOMIC_H

#define rtc_pf_store_release(p, v) __atomic_store_n((p), (v), __ATOMIC_RELEASE)
#define rtc_pf_load_acquire(p)	   __atomic_load_n((p), __ATOMIC_ACQUIRE)

#endif /* RTC_PF_BACKEND_ATOMIC_H */
