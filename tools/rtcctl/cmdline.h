// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * What a command line asks for, as the parser leaves it for the commands:
 * the options' values and the commands in the order given.
 */
#ifndef RTC_TOOLS_RTCCTL_CMDLINE_H
#define RTC_TOOLS_RTCCTL_CMDLINE_H

#include <cstdio>
#include <string>
#include <vector>

#include <rtc/rtc_time.h>

namespace rtcctl
{

constexpr const char *kDefaultDevice = "/dev/rtc0";
constexpr const char *kDefaultSysfs = "/sys/kernel/rtc_chip";

/* What a command does; set TIME and set now are two. */
enum class Kind { Show, Set, SetNow, Alarm, Temp, Caps, ClearHalt, List, ToSys, Compare, Watch };

/* One command of the line, its time parsed and checked already when it takes one. */
struct Command {
	Kind kind;
	std::string name;
	int op; /* the framework's operation its device call is, or -1 */
	rtc_time_info time{};
};

/* The whole line: the options' values, wherever they stood, and the commands in order. */
struct Options {
	std::string device;
	std::string sysfs = kDefaultSysfs;
	bool json = false;
	long compare_for_s = 0; /* compare: the interval of a drift measurement; 0 for the offset alone */
	long watch_count = 0;	/* watch: the readings to show; 0 until interrupted */
	bool force = false;	/* tosys: apply a chip time from before this build */
	std::vector<Command> commands;
};

/*
 * The whole line (argv[0] the program's name) into *opt; -1 to go on and
 * run the commands, or the exit status when the line is done with (help,
 * version, bad arguments: told on out and err).
 */
int ParseLine(int argc, char *const argv[], Options *opt, FILE *out, FILE *err);

} // namespace rtcctl

#endif // RTC_TOOLS_RTCCTL_CMDLINE_H
