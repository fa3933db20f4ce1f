/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Every kernel interface the modules use whose name, arity or meaning is
 * not the same on the kernels we build for; each entry says which kernels
 * need it. This is the only file that tests the kernel's version.
 *
 * C here must also build as gnu89, the C of 4.4's module build.
 */
#ifndef RTC_LINUX_COMPAT_H
#define RTC_LINUX_COMPAT_H

#include <linux/version.h>
#include <linux/uaccess.h>

/*
 * RTC_COMPAT_COPY_TO_USER_OUT_OF_LINE: 1 where copy_to_user of a size known
 * at build time is no more than a call of the out-of-line
 * _copy_to_user(void __user *, const void *, unsigned long), so that the
 * ioctl path may call that symbol itself. 1 on x86_64 6.1 and 6.12; 0 where
 * the architecture copies inline (INLINE_COPY_TO_USER: mips 6.1) and on 4.4,
 * whose _copy_to_user (where it has one) is an architecture's own with
 * another signature; the generic one came with 4.12.
 */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 12, 0) && !defined(INLINE_COPY_TO_USER)
#define RTC_COMPAT_COPY_TO_USER_OUT_OF_LINE 1
#else
#define RTC_COMPAT_COPY_TO_USER_OUT_OF_LINE 0
#endif

#endif /* RTC_LINUX_COMPAT_H */
