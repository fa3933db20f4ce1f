/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* Sleeping and the kernel log. */
#ifndef RTC_PF_MISC_H
#define RTC_PF_MISC_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sleeps at least ms milliseconds; process context only. */
void rtc_pf_msleep(unsigned int ms);

/* Writes text to the kernel log unchanged: no level prefix, no line end added. */
void rtc_pf_printk(const char *text);

#ifdef __cplusplus
}
#endif

#endif /* RTC_PF_MISC_H */
