// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Never linked: compiled to assembly against the kernel's own headers, so
 * that the sizes of the kernel objects the framework's records embed come
 * from the kernel that will run them, whatever its configuration (lock
 * debugging, real-time preemption and the like change them). gen-pf-types
 * turns the "->" markers of the assembly into rtc_pf_types.h and
 * rtc_pf_inline.h: so do the layout and the symbols the ioctl path's inline
 * accessors use (where an open file keeps its private data, and whether
 * this configuration's mutex_lock is the nesting-aware call of lock
 * debugging).
 */
#include <linux/fs.h>
#include <linux/kbuild.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <linux/stddef.h>

#include "rtc_compat.h"

void rtc_pf_types_gen(void);

void rtc_pf_types_gen(void)
{
	DEFINE(RTC_PF_MUTEX_SIZE, sizeof(struct mutex));
	DEFINE(RTC_PF_MUTEX_ALIGN, __alignof__(struct mutex));
	DEFINE(RTC_PF_SPINLOCK_SIZE, sizeof(spinlock_t));
	DEFINE(RTC_PF_SPINLOCK_ALIGN, __alignof__(spinlock_t));
	DEFINE(RTC_PF_FILE_PRIVATE_OFFSET, offsetof(struct file, private_data));
#ifdef mutex_lock
	DEFINE(RTC_PF_MUTEX_LOCK_NESTED, 1);
#else
	DEFINE(RTC_PF_MUTEX_LOCK_NESTED, 0);
#endif
}
