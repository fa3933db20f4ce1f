/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The registry's lists and the lookups over them: the list helpers, the
 * two lists and the minor bitmap with the lock that guards them, and the
 * sizes every layer shares (names, device numbers).
 */
#ifndef RTC_LIST_H
#define RTC_LIST_H

#include <stddef.h>
#include <stdint.h>

#include <rtc/rtc.h>

#include "platform/pf_sync.h"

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
[[nodiscard]] inline bool rtc_list_empty(const rtc_list_head &head)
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
template <typename T> [[nodiscard]] inline T *rtc_list_entry(rtc_list_head *link)
{
	static_assert(offsetof(T, list) == 0, "list link is the record's first field");
	return reinterpret_cast<T *>(link);
}

#define rtc_list_for_each(pos, head) for (rtc_list_head *pos = (head).next; pos != &(head); pos = pos->next)

/* ---- the registry's state and lookups (C linkage, by their names) ---- */

extern "C" {

/* Registry state; both lists and the minor bitmap are guarded by g_rtc_lock. */
extern rtc_list_head g_rtc_chip_list RTC_GUARDED_BY(g_rtc_lock);
extern rtc_list_head g_rtc_drv_list RTC_GUARDED_BY(g_rtc_lock);
extern unsigned long g_rtc_devno_mask RTC_GUARDED_BY(g_rtc_lock); /* bits 0..RTC_MINORS-1: minors in use */

/* 0 when name is not NULL and 1..32 bytes long, else -1. Never logs. */
[[nodiscard]] int rtc_check_name(const char *name);
/* The listed chip with that device number, or NULL. */
[[nodiscard]] struct rtc_desc *rtc_chip_find_by_devno(uint32_t devno);

} /* extern "C" */

#endif /* RTC_LIST_H */
