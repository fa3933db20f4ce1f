/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* Module start's state and the diagnostics object's listings: the top layer's own. */
#ifndef RTC_MODULE_H
#define RTC_MODULE_H

#include <stdint.h>

#include "platform/pf_sysfs.h"

extern "C" {

extern uint32_t g_rtc_devno; /* first of the RTC_MINORS device numbers */
extern struct rtc_pf_class *g_rtc_class;
extern struct kobject *g_rtc_diag_kobject;
extern const char g_rtc_version_banner[];
extern const struct rtc_pf_attribute g_rtc_chip_list_attr;
extern const struct rtc_pf_attribute g_rtc_drv_list_attr;
extern const struct rtc_pf_attribute *const g_rtc_list_group[];
extern const struct rtc_pf_attr_group g_rtc_list_attr_group;

int rtc_module_diag_init(void);
rtc_pf_ssize_t rtc_chiplist_show(struct kobject *kobj, struct kobj_attribute *attr, char *buf);
rtc_pf_ssize_t rtc_drvlist_show(struct kobject *kobj, struct kobj_attribute *attr, char *buf);

} /* extern "C" */

#endif /* RTC_MODULE_H */
