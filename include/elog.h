/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The event-log module's calls. */
#ifndef RTC_ELOG_H
#define RTC_ELOG_H

#ifdef __cplusplus
extern "C" {
#endif

int elog_register(int channel, const char *name, int size);
int elog_kernel(int channel, int level, int a3, const char *a4, const char *a5, int a6, const char *format,
		...) __attribute__((format(printf, 7, 8)));
int elog_deregister(int channel);

#ifdef __cplusplus
}
#endif

#endif /* RTC_ELOG_H */
