// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Driver registration and binding. Both calls hold g_rtc_registry_mutex
 * throughout, so the duplicate check is atomic with the insertion and the
 * binding walks read the chip list while nobody can change it; init and
 * exit run with neither g_rtc_lock nor the chip's rtc_mutex held.
 */
#include "rtc_core.h"
#include "rtc_registry.h"

namespace
{

constexpr int register_code(int step)
{
	return rtc_code_of(RTC_OP_DRIVER_REGISTER, step);
}

constexpr int unregister_code(int step)
{
	return rtc_code_of(RTC_OP_DRIVER_UNREGISTER, step);
}

} // namespace

extern "C" {

int rtc_driver_register(struct rtc_driver *drv)
{
	if (drv == nullptr || drv->name == nullptr || drv->ops == nullptr) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc driver register drv null or drv name null");
		return register_code(0);
	}
	if (rtc_check_name(drv->name) != 0) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc driver register drv name invalid");
		return register_code(1);
	}

	rtc_registry_guard registry;
	if (rtc_driver_find_by_name(drv->name) != nullptr) {
		RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL, "rtc driver register drv already exist");
		return register_code(2);
	}

	const rtc_drv_ops *ops = drv->ops;
	rtc_list_for_each(pos, rtc_chip_list_under_registry_mutex())
	{
		rtc_desc *desc = rtc_list_entry<rtc_desc>(pos);
		if (!rtc_name_equal(drv->name, rtc_chip_drv_name(desc)))
			continue;
		{
			rtc_mutex_guard hold(&desc->rtc_mutex);
			rtc_ops_store(desc, ops);
		}
		if (ops->init != nullptr && ops->init(desc) != 0)
			RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL,
				"rtc init failed when device %s register driver.", rtc_chip_name(desc));
	}

	rtc_spin_guard lock;
	rtc_list_add_tail(&drv->list, g_rtc_drv_list);
	return 0;
}

int rtc_driver_unregister(const char *drv_name)
{
	if (drv_name == nullptr || drv_name[0] == '\0')
		return unregister_code(0);

	rtc_registry_guard registry;
	rtc_driver *drv = rtc_driver_find_by_name(drv_name);
	if (drv == nullptr)
		return unregister_code(1);
	{
		rtc_spin_guard lock;
		rtc_list_del(&drv->list);
	}

	rtc_list_for_each(pos, rtc_chip_list_under_registry_mutex())
	{
		rtc_desc *desc = rtc_list_entry<rtc_desc>(pos);
		if (!rtc_name_equal(drv_name, rtc_chip_drv_name(desc)))
			continue;
		// Unbound before exit runs, so no new call can enter the driver after it.
		const rtc_drv_ops *ops = rtc_chip_unbind(desc);
		if (ops != nullptr && ops->exit != nullptr && ops->exit(desc) != 0)
			RTC_LOG(RTC_LOG_CH_SYS, RTC_LOG_FAIL,
				"rtc exit failed when device %s unregister driver.", rtc_chip_name(desc));
	}
	return 0;
}

} /* extern "C" */
