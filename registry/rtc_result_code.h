/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Result codes as the layers make them: the public formula and numbers of
 * rtc/rtc_result.h, in a form usable where a constant is needed.
 */
#ifndef RTC_RESULT_CODE_H
#define RTC_RESULT_CODE_H

#include <rtc/rtc_result.h>
#include <rtc/rtc_time.h>

/* The code of a step of an operation. */
[[nodiscard]] constexpr int rtc_code_of(rtc_result_op op, int step, int low = 0)
{
	return RTC_CODE(static_cast<int>(op), step, low);
}

/* The code of a step whose kernel call failed with the negative errno err. */
[[nodiscard]] constexpr int rtc_code_of_errno(rtc_result_op op, int step, long err)
{
	return rtc_code_of(op, step, static_cast<int>(static_cast<unsigned long>(err) & 0xFF));
}

/* The binary carry's NULL result, in the time leaf's own header, is the public convention. */
static_assert(RTC_TIME_NULL_RECORD == RTC_RESULT_ENAMETOOLONG, "one value for the carry's NULL record");

#endif /* RTC_RESULT_CODE_H */
