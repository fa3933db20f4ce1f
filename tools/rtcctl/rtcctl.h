// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtcctl: reads and sets a clock chip through its device file, shows its
 * status words and the framework's two listings. The command code is one
 * library; the device access under it is picked at link time (rtcctl_dev.h).
 */
#ifndef RTC_TOOLS_RTCCTL_H
#define RTC_TOOLS_RTCCTL_H

#include <cstdio>
#include <optional>
#include <string>

#include <rtc/rtc_time.h>

namespace rtcctl
{

/* Exit statuses. */
constexpr int kExitOk = 0;
constexpr int kExitCallFailed = 1; /* a device call or file access failed */
constexpr int kExitUsage = 2;	   /* bad arguments or input; no ioctl was made */

/* Runs one command line (argv[0] is the program's name); output to out, messages to err. */
int Main(int argc, char *const argv[], FILE *out, FILE *err);
/*
 * Whether SIGINT or SIGTERM ended the last Main's command line (a watch, a
 * compare's interval): a program running several lines ends there too.
 */
bool Interrupted();

/*
 * A framework result code in words, from rtc/rtc_result.h: "get temperature,
 * the driver has no entry point for it"; op names a device command's code
 * by what was asked (-1: none). Empty for a value that is no such code.
 */
std::string CodeMeaning(long code, int op);
/* A call's non-zero result told whole: "Cannot allocate memory (errno 12)", or "code 0x... (...): words". */
std::string ResultText(long result);

/*
 * Parses YYYY-MM-DDTHH:MM:SS[.h|.hh][Z] (a blank may stand for the T) into
 * a binary record with the weekday computed; nullopt and *why when the
 * text is malformed, the year is outside 2000..2099 or the date does not
 * exist.
 */
std::optional<rtc_time_info> ParseTime(const std::string &text, std::string *why);
/* 2024-03-01T12:34:56.78 for a binary record (year 0..99 is 2000..2099). */
std::string FormatTime(const rtc_time_info &t);
/* "Monday" .. "Sunday" for 1..7, else "weekday N". */
std::string WeekdayName(int day_of_week);
/* 1 Monday .. 7 Sunday for a Gregorian date. */
int Weekday(int year, int month, int day);

} // namespace rtcctl

#endif // RTC_TOOLS_RTCCTL_H
