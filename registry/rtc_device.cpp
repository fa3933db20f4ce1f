// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Chip devices: a descriptor, one of 16 minors, a character device, a node
 * named after the chip and a mutex, bound to its driver when that is
 * registered. Creation and removal hold g_rtc_registry_mutex throughout,
 * so the duplicate check is atomic with the insertion and no other task's
 * binding walk sees the chip list change (a driver's own init or exit may
 * create or remove a chip inside a walk: see rtc_driver.cpp).
 */
#include <rtc/rtc.h>

#include "platform/pf_chrdev.h"
#include "platform/pf_mem.h"
#include "platform/pf_sync.h"
#include "registry/rtc_list.h"
#include "registry/rtc_lock.h"
#include "registry/rtc_log.h"
#include "registry/rtc_registry.h"
#include "registry/rtc_result_code.h"
#include "registry/rtc_undo.h"

namespace
{

constexpr int RTC_CDEV_ALLOC_LOW = 0xF2; // cdev_alloc gives no errno; the code is fixed

/* What module start handed down; read by creation and removal, under g_rtc_registry_mutex. */
rtc_registry_setup g_rtc_setup;

constexpr int create_code(int step, int low = 0)
{
	return rtc_code_of(RTC_OP_DEVICE_CREATE, step, low);
}

void rtc_release_minor(unsigned int minor)
{
	rtc_spin_guard lock;
	rtc_pf_clear_bit(minor, &g_rtc_devno_mask);
}

/* Lowest free minor, set in the bitmap; RTC_MINORS when all are taken. */
unsigned int rtc_reserve_minor()
{
	rtc_spin_guard lock;
	unsigned long bit = rtc_pf_find_next_zero_bit(&g_rtc_devno_mask, RTC_MINORS, 0);
	if (bit >= RTC_MINORS)
		return RTC_MINORS;
	rtc_pf_set_bit(static_cast<unsigned int>(bit), &g_rtc_devno_mask);
	return static_cast<unsigned int>(bit);
}

/* Bytes of the record's bus name that the block keeps: all a listing can show of it. */
size_t rtc_bus_name_len(const char *bus_name)
{
	size_t len = 0;
	if (bus_name != nullptr) {
		while (len < RTC_BUS_NAME_SHOWN && bus_name[len] != '\0')
			++len;
	}
	return len;
}

/* Copies what the framework reads of cfg into the block, the bus name into room after it. */
void rtc_desc_block_fill(rtc_desc_block *block, const rtc_chip_cfg *cfg, size_t bus_len)
{
	rtc_name_copy(block->chip_name, cfg->chip_name);
	rtc_name_copy(block->drv_name, cfg->drv_name);
	block->bus_type = cfg->bus_type;
	if (cfg->bus_name == nullptr)
		return;
	char *bus = reinterpret_cast<char *>(block + 1);
	for (size_t i = 0; i < bus_len; ++i)
		bus[i] = cfg->bus_name[i];
	block->bus_name = bus; // zero-filled: the NUL is there already
}

/* Binds a new chip to its driver if that is registered; an init failure is only logged. */
void rtc_bind_new_chip(rtc_desc *desc)
{
	const rtc_driver *drv = rtc_driver_find_by_name(rtc_chip_drv_name(desc));
	if (drv == nullptr)
		return;
	rtc_ops_store(desc, drv->ops);
	if (drv->ops->init != nullptr && drv->ops->init(desc) != 0)
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc init failed when device creat.");
}

/*
 * Removal of a listed chip, found by the caller under the registry mutex
 * that it still holds, so nobody else unlists the chip meanwhile.
 */
int rtc_device_remove_under_registry_mutex(rtc_desc *desc) RTC_REQUIRES(g_rtc_registry_mutex)
{
	{
		// From here removal holds the list's reference, until the end, so a
		// file closed or a call returning meanwhile cannot free it under us.
		rtc_spin_guard lock;
		rtc_list_del(&desc->list);
	}
	rtc_pf_device_destroy(g_rtc_setup.cls, desc->devno);
	rtc_pf_cdev_del(desc->cdev);
	rtc_release_minor(desc->minor);

	const rtc_drv_ops *ops = rtc_chip_unbind(desc);
	int result = 0;
	if (ops != nullptr && ops->exit != nullptr)
		result = ops->exit(desc);

	rtc_chip_put(desc);
	return result;
}

/* Whether desc is on the chip list: unlinking leaves its link pointing at itself. */
bool rtc_chip_listed(rtc_desc *desc)
{
	rtc_spin_guard lock;
	return desc->list.next != &desc->list;
}

} // namespace

