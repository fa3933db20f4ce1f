/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The per-chip device file's operations, which module start hands to the registry. */
#ifndef RTC_CHARDEV_H
#define RTC_CHARDEV_H

#include "platform/pf_chrdev.h"

extern "C" {

extern const struct rtc_pf_fops g_rtc_fops;

int rtc_open(struct inode *inode, struct file *file);
int rtc_release(struct inode *inode, struct file *file);
long rtc_ioctl(struct file *file, unsigned int cmd, unsigned long arg);

} /* extern "C" */

#endif /* RTC_CHARDEV_H */
