/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * mychip: what the driver offers the module around it and what its status
 * words mean (the framework hands them on untouched).
 */
#ifndef RTC_DRIVERS_MYCHIP_H
#define RTC_DRIVERS_MYCHIP_H

#ifdef __cplusplus
extern "C" {
#endif

#define MYCHIP_DRV_NAME "mychip"

/* Capability word: what the chip offers, one bit a feature. */
#define MYCHIP_CAP_HUNDREDTHS (1u << 0) /* the time has real hundredths */

/* Module init and exit: register and unregister the driver. Results are the framework's. */
int mychip_load(void);
int mychip_unload(void);

#ifdef __cplusplus
}
#endif

#endif /* RTC_DRIVERS_MYCHIP_H */
