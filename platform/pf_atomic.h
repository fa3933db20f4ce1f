/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Publishing a value to other processors without a lock: a store with
 * release order and a load with acquire order, for a pointer or another
 * word-sized scalar. A reader whose acquire load sees the value a writer
 * stored with release also sees everything the writer stored before it.
 *
 *	rtc_pf_store_release(p, v)   stores v in *p
 *	rtc_pf_load_acquire(p)       loads *p
 *
 * Macros, from each backend's rtc_pf_atomic.h, so that they keep the type
 * of *p; C and C++ alike, and usable by a driver module too.
 */
#ifndef RTC_PF_ATOMIC_H
#define RTC_PF_ATOMIC_H

#include "rtc_pf_atomic.h"

#endif /* RTC_PF_ATOMIC_H */