int rtc_device_remove(rtc_desc *desc)
{
	rtc_registry_guard registry;
	if (!rtc_chip_listed(desc))
		return rtc_code_of(RTC_OP_DEVICE_DESTROY, 0);
	return rtc_device_remove_under_registry_mutex(desc);
}

const rtc_drv_ops *rtc_chip_unbind(rtc_desc *desc)
{
	rtc_mutex_guard hold(&desc->rtc_mutex);
	const rtc_drv_ops *ops = rtc_ops_load(desc);
	rtc_ops_store(desc, nullptr);
	return ops;
}

extern "C" {

void rtc_registry_set_up(const struct rtc_registry_setup *setup)
{
	rtc_registry_guard registry;
	g_rtc_setup = setup != nullptr ? *setup : rtc_registry_setup{};
}

/*
 * Three stages, each failure's undo stated once where its stage makes
 * something: reserve (the descriptor and a minor), allocate (the
 * character device, then the node), publish (bind and list), which
 * cannot fail.
 */
int rtc_device_create(struct rtc_chip_cfg *cfg)
{
	if (cfg == nullptr) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc create device chip cfg null");
		return create_code(0);
	}
	if (rtc_check_name(cfg->chip_name) != 0) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc create device chip name invalid");
		return create_code(1);
	}
	if (rtc_check_name(cfg->drv_name) != 0) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc create device drv name invalid");
		return create_code(2);
	}
	const char *name = cfg->chip_name;

	rtc_registry_guard registry;
	if (rtc_chip_find_by_name(name) != nullptr) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc create device %s already exist", name);
		return create_code(3);
	}

	// ---- reserve ----
	const size_t bus_len = rtc_bus_name_len(cfg->bus_name);
	auto *block = static_cast<rtc_desc_block *>(rtc_pf_kzalloc(sizeof(rtc_desc_block) + bus_len + 1));
	if (block == nullptr) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc create device request memory for %s fail", name);
		return create_code(4);
	}
	rtc_desc *desc = &block->desc;
	rtc_scope_undo free_desc([desc] { rtc_pf_kfree(desc); });
	desc->cfg = cfg;
	rtc_desc_block_fill(block, cfg, bus_len);
	rtc_list_init(&desc->list);

	unsigned int minor = rtc_reserve_minor();
	if (minor >= RTC_MINORS) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc create device %s no devno", name);
		return create_code(5);
	}
	rtc_scope_undo free_minor([minor] { rtc_release_minor(minor); });
	desc->minor = minor;
	desc->devno = g_rtc_setup.devno + minor;

	// ---- allocate ----
	struct cdev *cdev = rtc_pf_cdev_alloc();
	if (cdev == nullptr) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc create device %s cdev alloc fail", name);
		return create_code(6, RTC_CDEV_ALLOC_LOW);
	}
	// cdev_del also frees a device that was never added.
	rtc_scope_undo free_cdev([cdev] { rtc_pf_cdev_del(cdev); });
	rtc_pf_cdev_set_ops(cdev, g_rtc_setup.fops);
	desc->cdev = cdev;

	int err = rtc_pf_cdev_add(cdev, desc->devno, 1);
	if (err < 0) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc create device %s cdev add fail", name);
		return rtc_code_of_errno(RTC_OP_DEVICE_CREATE, 7, err);
	}

	struct device *node = rtc_pf_device_create(g_rtc_setup.cls, desc->devno, name);
	if (rtc_pf_is_err(node)) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc create device %s device create fail", name);
		return rtc_code_of_errno(RTC_OP_DEVICE_CREATE, 8, rtc_pf_ptr_err(node));
	}

	// ---- publish: past here nothing fails, and nothing made is taken back ----
	free_cdev.dismiss();
	free_minor.dismiss();
	free_desc.dismiss();
	rtc_pf_mutex_init(&desc->rtc_mutex, "&rtc_desc->rtc_mutex");
	rtc_bind_new_chip(desc);

	// The list's reference, which removal takes over when it unlists the chip.
	__atomic_store_n(&desc->reserved[RTC_DESC_REFS], 1, __ATOMIC_RELAXED);
	rtc_spin_guard lock;
	rtc_list_add_tail(&desc->list, g_rtc_chip_list);
	return 0;
}

int rtc_device_destroy(const char *chip_name)
{
	rtc_registry_guard registry;
	rtc_desc *desc = rtc_chip_find_by_name(chip_name);
	if (desc == nullptr)
		return rtc_code_of(RTC_OP_DEVICE_DESTROY, 0);
	return rtc_device_remove_under_registry_mutex(desc);
}

} /* extern "C" */
