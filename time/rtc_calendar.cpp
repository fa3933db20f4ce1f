/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Day of the week and the one-second carry of a binary time record. Pure:
 * the carry of a BCD record, which writes to the event log, is the
 * registry's (registry/rtc_time_log.cpp).
 */
#include <rtc/rtc_time.h>

namespace
{

/* Any a, b > 0: the quotient rounded toward minus infinity. */
constexpr int32_t floor_div(int32_t a, int32_t b)
{
	return a / b - (a % b < 0 ? 1 : 0);
}

/* Any a, b > 0: the remainder 0..b-1 that goes with floor_div. */
constexpr int32_t floor_mod(int32_t a, int32_t b)
{
	return a % b < 0 ? a % b + b : a % b;
}

} /* namespace */

/*
 * Zeller's congruence on the year number itself; the calendar repeats every
 * 400 years, so a year of the century gets the weekdays of 2000 + year.
 * month 1..12, day 1..31, year any number above INT32_MIN.
 */
int rtc_days_of_week(int32_t year, int32_t month, int32_t day)
{
	/* January and February end the previous year, so the leap day comes last. */
	if (month == 1 || month == 2) {
		month += 12;
		year -= 1;
	}
	/* Floor division, so January of year 0 borrows into century -1, year 99. */
	const int32_t c = floor_div(year, 100);
	const int32_t y = floor_mod(year, 100);
	const int32_t w =
		y + floor_div(y, 4) + floor_div(c, 4) - 2 * c + floor_div(26 * (month + 1), 10) + day - 1;
	const int32_t r = floor_mod(w, 7); /* 0 Sunday, 1 Monday ... 6 Saturday */
	return r == 0 ? 7 : r;
}

/*
 * Adds one second to a valid binary record in place. 0; -1 when the result
 * is invalid (year 100 after the last second of year 99, left so); -36 when
 * time is NULL.
 */
int rtc_time_carry_by_second_bin(rtc_time_info *time)
{
	if (time == nullptr)
		return RTC_TIME_NULL_RECORD;

	time->ms = 0;
	if (++time->second != 60)
		return 0;
	time->second = 0;
	if (++time->min != 60)
		return 0;
	time->min = 0;
	if (++time->hour == 24) {
		time->hour = 0;
		++time->day_of_month;
	}
	/*
	 * Checked at every full hour, not only at midnight, so a weekday that
	 * disagrees with the date is put right within the hour.
	 */
	if (time->day_of_month > rtc_days_one_month(time->month, time->year)) {
		time->day_of_month = 1;
		++time->month;
	}
	if (time->month == 13) {
		time->month = 1;
		++time->year;
	}
	time->day_of_week =
		static_cast<int8_t>(rtc_days_of_week(time->year, time->month, time->day_of_month));
	return rtc_check_time(time);
}
