/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The framework's public and platform headers include <stdint.h>; kernel C
 * code is built without the compiler's headers, so the kernel's own types
 * stand in. Only the C glue and the C modules see this file.
 */
#ifndef RTC_LINUX_COMPAT_STDINT_H
#define RTC_LINUX_COMPAT_STDINT_H

#include <linux/types.h>

/* The kernel has uintptr_t but no signed counterpart. */
typedef long intptr_t;

#endif
