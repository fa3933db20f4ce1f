// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Module start and stop, the diagnostics object and the two listings.
 * Start refuses the load only when the class or the device numbers cannot
 * be had; everything after that is logged and start goes on. Stop undoes
 * only what start made.
 */
#include <bcdb.h>
#include <diag.h>
#include <rtc/rtc.h>

#include "chardev/rtc_chardev.h"
#include "module/rtc_module.h"
#include "platform/pf_chrdev.h"
#include "platform/pf_sysfs.h"
#include "registry/rtc_list.h"
#include "registry/rtc_lock.h"
#include "registry/rtc_log.h"
#include "registry/rtc_registry.h"
#include "registry/rtc_result_code.h"
#include "registry/rtc_undo.h"

#ifndef RTC_VERSION_BANNER
#error "RTC_VERSION_BANNER is set by the build"
#endif

namespace
{

constexpr const char *RTC_NAME = "rtc_chip";
constexpr int RTC_ELOG_SIZE = 8192;
constexpr size_t RTC_LIST_BUF = RTC_PF_SHOW_BUF_SIZE;
constexpr size_t RTC_LIST_HEADROOM = 256;

constexpr int start_code(int step, long err)
{
	return rtc_code_of_errno(RTC_OP_MODULE_START, step, err);
}

/*
 * What start made beyond the class and the device numbers (which a start
 * that returns 0 always has), each held by its own handle: an undo step
 * takes back what its handle holds and empties it, so stop takes back
 * exactly what start made. Written by start and stop only.
 */
int g_rtc_elog_channel;		     /* the channel registered, or 0 */
struct kobject *g_rtc_group_kobject; /* the object the listings' group is on, or NULL */
const char *g_rtc_diag_registration; /* the name registered for diagnostics, or NULL */

void rtc_undo_numbers()
{
	rtc_pf_unregister_chrdev_region(g_rtc_devno, RTC_MINORS);
}

void rtc_undo_class()
{
	rtc_pf_class_destroy(g_rtc_class);
	g_rtc_class = nullptr;
}

/* The registry is told first, so that no chip is made in a class about to go. */
void rtc_undo_setup()
{
	rtc_registry_set_up(nullptr);
}

void rtc_undo_elog()
{
	if (g_rtc_elog_channel != 0)
		(void)elog_deregister(g_rtc_elog_channel);
	g_rtc_elog_channel = 0;
}

void rtc_undo_kobject()
{
	if (g_rtc_diag_kobject != nullptr)
		(void)diag_delete_kobject(g_rtc_diag_kobject);
	g_rtc_diag_kobject = nullptr;
}

void rtc_undo_diag()
{
	if (g_rtc_diag_registration != nullptr)
		(void)diag_module_unregister(g_rtc_diag_registration);
	g_rtc_diag_registration = nullptr;
}

void rtc_undo_group()
{
	if (g_rtc_group_kobject != nullptr)
		rtc_pf_sysfs_remove_group(g_rtc_group_kobject, &g_rtc_list_attr_group);
	g_rtc_group_kobject = nullptr;
}

/* The failed kernel call's errno, for the loader; its code keeps only the low byte. */
int g_rtc_start_errno;

/* Room left for the formatter at len; never below the final NUL's byte. */
constexpr size_t rtc_room(size_t len)
{
	return RTC_LIST_BUF - len;
}

/* Whether an entry may begin: 256 bytes of headroom must remain. */
constexpr bool rtc_list_has_room(size_t len)
{
	return len + RTC_LIST_HEADROOM < RTC_LIST_BUF;
}

/* A NULL string prints as the kernel's formatter prints one. */
constexpr const char *rtc_or_null(const char *s)
{
	return s != nullptr ? s : "(null)";
}

void rtc_log_destroy(const char *chip_name, int r)
{
	if (r != 0)
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc device %s unregister fail error no:0x%x",
			chip_name, static_cast<unsigned int>(r));
}

/*
 * Removes the first listed chip, whoever made it; false when none is
 * left. By descriptor, not by name: the chip may come from a module that
 * unloaded without removing it, and the record it was made from has gone
 * with that module.
 */
