/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Locks. The registry spinlock is taken with local interrupts saved and
 * never across anything that sleeps; a chip mutex is a sleeping,
 * uninterruptible lock for process context.
 */
#ifndef RTC_PF_SYNC_H
#define RTC_PF_SYNC_H

#include "platform/pf_thread_safety.h"
#include "rtc_pf_inline.h" /* rtc_pf_mutex_lock, rtc_pf_mutex_unlock */
#include "rtc_pf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Completed by each backend, which also defines g_rtc_lock statically initialised. */
struct RTC_CAPABILITY("spinlock") rtc_pf_spinlock;
extern struct rtc_pf_spinlock g_rtc_lock;

/* Returns the saved interrupt state for the matching unlock. */
unsigned long rtc_pf_spin_lock_irqsave(struct rtc_pf_spinlock *lock) RTC_ACQUIRE(lock);
void rtc_pf_spin_unlock_irqrestore(struct rtc_pf_spinlock *lock, unsigned long flags) RTC_RELEASE(lock);
/* Stops the kernel (lockdep's report, or an abort on the host) unless this thread holds lock. */
void rtc_pf_spin_assert_held(struct rtc_pf_spinlock *lock) RTC_ASSERT_CAPABILITY(lock);

/*
 * The sleeping lock that serialises registry changes (chip creation and
 * removal, driver registration and unregistration, with their binding
 * walks). Completed and statically initialised by each backend.
 */
struct RTC_CAPABILITY("mutex") rtc_pf_static_mutex;
extern struct rtc_pf_static_mutex g_rtc_registry_mutex;
void rtc_pf_static_mutex_lock(struct rtc_pf_static_mutex *mutex) RTC_ACQUIRE(mutex);
void rtc_pf_static_mutex_unlock(struct rtc_pf_static_mutex *mutex) RTC_RELEASE(mutex);

/*
 * The calling task (a thread on the host): never NULL, and no other task
 * running meanwhile has the same value. Lets a lock's holder recognise its
 * own nested calls.
 */
const void *rtc_pf_current_task(void);

/*
 * name is the lock-class name; every mutex initialised here shares one class
 * key. rtc_pf_mutex_lock and rtc_pf_mutex_unlock, on every command's path,
 * come from each backend's rtc_pf_inline.h: inline or calls, as it chooses.
 */
void rtc_pf_mutex_init(struct rtc_pf_mutex *mutex, const char *name);
/* Stops the kernel (lockdep's report, or an abort on the host) unless this thread holds mutex. */
void rtc_pf_mutex_assert_held(struct rtc_pf_mutex *mutex) RTC_ASSERT_CAPABILITY(mutex);

#ifdef __cplusplus
}
#endif

#endif /* RTC_PF_SYNC_H */
