/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* Read-only attribute files on a kernel object. */
#ifndef RTC_PF_SYSFS_H
#define RTC_PF_SYSFS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kobject;
struct kobj_attribute;

/* The size of the buffer a show callback fills. */
#define RTC_PF_SHOW_BUF_SIZE 4096

/* ptrdiff_t is the kernel's ssize_t on every target we build for. */
typedef ptrdiff_t rtc_pf_ssize_t;

struct rtc_pf_attribute {
	const char *name;
	unsigned short mode;
	rtc_pf_ssize_t (*show)(struct kobject *kobj, struct kobj_attribute *attr, char *buf);
};

/* name NULL puts the files straight into the object's directory. */
struct rtc_pf_attr_group {
	const char *name;
	const struct rtc_pf_attribute *const *attrs; /* NULL-terminated */
};

/* 0, or a negative errno. */
int rtc_pf_sysfs_create_group(struct kobject *kobj, const struct rtc_pf_attr_group *grp);
/* Returns once no show callback of the group is running. */
void rtc_pf_sysfs_remove_group(struct kobject *kobj, const struct rtc_pf_attr_group *grp);

/* Stores at most size - 1 characters and a NUL; returns the characters stored. */
int rtc_pf_scnprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif /* RTC_PF_SYSFS_H */
