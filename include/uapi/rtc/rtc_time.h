/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The eight-byte clock time record shared with chip drivers (BCD form) and
 * user programs (binary form), and the pure functions that convert,
 * validate and advance it. Nothing here locks, sleeps or allocates.
 */
#ifndef RTC_RTC_TIME_H
#define RTC_RTC_TIME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Binary form: every field a signed 8-bit integer, ranges in the comments.
 * BCD form: every field two packed decimal digits, chip flag bits beside
 * them in some registers. The layout is fixed: no padding, byte order as
 * declared.
 */
typedef struct rtc_time_info {
	int8_t ms;	     /* [0:99] hundredths of a second */
	int8_t second;	     /* [0:59] */
	int8_t min;	     /* [0:59] */
	int8_t hour;	     /* [0:23] 24-hour clock */
	int8_t day_of_week;  /* [1:7] 1 Monday ... 7 Sunday, not checked against the date */
	int8_t day_of_month; /* [1:31] and at most the month's length */
	int8_t month;	     /* [1:12] */
	int8_t year;	     /* [0:99] year of the century, calendar of 2000 + year */
} rtc_time_info;

#ifdef __cplusplus
static_assert(sizeof(rtc_time_info) == 8, "rtc_time_info is an 8-byte record");
#else
_Static_assert(sizeof(rtc_time_info) == 8, "rtc_time_info is an 8-byte record");
#endif

/* 0 when bin is a valid binary record, -1 when NULL or any field out of range. */
int rtc_check_time(const rtc_time_info *bin);

/* 0 on success; -1 (nothing written) when a pointer is NULL or bin is invalid. */
int rtc_time_bin_to_bcd(const rtc_time_info *bin, rtc_time_info *bcd);

/*
 * 0 when the decoded record is valid. -1 when a pointer is NULL (nothing
 * written) or the decoded record is invalid (all eight bytes written, 0xFF
 * in every field whose required digits were not decimal).
 */
int rtc_time_bcd_to_bin(const rtc_time_info *bcd, rtc_time_info *bin);

/* Length 28..31 of month in year; defined for every integer month. */
int rtc_days_one_month(int32_t month, int32_t year);

/* 1 for a Gregorian leap year, else 0. */
int rtc_is_leapyear(int32_t year);

/* -1 when either nibble is above 9, else the value 0..99. */
int8_t rtc_bcd_to_bin(uint8_t bcd);

/* 0xFF when bin is 100 or more, else its two BCD digits. */
uint8_t rtc_bin_to_bcd(uint8_t bin);

/* 1 Monday ... 7 Sunday for a year number (0..99 or full), month 1..12, day. */
int rtc_days_of_week(int32_t year, int32_t month, int32_t day);

/* What the binary carry returns for a NULL record (the kernel's ENAMETOOLONG, by history). */
#define RTC_TIME_NULL_RECORD (-36)

/*
 * Adds one second to a valid binary record in place. 0; -1 when the result
 * is invalid (the last second of year 99 was passed: year becomes 100);
 * RTC_TIME_NULL_RECORD when time is NULL. Writes no message.
 */
int rtc_time_carry_by_second_bin(rtc_time_info *time);

#ifdef __cplusplus
}
#endif

#endif /* RTC_RTC_TIME_H */
