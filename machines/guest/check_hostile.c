// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtc_hostile: threads with every command and bad argument, descriptors
 * replaced and closed under calls, the sysfs files read, and the drivers,
 * the bridge and rtc_kcaller unloaded and loaded again meanwhile, for
 * about a minute under a watchdog; one check. Its own lines ("hostile:
 * ...") come before this check's line in the log; the kernel's reports
 * meanwhile are judged with the rest of the log.
 */
#include "e2e.h"

#define RTC_HOSTILE "/bin/rtc_hostile"

/* After the bridge's checks (the bridge and rtc_kcaller unloaded), before rtc_stress. */
void check_hostile(void)
{
	int status = run_program(RTC_HOSTILE);

	check(status == 0, "rtc_hostile: a minute of hostile load, nothing stalled or unexpected",
	      "exit status %d", status);
}
