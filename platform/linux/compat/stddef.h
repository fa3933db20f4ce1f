/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* See stdint.h beside this file. */
#ifndef RTC_LINUX_COMPAT_STDDEF_H
#define RTC_LINUX_COMPAT_STDDEF_H

#include <linux/stddef.h>
#include <linux/types.h>

#endif
