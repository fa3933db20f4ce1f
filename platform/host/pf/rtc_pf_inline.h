/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Host backend: the accessors of the ioctl path. The Linux backend makes
 * these inline against the kernel's layout; here they stay calls, so that
 * the host kernel can check every lock and unlock.
 */
#ifndef RTC_PF_INLINE_H
#define RTC_PF_INLINE_H

#include "platform/pf_thread_safety.h"
#include "rtc_pf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct file;

void *rtc_pf_file_private(const struct file *file);
void rtc_pf_mutex_lock(struct rtc_pf_mutex *mutex) RTC_ACQUIRE(mutex);
void rtc_pf_mutex_unlock(struct rtc_pf_mutex *mutex) RTC_RELEASE(mutex);

#ifdef __cplusplus
}
#endif

#endif /* RTC_PF_INLINE_H */
