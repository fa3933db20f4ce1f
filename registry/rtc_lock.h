/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Locks, scoped, and annotated for clang's analysis.
 *
 * The annotations (platform/pf_thread_safety.h) let the checked build
 * (-Wthread-safety -Werror) refuse an access to guarded state without its
 * lock and a call of a function named _under_list_lock (g_rtc_lock held)
 * or _under_chip_mutex (the chip's rtc_mutex held) without that lock.
 */
#ifndef RTC_LOCK_H
#define RTC_LOCK_H

#include "platform/pf_sync.h"

/* Holds g_rtc_lock, interrupts saved, for the guard's scope. Never sleep inside. */
class RTC_SCOPED_CAPABILITY rtc_spin_guard
{
      public:
	rtc_spin_guard() RTC_ACQUIRE(g_rtc_lock) : flags_(rtc_pf_spin_lock_irqsave(&g_rtc_lock)) {}
	~rtc_spin_guard() RTC_RELEASE() { rtc_pf_spin_unlock_irqrestore(&g_rtc_lock, flags_); }
	rtc_spin_guard(const rtc_spin_guard &) = delete;
	rtc_spin_guard &operator=(const rtc_spin_guard &) = delete;

      private:
	unsigned long flags_;
};

/* Holds a chip's rtc_mutex for the guard's scope. */
class RTC_SCOPED_CAPABILITY rtc_mutex_guard
{
      public:
	explicit rtc_mutex_guard(rtc_pf_mutex *m) RTC_ACQUIRE(m) : m_(m) { rtc_pf_mutex_lock(m_); }
	~rtc_mutex_guard() RTC_RELEASE() { rtc_pf_mutex_unlock(m_); }
	rtc_mutex_guard(const rtc_mutex_guard &) = delete;
	rtc_mutex_guard &operator=(const rtc_mutex_guard &) = delete;

      private:
	rtc_pf_mutex *m_;
};

#endif /* RTC_LOCK_H */
