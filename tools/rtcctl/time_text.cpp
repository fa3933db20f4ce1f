// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Times as rtcctl reads and writes them: ISO 8601 with hundredths, weekday
 * names, and the checks that keep a date no chip holds from being sent.
 */
#include "rtcctl.h"

#include <cstdio>
#include <string>

#include <rtc/rtc_time.h>

namespace rtcctl
{
namespace
{

// Converts between the text form of a time and the binary rtc_time_info record, which holds the
// year as an offset from 2000 and hundredths in ms. ParseTime checks the shape by fixed columns,
// then the ranges from the year down to the time of day, and fills the record only when all of
// that has passed. Month lengths and weekdays come from the framework's calendar functions. No
// state is kept between calls.
const char *const kWeekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
				 "Friday", "Saturday", "Sunday"};
const char *const kMonths[] = {"January", "February", "March",	   "April",   "May",	  "June",
			       "July",	  "August",   "September", "October", "November", "December"};

/* Whether text[at..at+n) is there and all digits. */
bool AllDigits(const std::string &text, size_t at, size_t n)
{
	// Comparing n with what is left, once at is known to be in range, avoids both a wrapped at + n
	// and an underflowing subtraction.
	if (at > text.size() || n > text.size() - at)
		return false;
	for (size_t i = at; i < at + n; ++i)
		if (text[i] < '0' || text[i] > '9')
			return false;
	return true;
}

/* Digits of text[at..at+n), n at most 4, as a number, or -1 when any is not a digit. */
int Digits(const std::string &text, size_t at, size_t n)
{
	// With four digits at most the value stays within 0..9999, so -1 can only mean a refusal.
	if (n > 4 || !AllDigits(text, at, n))
		return -1;
	int v = 0;
	for (size_t i = at; i < at + n; ++i)
		v = v * 10 + (text[i] - '0');
	return v;
}

} // namespace

/* The framework's own calendar, so that rtcctl and the chips agree on every date. */
int Weekday(int year, int month, int day)
{
	return rtc_days_of_week(year, month, day);
}

std::string WeekdayName(int day_of_week)
{
	if (day_of_week >= 1 && day_of_week <= 7)
		return kWeekdays[day_of_week - 1];
	return "weekday " + std::to_string(day_of_week);
}

std::string FormatTime(const rtc_time_info &t)
{
	char buf[48];
	// The widths are minimums with zero fill: year 24 prints as 2024, and ms 5 as .05, not .5.
	std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%02d", 2000 + t.year, t.month,
		      t.day_of_month, t.hour, t.min, t.second, t.ms);
	return buf;
}

std::optional<rtc_time_info> ParseTime(const std::string &text, std::string *why)
{
	const std::string shape = "malformed time '" + text +
				  "': expected YYYY-MM-DDTHH:MM:SS[.hh], for example 2024-03-01T12:34:56.78";
	std::string s = text;
	// The Z is dropped without any zone conversion; messages about the shape still quote the text
	// as given.
	if (!s.empty() && (s.back() == 'Z' || s.back() == 'z'))
		s.pop_back();
	const int year = Digits(s, 0, 4), month = Digits(s, 5, 2), day = Digits(s, 8, 2);
	const int hour = Digits(s, 11, 2), min = Digits(s, 14, 2), sec = Digits(s, 17, 2);
	// The digit checks must stay first: sec >= 0 proves that s has at least 19 characters, so the
	// separators indexed after it exist.
	if (year < 0 || month < 0 || day < 0 || hour < 0 || min < 0 || sec < 0 || s[4] != '-' ||
	    s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' || s[16] != ':') {
		*why = shape;
		return std::nullopt;
	}
	int hundredths = 0;
	if (s.size() > 19) {
		// The size is at least 20 here, so this cannot underflow; a text ending in a bare point
		// gives 0 and is refused.
		const size_t frac = s.size() - 20;
		if (s[19] != '.' || frac < 1 || frac > 2 || Digits(s, 20, frac) < 0) {
			*why = frac > 2 && s[19] == '.' && AllDigits(s, 20, frac)
				       ? "time '" + text +
						 "' has more than two fraction digits: the clock counts "
						 "hundredths"
				       : shape;
			return std::nullopt;
		}
		// One digit counts tenths: .5 becomes 50, while .05 becomes 5.
		hundredths = Digits(s, 20, frac) * (frac == 1 ? 10 : 1);
	}
	if (year < 2000 || year > 2099) {
		*why = "year " + std::to_string(year) +
		       " is outside 2000..2099, the years the clock record holds";
		return std::nullopt;
	}
	if (month < 1 || month > 12) {
		*why = "month " + std::to_string(month) + " does not exist";
		return std::nullopt;
	}
	// The month must have passed its check by now, since it indexes kMonths in the message.
	if (day < 1 || day > rtc_days_one_month(month, year)) {
		*why = s.substr(0, 10) + " does not exist: " + kMonths[month - 1] + " " +
		       std::to_string(year) + " has " + std::to_string(rtc_days_one_month(month, year)) +
		       " days";
		return std::nullopt;
	}
	// No lower bounds are needed, as Digits gives no negative value but -1, refused above. A leap
	// second (:60) is refused too.
	if (hour > 23 || min > 59 || sec > 59) {
		*why = "time of day " + s.substr(11, 8) + " does not exist (00:00:00..23:59:59)";
		return std::nullopt;
	}
	rtc_time_info t;
	// Every value now fits int8_t: the largest possible is 99, for hundredths or for the year less
	// 2000.
	t.ms = static_cast<int8_t>(hundredths);
	t.second = static_cast<int8_t>(sec);
	t.min = static_cast<int8_t>(min);
	t.hour = static_cast<int8_t>(hour);
	t.day_of_week = static_cast<int8_t>(Weekday(year, month, day));
	t.day_of_month = static_cast<int8_t>(day);
	t.month = static_cast<int8_t>(month);
	t.year = static_cast<int8_t>(year - 2000);
	return t;
}

} // namespace rtcctl
