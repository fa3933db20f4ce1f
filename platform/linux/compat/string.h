/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The sample chip drivers are plain C11 and take memset and memcpy from
 * <string.h>; in the kernel those are the kernel's own. See stdint.h beside
 * this file.
 */
#ifndef RTC_LINUX_COMPAT_STRING_H
#define RTC_LINUX_COMPAT_STRING_H

#include <linux/string.h>

#endif
