// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Clock access by chip name. Every call runs the same steps: arguments,
 * chip, binding, entry point, then the driver under the chip's mutex; the
 * calls differ only in their operation number, messages and slot, which
 * one table row each gives.
 */
#include <rtc/rtc.h>

#include "api/rtc_access.h"
#include "platform/pf_misc.h"
#include "registry/rtc_lock.h"
#include "registry/rtc_log.h"
#include "registry/rtc_registry.h"
#include "registry/rtc_result_code.h"

namespace
{

constexpr int RTC_READ_ATTEMPTS = 3;
constexpr unsigned int RTC_READ_DELAY_MS = 1;

struct rtc_access_msgs {
	rtc_result_op op;
	const char *para;     /* step 0: no conversion */
	const char *no_chip;  /* step 1: the chip name */
	const char *no_drv;   /* step 2: the chip name */
	const char *drv_null; /* step drv_null_step: the chip name */
	/*
	 * The step of a missing entry point: 3, but 4 for set time, whose step
	 * 3 is an invalid time. Set time looks at its entry point only with
	 * the mutex held; the others also before taking it.
	 */
	int drv_null_step = 3;
	bool slot_checked_unlocked = true;
};

/* Number of conversions in a message format; "%%" is none. */
consteval int rtc_fmt_conversions(const char *fmt)
{
	int n = 0;
	for (; *fmt != '\0'; ++fmt) {
		if (*fmt != '%')
			continue;
		if (fmt[1] == '%')
			++fmt;
		else
			++n;
	}
	return n;
}

/* Whether fmt has exactly one conversion and it is "%s". */
consteval bool rtc_fmt_one_s(const char *fmt)
{
	for (const char *p = fmt; *p != '\0'; ++p) {
		if (p[0] == '%' && p[1] == 's')
			return rtc_fmt_conversions(fmt) == 1;
	}
	return false;
}

/* The formats come from a table, so their shape is checked here instead of by printf checking. */
consteval bool rtc_msgs_ok(const rtc_access_msgs &m)
{
	return rtc_fmt_conversions(m.para) == 0 && rtc_fmt_one_s(m.no_chip) && rtc_fmt_one_s(m.no_drv) &&
	       rtc_fmt_one_s(m.drv_null);
}

constexpr rtc_access_msgs kSetTime = {RTC_OP_SET_TIME,
				      "rtc set time para invalid",
				      "rtc %s set time find chip fail",
				      "rtc %s set time find drv fail",
				      "rtc %s set time drv null",
				      4,
				      false};
constexpr rtc_access_msgs kGetTime = {RTC_OP_GET_TIME, "rtc get time para invalid",
				      "rtc %s get time find chip fail", "rtc %s get time find drv fail",
				      "rtc %s get time drv null"};
constexpr rtc_access_msgs kGetAlarm = {RTC_OP_GET_BATTERYALARM, "rtc get alarm para invalid",
				       "rtc %s get alarm find chip fail", "rtc %s get alarm find drv fail",
				       "rtc %s get alarm drv null"};
constexpr rtc_access_msgs kGetTemperature = {
	RTC_OP_GET_TEMPERATURE, "rtc get temperature para invalid", "rtc %s get temperature find chip fail",
	"rtc %s get temperature find drv fail", "rtc %s get temperature drv null"};
constexpr rtc_access_msgs kClearHalt = {RTC_OP_CLEAR_HALT, "rtc clear halt para invalid",
					"rtc clear halt find chip %s fail", "rtc %s clear halt find drv fail",
					"rtc %s clear halt drv null"};
constexpr rtc_access_msgs kGetCapability = {
	RTC_OP_GET_CAPABILITY, "rtc get capability para invalid", "rtc %s get capability find chip fail",
	"rtc %s get capability find drv fail", "rtc %s get capability drv null"};

static_assert(rtc_msgs_ok(kSetTime) && rtc_msgs_ok(kGetTime) && rtc_msgs_ok(kGetAlarm) &&
	      rtc_msgs_ok(kGetTemperature) && rtc_msgs_ok(kClearHalt) && rtc_msgs_ok(kGetCapability));

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
/* One failure message on channel 17; fmt has at most the one %s, checked above. */
int rtc_access_fail(const rtc_access_msgs &m, int step, const char *fmt, const char *chip_name)
{
	RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL, fmt, chip_name);
	return rtc_code_of(m.op, step);
}
#pragma GCC diagnostic pop

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
/* why has exactly the one %s, the chip name: both callers pass a literal. */
void rtc_log_bad_time(const char *why, const char *chip_name, const rtc_time_info *time)
{
	RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL, why, chip_name);
	RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL,
		"rtc set date [%02d-%02d-%02d], time [%02d:%02d:%02d:%02d], day_of_week %d", time->year,
		time->month, time->day_of_month, time->hour, time->min, time->second, time->ms,
		time->day_of_week);
}
#pragma GCC diagnostic pop

