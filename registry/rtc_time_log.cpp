// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The one-second carry of a BCD record, which other modules call and
 * which reports its failures on the event log: the time library beneath
 * stays pure, so this part lives with the first layer that may log.
 */
#include <rtc/rtc.h>
#include <rtc/rtc_time.h>

#include "registry/rtc_log.h"

extern "C" {

/*
 * Adds one second to a BCD record. 0, with every flag bit of the record
 * cleared; -1 after one message on channel 17, the record unchanged.
 */
int rtc_time_carry_by_second_bcd(rtc_time_info *time)
{
	rtc_time_info bin{};
	rtc_time_info bcd{};

	int ret = rtc_time_bcd_to_bin(time, &bin);
	if (ret != 0) {
		RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL,
			"Rtc convert time from bcd to bin fail when carrying by second, ret %d", ret);
		return ret;
	}
	ret = rtc_time_carry_by_second_bin(&bin);
	if (ret != 0) {
		RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL, "Rtc time carries by second fail, ret %d", ret);
		return ret;
	}
	ret = rtc_time_bin_to_bcd(&bin, &bcd);
	if (ret != 0) {
		RTC_LOG(RTC_LOG_CH_RTC, RTC_LOG_FAIL,
			"Rtc convert time frome bin to bcd fail when carrying by second, ret %d", ret);
		return ret;
	}
	/* Past here nothing fails: the caller's record is written only now. */
	*time = bcd;
	return 0;
}

} /* extern "C" */
