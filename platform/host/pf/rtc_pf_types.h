/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Host backend: sizes of the kernel objects that framework records embed.
 * The storage is opaque here; the host kernel checks at build time that
 * its own mutex state fits.
 */
#ifndef RTC_PF_TYPES_H
#define RTC_PF_TYPES_H

#define RTC_PF_MUTEX_SIZE 96

/* A lock to clang's thread-safety analysis, which the core's checked build runs. */
struct
#if defined(__clang__)
	__attribute__((capability("mutex")))
#endif
	rtc_pf_mutex {
	union {
		unsigned char bytes[RTC_PF_MUTEX_SIZE];
		long long align_ll;
		void *align_ptr;
	} opaque;
};

#endif /* RTC_PF_TYPES_H */