namespace
{

/*
 * Steps 0 to 2: the bound chip, with a reference the caller drops, and in
 * *ops the table it was bound to when looked at; or NULL with *result set
 * after the step's message. No lock is held here; the lookup takes
 * g_rtc_lock inside.
 */
rtc_desc *rtc_access_find(const rtc_access_msgs &m, const char *chip_name, bool data_missing,
			  const rtc_drv_ops **ops, int *result)
{
	if (chip_name == nullptr || data_missing) {
		*result = rtc_access_fail(m, 0, m.para, chip_name);
		return nullptr;
	}
	// Held until the call returns: a removal meanwhile unbinds the chip but
	// leaves the descriptor, and its mutex, to the last holder to free.
	rtc_desc *desc = rtc_chip_get_by_name(chip_name);
	if (desc == nullptr) {
		*result = rtc_access_fail(m, 1, m.no_chip, chip_name);
		return nullptr;
	}
	*ops = rtc_ops_load(desc);
	if (*ops == nullptr) {
		rtc_chip_put(desc);
		*result = rtc_access_fail(m, 2, m.no_drv, chip_name);
		return nullptr;
	}
	return desc;
}

/* A call with nothing to do between finding the chip and taking its mutex. */
constexpr auto rtc_no_prepare = [] { return 0; };

/*
 * The whole access pattern. prepare() runs once the chip is found, before
 * its mutex is taken, and ends the call with its non-zero result.
 * slot(ops) gives the call's entry point, call invokes it. The binding and
 * the slot are tested again once the mutex is held: an unregistration or a
 * removal that ran in between has unbound the chip under this mutex, and
 * its driver must not be entered any more. The mutex is released before
 * the reference is dropped.
 */
template <typename Prepare, typename Slot, typename Call>
int rtc_access(const rtc_access_msgs &m, const char *chip_name, bool data_missing, Prepare prepare, Slot slot,
	       Call call)
{
	int result = 0;
	const rtc_drv_ops *ops = nullptr;
	rtc_chip_ref chip(rtc_access_find(m, chip_name, data_missing, &ops, &result));
	rtc_desc *desc = chip.get();
	if (desc == nullptr)
		return result;
	result = prepare();
	if (result != 0)
		return result;
	if (m.slot_checked_unlocked && slot(ops) == nullptr)
		return rtc_access_fail(m, m.drv_null_step, m.drv_null, chip_name);

	rtc_mutex_guard hold(&desc->rtc_mutex);
	ops = rtc_ops_load(desc);
	if (ops == nullptr)
		return rtc_access_fail(m, 2, m.no_drv, chip_name);
	if (slot(ops) == nullptr)
		return rtc_access_fail(m, m.drv_null_step, m.drv_null, chip_name);
	return call(ops, desc);
}

/* A status word reader: the pointer goes to the driver unchanged. */
template <auto Member> int rtc_access_word(const rtc_access_msgs &m, const char *chip_name, uint32_t *word)
{
	return rtc_access(
		m, chip_name, word == nullptr, rtc_no_prepare,
		[](const rtc_drv_ops *ops) { return ops->*Member; },
		[word](const rtc_drv_ops *ops, rtc_desc *desc) { return (ops->*Member)(desc, word); });
}

} // namespace

