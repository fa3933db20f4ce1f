// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtc_bridge_check: the bridge to the kernel's RTC class, and the programs
 * written for standard RTC devices (hwclock, rtctest) on a bridged chip,
 * one check. Its own report (a KTAP subtest, with rtctest's totals among
 * its lines) comes before this check's line in the log.
 */
#include "e2e.h"

/* While every driver is loaded, after the kernel caller has left. */
void check_bridge(void)
{
	int status = run_program(RTC_BRIDGE_CHECK);

	check(status == 0, "rtc_bridge_check: the bridge, hwclock and rtctest", "exit status %d", status);
}
