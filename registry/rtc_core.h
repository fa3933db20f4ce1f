/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The registry layer's base header, which every layer above includes:
 * result codes, log channels, names, list and lock helpers and the
 * registry's state. It declares nothing of the layers above it (api/,
 * chardev/, module/): each of those has its own header, and the registry
 * learns what module start made through rtc_registry_set_up.
 */
#ifndef RTC_CORE_H
#define RTC_CORE_H

#include <stddef.h>
#include <stdint.h>

#include <bcdb.h>
#include <diag.h>
#include <elog.h>
#include <rtc/rtc.h>
#include <rtc/rtc_result.h>

#include "../platform/pf_chrdev.h"
#include "../platform/pf_mem.h"
#include "../platform/pf_misc.h"
#include "../platform/pf_sync.h"
#include "../platform/pf_sysfs.h"
#include "../platform/pf_uaccess.h"

/* ---- result codes: the public formula and numbers of rtc/rtc_result.h ---- */

/* The code of a step of an operation, usable where a constant is needed. */
constexpr int rtc_code_of(rtc_result_op op, int step, int low = 0)
{
	return RTC_CODE(static_cast<int>(op), step, low);
}

/* The code of a step whose kernel call failed with the negative errno err. */
constexpr int rtc_code_of_errno(rtc_result_op op, int step, long err)
{
	return rtc_code_of(op, step, static_cast<int>(static_cast<unsigned long>(err) & 0xFF));
}

/* The binary carry's NULL result, in the time leaf's own header, is the public convention. */
static_assert(RTC_TIME_NULL_RECORD == RTC_RESULT_ENAMETOOLONG, "one value for the carry's NULL record");

/* ---- event log ---- */

constexpr int RTC_LOG_CH_SYS = 1;  /* registry changes and the module's life */
constexpr int RTC_LOG_CH_RTC = 17; /* work done for callers */
constexpr int RTC_LOG_FAIL = 1;
constexpr int RTC_LOG_INFO = 2;

/* A macro, not a function, so that every format stays printf-checked. */
#define RTC_LOG(channel, level, ...) ((void)elog_kernel((channel), (level), 0, "", "", 0, __VA_ARGS__))

/* ---- names ---- */

constexpr size_t RTC_NAME_MAX = 32;

/* ---- device numbers: one region of this many, one minor per chip ---- */

constexpr unsigned int RTC_MINORS = 16;

/* ---- lists: the kernel's circular doubly linked lists ---- */

inline void rtc_list_init(rtc_list_head *head)
{
	head->next = head;
	head->prev = head;
}

/*
 * A list head is passed by reference, not by address: passing a guarded
 * head (g_rtc_chip_list, g_rtc_drv_list) without its lock is then an error
 * in the checked build, as reading one is.
 */
inline bool rtc_list_empty(const rtc_list_head &head)
{
	return head.next == &head;
}

inline void rtc_list_add_tail(rtc_list_head *entry, rtc_list_head &head)
{
	rtc_list_head *prev = head.prev;
	entry->next = &head;
	entry->prev = prev;
	prev->next = entry;
	head.prev = entry;
}

/* Unlinks entry and leaves it pointing at itself, so a second delete is harmless. */
inline void rtc_list_del(rtc_list_head *entry)
{
	entry->prev->next = entry->next;
	entry->next->prev = entry->prev;
	rtc_list_init(entry);
}

/* The record whose first member is the link; both list records start with it. */
template <typename T> inline T *rtc_list_entry(rtc_list_head *link)
{
	static_assert(offsetof(T, list) == 0, "list link is the record's first field");
	return reinterpret_cast<T *>(link);
}

#define rtc_list_for_each(pos, head) for (rtc_list_head *pos = (head).next; pos != &(head); pos = pos->next)

/* ---- a chip's binding ---- */

/*
 * ops is set and cleared while other processors read it without
 * g_rtc_lock: it is always loaded and stored whole, and a table seen
 * through it is seen complete.
 */
inline const rtc_drv_ops *rtc_ops_load(const rtc_desc *desc)
{
	return __atomic_load_n(&desc->ops, __ATOMIC_ACQUIRE);
}

/*
 * For a caller that decides by the value or holds the chip's mutex: every
 * store is made under that mutex or before the chip is published under
 * g_rtc_lock, so the lock orders what the table holds and the load itself
 * needs no barrier of its own (one on every command on weakly ordered
 * processors).
 */
inline const rtc_drv_ops *rtc_ops_peek(const rtc_desc *desc)
{
	return __atomic_load_n(&desc->ops, __ATOMIC_RELAXED);
}

inline void rtc_ops_store(rtc_desc *desc, const rtc_drv_ops *ops)
{
	__atomic_store_n(&desc->ops, ops, __ATOMIC_RELEASE);
}

/*
 * ---- locks: scoped, and annotated for clang's analysis ----
 *
 * The annotations (platform/pf_thread_safety.h) let the checked build
 * (-Wthread-safety -Werror) refuse an access to guarded state without its
 * lock and a call of a function named _under_list_lock (g_rtc_lock held)
 * or _under_chip_mutex (the chip's rtc_mutex held) without that lock.
 */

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

/* ---- undo, written once ---- */

/*
 * Runs undo at the end of the scope unless dismissed: a stage that made
 * something states how to take it back once, beside where it is made, and
 * every later failure takes back, newest first, exactly what was made.
 */
template <typename Undo> class rtc_scope_undo
{
      public:
	explicit rtc_scope_undo(Undo undo) : undo_(undo) {}
	~rtc_scope_undo()
	{
		if (armed_)
			undo_();
	}
	rtc_scope_undo(const rtc_scope_undo &) = delete;
	rtc_scope_undo &operator=(const rtc_scope_undo &) = delete;
	/* What was made is kept: the stage, and all before it, succeeded for good. */
	void dismiss() { armed_ = false; }

      private:
	Undo undo_;
	bool armed_ = true;
};

/* ---- the registry's state and lookups (C linkage, by their names) ---- */

extern "C" {

/* Registry state; both lists and the minor bitmap are guarded by g_rtc_lock. */
extern rtc_list_head g_rtc_chip_list RTC_GUARDED_BY(g_rtc_lock);
extern rtc_list_head g_rtc_drv_list RTC_GUARDED_BY(g_rtc_lock);
extern unsigned long g_rtc_devno_mask RTC_GUARDED_BY(g_rtc_lock); /* bits 0..RTC_MINORS-1: minors in use */

/* 0 when name is not NULL and 1..32 bytes long, else -1. Never logs. */
int rtc_check_name(const char *name);
/* The listed chip with that device number, or NULL. */
struct rtc_desc *rtc_chip_find_by_devno(uint32_t devno);

} /* extern "C" */

#endif /* RTC_CORE_H */