bool rtc_remove_first_chip()
{
	rtc_chip_ref chip(rtc_chip_get_first(nullptr, nullptr));
	if (chip.get() == nullptr)
		return false;
	rtc_log_destroy(rtc_chip_name(chip.get()), rtc_device_remove(chip.get()));
	return true;
}

/*
 * One listing: the header, then one entry per list member in list order
 * for as long as the headroom lasts. entry(len, index, record) writes an
 * entry at buf + len and returns the new length. The walk holds g_rtc_lock,
 * which every link and unlink takes, so it never follows an entry being
 * changed; nothing in it sleeps.
 */
template <typename T, typename Entry>
rtc_pf_ssize_t rtc_list_show(char *buf, const char *header, rtc_list_head *head, Entry entry)
{
	size_t len = static_cast<size_t>(rtc_pf_scnprintf(buf, RTC_LIST_BUF, "%s", header));
	int index = 0;
	rtc_spin_guard lock;
	rtc_list_for_each(pos, *head)
	{
		if (!rtc_list_has_room(len))
			break;
		len = entry(len, index, rtc_list_entry<T>(pos));
		++index;
	}
	return static_cast<rtc_pf_ssize_t>(len);
}

} // namespace

extern "C" {

const char g_rtc_version_banner[] = RTC_VERSION_BANNER;

struct rtc_pf_class *g_rtc_class;
uint32_t g_rtc_devno;
struct kobject *g_rtc_diag_kobject;

const struct rtc_pf_attribute g_rtc_chip_list_attr = {"rtc_chip_list", 0400, rtc_chiplist_show};
const struct rtc_pf_attribute g_rtc_drv_list_attr = {"rtc_drv_list", 0400, rtc_drvlist_show};
const struct rtc_pf_attribute *const g_rtc_list_group[] = {&g_rtc_chip_list_attr, &g_rtc_drv_list_attr,
							   nullptr};
const struct rtc_pf_attr_group g_rtc_list_attr_group = {nullptr, g_rtc_list_group};

int rtc_module_diag_init(void)
{
	g_rtc_diag_kobject = diag_create_kobject(RTC_NAME);
	if (g_rtc_diag_kobject == nullptr) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc module init create kobject fail version:%s",
			g_rtc_version_banner);
		return -1;
	}
	if (rtc_pf_sysfs_create_group(g_rtc_diag_kobject, &g_rtc_list_attr_group) != 0)
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc module init create group fail version:%s",
			g_rtc_version_banner);
	else
		g_rtc_group_kobject = g_rtc_diag_kobject;

	int r = diag_module_register(RTC_NAME);
	if (r != 0) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc module diag module register  fail version:%s",
			g_rtc_version_banner);
		return r;
	}
	g_rtc_diag_registration = RTC_NAME;
	return 0;
}

int rtc_module_init(void)
{
	g_rtc_start_errno = 0;
	struct rtc_pf_class *cls = rtc_pf_class_create(RTC_NAME);
	if (rtc_pf_is_err(cls)) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc module create class fail version:%s",
			g_rtc_version_banner);
		g_rtc_start_errno = static_cast<int>(rtc_pf_ptr_err(cls));
		return start_code(0, g_rtc_start_errno);
	}
	g_rtc_class = cls;
	rtc_scope_undo drop_class(rtc_undo_class);

	int err = rtc_pf_alloc_chrdev_region(&g_rtc_devno, 0, RTC_MINORS, RTC_NAME);
	if (err < 0) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc module alloc devno fail version:%s",
			g_rtc_version_banner);
		g_rtc_start_errno = err;
		return start_code(1, err);
	}
	drop_class.dismiss();

	// Past here start always succeeds; every failure is only logged.
	const rtc_registry_setup setup = {g_rtc_class, g_rtc_devno, &g_rtc_fops};
	rtc_registry_set_up(&setup);
	if (elog_register(RTC_LOG_CH_RTC, RTC_NAME, RTC_ELOG_SIZE) != 0)
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc module elog reg fail version:%s",
			g_rtc_version_banner);
	else
		g_rtc_elog_channel = RTC_LOG_CH_RTC;

	(void)rtc_module_diag_init();

	struct rtc_chip_cfg *table = bcdb_get_rtc_cfg();
	for (struct rtc_chip_cfg *cfg = table; cfg != nullptr && cfg->chip_name != nullptr; ++cfg) {
		int r = rtc_device_create(cfg);
		if (r != 0)
			RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL,
				"rtc name %s device register fail error no:0x%x", cfg->chip_name,
				static_cast<unsigned int>(r));
	}

	RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_INFO, "rtc module init success version:%s", g_rtc_version_banner);
	return 0;
}

