// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtc_stress: bad input and driver reloads under load, one check.
 */
#include "e2e.h"

/* Bad input and a soak, after everything else and before the log scan. */
void check_stress(void)
{
	int status = run_program(RTC_STRESS);

	check(status == 0, "rtc_stress: bad input and driver reloads under load", "exit status %d", status);
}
