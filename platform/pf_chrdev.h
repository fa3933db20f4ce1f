/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Device numbers, character devices, the device class and its nodes, and
 * the open file as the device file operations see it.
 */
#ifndef RTC_PF_CHRDEV_H
#define RTC_PF_CHRDEV_H

#include <stdint.h>

#include "rtc_pf_inline.h" /* rtc_pf_file_private */

#ifdef __cplusplus
extern "C" {
#endif

struct cdev;
struct rtc_pf_class; /* the kernel's device class; "class" is a C++ keyword */
struct device;
struct inode;
struct file;
struct module;

/* The module that owns the framework's character devices and class. */
extern struct module __this_module;

/* The operations a chip's device file offers; every other one is absent. */
struct rtc_pf_fops {
	struct module *owner;
	int (*open)(struct inode *inode, struct file *file);
	int (*release)(struct inode *inode, struct file *file);
	long (*unlocked_ioctl)(struct file *file, unsigned int cmd, unsigned long arg);
};

/* Error pointers: the top 4095 addresses carry a negative errno. */
static inline int rtc_pf_is_err(const void *ptr)
{
	return (uintptr_t)ptr >= (uintptr_t)-4095;
}

static inline long rtc_pf_ptr_err(const void *ptr)
{
	return (long)(intptr_t)ptr;
}

/* 0 and the first number in *base, or a negative errno. */
int rtc_pf_alloc_chrdev_region(uint32_t *base, unsigned int first_minor, unsigned int count,
			       const char *name);
void rtc_pf_unregister_chrdev_region(uint32_t base, unsigned int count);

/* NULL on failure. */
struct cdev *rtc_pf_cdev_alloc(void);
/* Installs fops as the device's operations and fops->owner as its owner. */
void rtc_pf_cdev_set_ops(struct cdev *cdev, const struct rtc_pf_fops *fops);
/* 0, or a negative errno. */
int rtc_pf_cdev_add(struct cdev *cdev, uint32_t devno, unsigned int count);
void rtc_pf_cdev_del(struct cdev *cdev);

/* A class owned by __this_module, or an error pointer. */
struct rtc_pf_class *rtc_pf_class_create(const char *name);
void rtc_pf_class_destroy(struct rtc_pf_class *cls);

/* A node /dev/<name> for devno, no parent, no driver data; name is taken
 * literally, never as a format. A device or an error pointer. */
struct device *rtc_pf_device_create(struct rtc_pf_class *cls, uint32_t devno, const char *name);
void rtc_pf_device_destroy(struct rtc_pf_class *cls, uint32_t devno);

uint32_t rtc_pf_inode_devno(const struct inode *inode);
/* rtc_pf_file_private, read by every command, comes from rtc_pf_inline.h. */
void rtc_pf_file_set_private(struct file *file, void *data);

#ifdef __cplusplus
}
#endif

#endif /* RTC_PF_CHRDEV_H */
