/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* Registry helpers shared by the registry, the access calls and the device file. */
#ifndef RTC_REGISTRY_H
#define RTC_REGISTRY_H

#include "rtc_core.h"

/*
 * reserved[RTC_DESC_REFS] counts the references on a descriptor held by
 * open device files and by a removal in progress. A descriptor that has
 * left the chip list is freed when its last reference goes, so an open
 * file never points at freed memory. Guarded by g_rtc_lock.
 */
constexpr int RTC_DESC_REFS = 0;

/* Exact byte-for-byte equality of two NUL-terminated names. */
bool rtc_name_equal(const char *key, const char *name);

/* Lookups with g_rtc_lock held by the caller. */
rtc_desc *rtc_chip_find_by_name_locked(const char *chip_name);
rtc_desc *rtc_chip_find_by_devno_locked(uint32_t devno);

/* The listed chip with that number with a reference taken, or NULL. */
rtc_desc *rtc_chip_get_by_devno(uint32_t devno);
/* Drops a reference; frees the descriptor when it was the last and the chip is removed. */
void rtc_chip_put(rtc_desc *desc);

/* Holds g_rtc_registry_mutex for the guard's scope. */
class rtc_registry_guard
{
      public:
	rtc_registry_guard() { rtc_pf_static_mutex_lock(&g_rtc_registry_mutex); }
	~rtc_registry_guard() { rtc_pf_static_mutex_unlock(&g_rtc_registry_mutex); }
	rtc_registry_guard(const rtc_registry_guard &) = delete;
	rtc_registry_guard &operator=(const rtc_registry_guard &) = delete;
};

/*
 * Unbinds a chip under its rtc_mutex, so a call already inside the driver
 * finishes first; returns the table it was bound to, or NULL.
 */
const rtc_drv_ops *rtc_chip_unbind(rtc_desc *desc);

#endif /* RTC_REGISTRY_H */