int rtc_module_start_errno(void)
{
	return g_rtc_start_errno;
}

void rtc_module_exit(void)
{
	{
		// What start made goes at the end of this scope, after the chips, by the
		// undo steps start's own failure takes: the last declared first. That is
		// the order stop needs, not start's mirror: the numbers outlive the class
		// whose nodes use them, and the listings' group goes before the
		// registration that announced it.
		rtc_scope_undo numbers(rtc_undo_numbers);
		rtc_scope_undo cls(rtc_undo_class);
		rtc_scope_undo setup(rtc_undo_setup);
		rtc_scope_undo elog(rtc_undo_elog);
		rtc_scope_undo kobject(rtc_undo_kobject);
		rtc_scope_undo diag(rtc_undo_diag);
		rtc_scope_undo group(rtc_undo_group);

		struct rtc_chip_cfg *table = bcdb_get_rtc_cfg();
		for (struct rtc_chip_cfg *cfg = table; cfg != nullptr && cfg->chip_name != nullptr; ++cfg)
			rtc_log_destroy(cfg->chip_name, rtc_device_destroy(cfg->chip_name));

		// Chips that another module created and left, or whose record is gone
		// from the table, would otherwise outlive the class and the device
		// numbers. At most 16 chips exist, so the loop ends even if a removal
		// went wrong.
		for (unsigned int i = 0; i < RTC_MINORS; ++i) {
			if (!rtc_remove_first_chip())
				break;
		}
	}

	RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_INFO, "rtc module exit success ");
}

struct kobject *rtc_get_diag_kobject(void)
{
	if (g_rtc_diag_kobject == nullptr)
		RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL, "rtc diag kobject null.");
	return g_rtc_diag_kobject;
}

rtc_pf_ssize_t rtc_chiplist_show(struct kobject *, struct kobj_attribute *, char *buf)
{
	return rtc_list_show<rtc_desc>(
		buf, "\r\nrtc chip list:\r\n", &g_rtc_chip_list,
		[buf](size_t len, int index, const rtc_desc *desc) {
			// The record's fields as the descriptor copied them at creation.
			const rtc_desc_block *chip = rtc_desc_block_of(desc);
			len += rtc_pf_scnprintf(buf + len, rtc_room(len), "index:(%d)\r\n  chip_name:%s\r\n",
						index, chip->chip_name);
			len += rtc_pf_scnprintf(buf + len, rtc_room(len), "  drv_name:%s\r\n",
						chip->drv_name);
			len += rtc_pf_scnprintf(buf + len, rtc_room(len), "  bus_name:%s\r\n",
						rtc_or_null(chip->bus_name));
			len += rtc_pf_scnprintf(buf + len, rtc_room(len), "  bus_type:%d\r\n",
						static_cast<int>(chip->bus_type));
			return len;
		});
}

rtc_pf_ssize_t rtc_drvlist_show(struct kobject *, struct kobj_attribute *, char *buf)
{
	return rtc_list_show<rtc_driver>(
		buf, "\r\nrtc drv list:\r\n", &g_rtc_drv_list,
		[buf](size_t len, int index, const rtc_driver *drv) {
			return len + rtc_pf_scnprintf(buf + len, rtc_room(len),
						      "index:(%d)\r\n  drv_name:%s\r\n", index, drv->name);
		});
}

} /* extern "C" */
