// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Never linked: compiled to assembly against the kernel's own headers, so
 * that the sizes of the kernel objects the framework's records embed come
 * from the kernel that will run them, whatever its configuration (lock
 * debugging, real-time preemption and the like change them). gen-pf-types
 * turns the "->" markers of the assembly into rtc_pf_types.h.
 */
#include <linux/kbuild.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>

void rtc_pf_types_gen(void);

void rtc_pf_types_gen(void)
{
	DEFINE(RTC_PF_MUTEX_SIZE, sizeof(struct mutex));
	DEFINE(RTC_PF_MUTEX_ALIGN, __alignof__(struct mutex));
	DEFINE(RTC_PF_SPINLOCK_SIZE, sizeof(spinlock_t));
	DEFINE(RTC_PF_SPINLOCK_ALIGN, __alignof__(spinlock_t));
}
