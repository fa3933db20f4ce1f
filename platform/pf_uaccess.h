/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Copies between kernel memory and a user program's, each with its access
 * check. Both return the number of bytes NOT copied: 0 is success. A failed
 * copy in leaves the rest of the kernel buffer zeroed.
 */
#ifndef RTC_PF_UACCESS_H
#define RTC_PF_UACCESS_H

#ifdef __cplusplus
extern "C" {
#endif

unsigned long rtc_pf_copy_to_user(unsigned long to, const void *from, unsigned long n);
unsigned long rtc_pf_copy_from_user(void *to, unsigned long from, unsigned long n);

#ifdef __cplusplus
}
#endif

#endif /* RTC_PF_UACCESS_H */
