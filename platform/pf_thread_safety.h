/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Lock annotations for clang's thread-safety analysis (-Wthread-safety):
 * which objects are locks, which calls take and release them, which data
 * a lock guards and which functions need one held. Other compilers see
 * nothing. C and C++ alike: the backends' headers use them too.
 */
#ifndef RTC_PF_THREAD_SAFETY_H
#define RTC_PF_THREAD_SAFETY_H

#if defined(__clang__)
#define RTC_TSA(x) __attribute__((x))
#else
#define RTC_TSA(x)
#endif

#define RTC_CAPABILITY(kind)	 RTC_TSA(capability(kind))
#define RTC_SCOPED_CAPABILITY	 RTC_TSA(scoped_lockable)
#define RTC_GUARDED_BY(x)	 RTC_TSA(guarded_by(x))
#define RTC_PT_GUARDED_BY(x)	 RTC_TSA(pt_guarded_by(x))
#define RTC_REQUIRES(...)	 RTC_TSA(requires_capability(__VA_ARGS__))
#define RTC_EXCLUDES(...)	 RTC_TSA(locks_excluded(__VA_ARGS__))
#define RTC_ACQUIRE(...)	 RTC_TSA(acquire_capability(__VA_ARGS__))
#define RTC_RELEASE(...)	 RTC_TSA(release_capability(__VA_ARGS__))
#define RTC_ASSERT_CAPABILITY(x) RTC_TSA(assert_capability(x))
/* For the few places whose rule the analysis cannot follow; each says why. */
#define RTC_NO_THREAD_SAFETY_ANALYSIS RTC_TSA(no_thread_safety_analysis)

#endif /* RTC_PF_THREAD_SAFETY_H */
