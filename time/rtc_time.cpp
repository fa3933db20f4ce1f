/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The time record's binary and BCD forms, their conversions, validation of
 * the binary form and the Gregorian rules it needs. Pure functions on the
 * caller's records: no lock, no message, no allocation.
 */
#include <rtc/rtc_time.h>

namespace
{

/* One field of the record: its binary range and where its digits sit in the chip's register. */
struct rtc_field {
	int8_t rtc_time_info::*member;
	int8_t min;
	int8_t max;	    /* day_of_month is further bounded by its month's length */
	uint8_t tens_bits;  /* within bits 7..4; 0 when the register has no tens digit */
	uint8_t units_bits; /* within bits 3..0 */
};

/*
 * Bits outside both digit masks are chip flag bits and are dropped. A digit
 * narrower than four bits cannot exceed 9, so only the four-bit digits can
 * make a byte non-decimal; the larger tens values of the narrow digits are
 * left to the range and month-length tests.
 */
/* clang-format off */
constexpr rtc_field kFields[] = {
	{&rtc_time_info::ms, 0, 99, 0xF0, 0x0F},
	{&rtc_time_info::second, 0, 59, 0x70, 0x0F},
	{&rtc_time_info::min, 0, 59, 0x70, 0x0F},
	{&rtc_time_info::hour, 0, 23, 0x30, 0x0F},
	{&rtc_time_info::day_of_week, 1, 7, 0x00, 0x07},
	{&rtc_time_info::day_of_month, 1, 31, 0x30, 0x0F},
	{&rtc_time_info::month, 1, 12, 0x10, 0x0F},
	{&rtc_time_info::year, 0, 99, 0xF0, 0x0F},
};
/* clang-format on */
static_assert(sizeof(kFields) / sizeof(kFields[0]) == sizeof(rtc_time_info), "one row per byte");

/* Any byte; tens_bits within bits 7..4, units_bits within 3..0. -1 when a digit is above 9. */
constexpr int8_t decode_digits(uint8_t byte, uint8_t tens_bits, uint8_t units_bits)
{
	const unsigned tens = (byte & tens_bits) >> 4;
	const unsigned units = byte & units_bits;
	return (tens > 9 || units > 9) ? int8_t{-1} : static_cast<int8_t>(tens * 10 + units);
}

/* value 0..99. */
constexpr uint8_t encode_digits(unsigned value)
{
	return static_cast<uint8_t>(value / 10 * 16 + value % 10);
}

/* Any year number, negative ones included. */
constexpr bool is_leap(int32_t year)
{
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

/*
 * Any month and year number. Arithmetic rather than a table because
 * validation asks before the month is range-checked; for 1..12 it is the
 * Gregorian calendar, the long months swapping parity at August.
 */
constexpr int month_length(int32_t month, int32_t year)
{
	if (month == 2)
		return is_leap(year) ? 29 : 28;
	if (month < 8)
		return month % 2 != 0 ? 31 : 30;
	return month % 2 == 0 ? 31 : 30;
}

} /* namespace */

int rtc_is_leapyear(int32_t year)
{
	return is_leap(year) ? 1 : 0;
}

int rtc_days_one_month(int32_t month, int32_t year)
{
	return month_length(month, year);
}

int8_t rtc_bcd_to_bin(uint8_t bcd)
{
	return decode_digits(bcd, 0xF0, 0x0F);
}

uint8_t rtc_bin_to_bcd(uint8_t bin)
{
	return bin >= 100 ? uint8_t{0xFF} : encode_digits(bin);
}

/* 0 when bin is a valid binary record; -1 when NULL or any field is out of range. */
int rtc_check_time(const rtc_time_info *bin)
{
	if (bin == nullptr)
		return -1;
	if (bin->day_of_month > month_length(bin->month, bin->year))
		return -1;
	for (const rtc_field &f : kFields) {
		const int8_t value = bin->*f.member;
		if (value < f.min || value > f.max)
			return -1;
	}
	return 0;
}

/* 0, or -1 with bcd untouched when a pointer is NULL or bin is invalid. Flag bits come out 0. */
int rtc_time_bin_to_bcd(const rtc_time_info *bin, rtc_time_info *bcd)
{
	if (bin == nullptr || bcd == nullptr)
		return -1;
	if (rtc_check_time(bin) != 0)
		return -1;
	/* Past here nothing fails: every field is 0..99. */
	for (const rtc_field &f : kFields)
		bcd->*f.member = static_cast<int8_t>(encode_digits(static_cast<unsigned>(bin->*f.member)));
	return 0;
}

/*
 * 0 when the decoded record is valid. -1 when a pointer is NULL (nothing
 * written) or the decoded record is invalid; then all eight bytes are
 * written, 0xFF in each field whose digits were not decimal.
 */
int rtc_time_bcd_to_bin(const rtc_time_info *bcd, rtc_time_info *bin)
{
	if (bcd == nullptr || bin == nullptr)
		return -1;
	for (const rtc_field &f : kFields)
		bin->*f.member =
			decode_digits(static_cast<uint8_t>(bcd->*f.member), f.tens_bits, f.units_bits);
	return rtc_check_time(bin);
}
