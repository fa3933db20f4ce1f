/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* What the access calls share with the device file above them. */
#ifndef RTC_ACCESS_H
#define RTC_ACCESS_H

#include <rtc/rtc.h>

#include "platform/pf_sync.h"

extern "C" {

/* The shared time read. Requires desc->ops->get_time set. */
[[nodiscard]] int drv_get_time_bin(struct rtc_desc *desc, rtc_time_info *time) RTC_REQUIRES(desc->rtc_mutex);

} /* extern "C" */

/*
 * The closing messages of a time that cannot be set: the caller's own
 * line (which names the chip), then the record as the caller gave it.
 */
void rtc_log_bad_time(const char *why, const char *chip_name, const rtc_time_info *time);

#endif /* RTC_ACCESS_H */
