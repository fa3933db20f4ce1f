// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Registry state and lookups. Both lists and the minor bitmap are guarded
 * by g_rtc_lock; every change to them is also made under
 * g_rtc_registry_mutex (see rtc_device.cpp and rtc_driver.cpp), which
 * makes each change one step for other tasks. Lock order:
 * g_rtc_registry_mutex, then a chip's rtc_mutex, then g_rtc_lock.
 */
#include <rtc/rtc.h>

#include "platform/pf_mem.h"
#include "platform/pf_sync.h"
#include "registry/rtc_list.h"
#include "registry/rtc_lock.h"
#include "registry/rtc_registry.h"

extern "C" {

rtc_list_head g_rtc_chip_list = {&g_rtc_chip_list, &g_rtc_chip_list};
rtc_list_head g_rtc_drv_list = {&g_rtc_drv_list, &g_rtc_drv_list};
unsigned long g_rtc_devno_mask;

int rtc_check_name(const char *name)
{
	if (name == nullptr)
		return -1;
	size_t len = 0;
	while (len <= RTC_NAME_MAX && name[len] != '\0')
		++len;
	return (len >= 1 && len <= RTC_NAME_MAX) ? 0 : -1;
}

} /* extern "C" */

bool rtc_name_equal(const char *key, const char *name)
{
	// Stops at the first difference, so a shorter entry name is never read past its NUL.
	size_t i = 0;
	for (; key[i] != '\0'; ++i) {
		if (key[i] != name[i])
			return false;
	}
	return name[i] == '\0';
}

void rtc_name_copy(char (&dst)[RTC_NAME_MAX + 1], const char *src)
{
	size_t i = 0;
	for (; i < RTC_NAME_MAX && src[i] != '\0'; ++i)
		dst[i] = src[i];
	dst[i] = '\0';
}

rtc_desc *rtc_chip_find_by_name_under_list_lock(const char *chip_name)
{
	rtc_pf_spin_assert_held(&g_rtc_lock);
	rtc_list_for_each(pos, g_rtc_chip_list)
	{
		rtc_desc *desc = rtc_list_entry<rtc_desc>(pos);
		if (rtc_name_equal(chip_name, rtc_chip_name(desc)))
			return desc;
	}
	return nullptr;
}

rtc_desc *rtc_chip_find_by_devno_under_list_lock(uint32_t devno)
{
	rtc_pf_spin_assert_held(&g_rtc_lock);
	rtc_list_for_each(pos, g_rtc_chip_list)
	{
		rtc_desc *desc = rtc_list_entry<rtc_desc>(pos);
		if (desc->devno == devno)
			return desc;
	}
	return nullptr;
}

namespace
{

/*
 * The task holding g_rtc_registry_mutex, NULL while nobody does. Only the
 * holder writes it, so a task that reads itself here holds the mutex; any
 * other value, however stale, means it does not.
 */
const void *g_rtc_registry_owner;
/* The holder's guards, its nested ones included. */
unsigned int g_rtc_registry_depth RTC_GUARDED_BY(g_rtc_registry_mutex);

/* Takes a reference on a listed chip found under g_rtc_lock; NULL stays NULL. */
rtc_desc *rtc_chip_hold_under_list_lock(rtc_desc *desc) RTC_REQUIRES(g_rtc_lock)
{
	if (desc != nullptr)
		__atomic_add_fetch(&desc->reserved[RTC_DESC_REFS], 1, __ATOMIC_RELAXED);
	return desc;
}

} // namespace

// The analysis cannot follow a lock taken only by its first holder.
void rtc_registry_lock() RTC_NO_THREAD_SAFETY_ANALYSIS
{
	const void *self = rtc_pf_current_task();
	if (__atomic_load_n(&g_rtc_registry_owner, __ATOMIC_RELAXED) != self) {
		rtc_pf_static_mutex_lock(&g_rtc_registry_mutex);
		__atomic_store_n(&g_rtc_registry_owner, self, __ATOMIC_RELAXED);
	}
	++g_rtc_registry_depth;
}

void rtc_registry_unlock() RTC_NO_THREAD_SAFETY_ANALYSIS
{
	if (--g_rtc_registry_depth != 0)
		return;
	__atomic_store_n(&g_rtc_registry_owner, nullptr, __ATOMIC_RELAXED);
	rtc_pf_static_mutex_unlock(&g_rtc_registry_mutex);
}

rtc_desc *rtc_chip_get_first(bool (*match)(const rtc_desc *desc, const void *arg), const void *arg)
{
	rtc_spin_guard lock;
	rtc_list_for_each(pos, g_rtc_chip_list)
	{
		rtc_desc *desc = rtc_list_entry<rtc_desc>(pos);
		if (match == nullptr || match(desc, arg))
			return rtc_chip_hold_under_list_lock(desc);
	}
	return nullptr;
}

rtc_desc *rtc_chip_get_by_name(const char *chip_name)
{
	if (rtc_check_name(chip_name) != 0)
		return nullptr;
	// Found and held in one critical section: removal unlists under this
	// lock, so a chip found here has the list's reference still on it.
	rtc_spin_guard lock;
	return rtc_chip_hold_under_list_lock(rtc_chip_find_by_name_under_list_lock(chip_name));
}

rtc_desc *rtc_chip_get_by_devno(uint32_t devno)
{
	rtc_spin_guard lock;
	return rtc_chip_hold_under_list_lock(rtc_chip_find_by_devno_under_list_lock(devno));
}

void rtc_chip_put(rtc_desc *desc)
{
	// Acquire and release: whoever frees sees every other holder's work done.
	if (__atomic_sub_fetch(&desc->reserved[RTC_DESC_REFS], 1, __ATOMIC_ACQ_REL) == 0)
		rtc_pf_kfree(desc);
}

extern "C" {

struct rtc_desc *rtc_chip_find_by_name(const char *chip_name)
{
	if (rtc_check_name(chip_name) != 0)
		return nullptr;
	rtc_spin_guard lock;
	return rtc_chip_find_by_name_under_list_lock(chip_name);
}

struct rtc_driver *rtc_driver_find_by_name(const char *drv_name)
{
	if (rtc_check_name(drv_name) != 0)
		return nullptr;
	rtc_spin_guard lock;
	rtc_list_for_each(pos, g_rtc_drv_list)
	{
		rtc_driver *drv = rtc_list_entry<rtc_driver>(pos);
		if (rtc_name_equal(drv_name, drv->name))
			return drv;
	}
	return nullptr;
}

struct rtc_desc *rtc_chip_find_by_devno(uint32_t devno)
{
	rtc_spin_guard lock;
	return rtc_chip_find_by_devno_under_list_lock(devno);
}

} /* extern "C" */
