/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * What the host kernel's pieces and the sibling stand-ins share among
 * themselves: loud failure, the might-sleep check and the traced result.
 */
#ifndef RTC_HOST_INTERNAL_H
#define RTC_HOST_INTERNAL_H

#include "rtc_host.h"

namespace rtc_host
{

/* Misuse the real kernel would catch: says what happened on stderr and aborts. */
[[noreturn]] void die(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Aborts when this thread holds a spinlock; call names the sleeping call. */
void might_sleep(const char *call);

/* Traces one call; a non-zero err is appended as " -> err". */
void trace_result(int err, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* A token unique to the calling thread while it lives. */
const void *thread_self();

/* The name a live kernel object was created with; call names the caller when it is not one. */
const char *kobject_name(const struct kobject *kobj, const char *call);

/* Each piece adds its own live objects to out. */
void mem_resources(struct rtc_host_resources *out);
void chrdev_resources(struct rtc_host_resources *out);
void sysfs_resources(struct rtc_host_resources *out);

void sync_reset();

} // namespace rtc_host

#endif /* RTC_HOST_INTERNAL_H */