extern "C" {

int drv_get_time_bin(struct rtc_desc *desc, rtc_time_info *time)
{
	// Zeroed, so a driver that reports success without filling it hands on
	// an invalid record rather than stale stack bytes.
	rtc_time_info bcd = {};
	rtc_pf_mutex_assert_held(&desc->rtc_mutex);
	const rtc_drv_ops *ops = rtc_ops_load(desc);
	int result = -1;
	for (int attempt = 0; attempt < RTC_READ_ATTEMPTS; ++attempt) {
		rtc_pf_msleep(RTC_READ_DELAY_MS);
		result = ops->get_time(desc, &bcd);
		if (result != 0)
			continue;
		result = rtc_time_bcd_to_bin(&bcd, time);
		if (result == 0)
			return 0;
		RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_INFO,
			"time_bcd: year[%#x] month[%#x] day_of_month[%#x] day_of_week[%#x]",
			static_cast<uint8_t>(bcd.year), static_cast<uint8_t>(bcd.month),
			static_cast<uint8_t>(bcd.day_of_month), static_cast<uint8_t>(bcd.day_of_week));
		RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_INFO, "time_bcd: hour[%#x] min[%#x] second[%#x] ms[%#x]",
			static_cast<uint8_t>(bcd.hour), static_cast<uint8_t>(bcd.min),
			static_cast<uint8_t>(bcd.second), static_cast<uint8_t>(bcd.ms));
	}
	return result;
}

int drv_rtc_set_time(const char *chip_name, const rtc_time_info *time)
{
	// Validated and encoded once the chip is found, before the entry point
	// is looked at and without the mutex.
	rtc_time_info bcd;
	auto encode = [&]() {
		if (rtc_time_bin_to_bcd(time, &bcd) == 0)
			return 0;
		rtc_log_bad_time("rtc %s set time bin to bcd check time fail", chip_name, time);
		return rtc_code_of(kSetTime.op, 3);
	};
	return rtc_access(
		kSetTime, chip_name, time == nullptr, encode,
		[](const rtc_drv_ops *ops) { return ops->set_time; },
		[&bcd](const rtc_drv_ops *ops, rtc_desc *desc) { return ops->set_time(desc, &bcd); });
}

int drv_rtc_get_time(const char *chip_name, rtc_time_info *time)
{
	return rtc_access(
		kGetTime, chip_name, time == nullptr, rtc_no_prepare,
		[](const rtc_drv_ops *ops) { return ops->get_time; },
		[time](const rtc_drv_ops *, rtc_desc *desc) {
			// rtc_access holds the mutex around this call; clang cannot carry
			// a lambda's lock requirement to its caller, so it is asserted.
			rtc_pf_mutex_assert_held(&desc->rtc_mutex);
			return drv_get_time_bin(desc, time);
		});
}

int drv_rtc_get_batteryalarm(const char *chip_name, uint32_t *alarm)
{
	return rtc_access_word<&rtc_drv_ops::get_batteryalarm>(kGetAlarm, chip_name, alarm);
}

int drv_rtc_get_temperature(const char *chip_name, uint32_t *temperature)
{
	return rtc_access_word<&rtc_drv_ops::get_temperature>(kGetTemperature, chip_name, temperature);
}

int drv_rtc_get_capability(const char *chip_name, uint32_t *capability)
{
	return rtc_access_word<&rtc_drv_ops::get_capability>(kGetCapability, chip_name, capability);
}

int drv_rtc_clear_halt(const char *chip_name)
{
	return rtc_access(
		kClearHalt, chip_name, false, rtc_no_prepare,
		[](const rtc_drv_ops *ops) { return ops->clear_halt; },
		[](const rtc_drv_ops *ops, rtc_desc *desc) { return ops->clear_halt(desc); });
}

int drv_rtc_read_reg(const char *, uint32_t, uint32_t *)
{
	rtc_pf_printk("rtc readerg stub\n");
	return 0;
}

int drv_rtc_write_reg(const char *, uint32_t, uint32_t)
{
	rtc_pf_printk("rtc writereg stub\n");
	return 0;
}

} /* extern "C" */
