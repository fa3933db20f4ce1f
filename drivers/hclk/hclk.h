/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The hclk chip driver: serves every chip whose board record names the
 * driver "hclk", over the register model of models/hclk/hclk_chip.h.
 *
 * What its status words mean (the framework hands them on untouched):
 */
#ifndef RTC_DRIVERS_HCLK_H
#define RTC_DRIVERS_HCLK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HCLK_DRV_NAME "hclk"

/* Battery-alarm word: the chip's health flags, 1 = needs attention. */
#define HCLK_ALARM_OSC_FAIL (1u << 0) /* OF: the oscillator stopped; the time may be wrong */
#define HCLK_ALARM_HALTED   (1u << 1) /* HT: a power loss froze the time registers; clear-halt */
#define HCLK_ALARM_STOPPED  (1u << 2) /* ST: the oscillator is stopped; setting the time starts it */

/* Capability word: what the chip offers. */
#define HCLK_CAP_HUNDREDTHS (1u << 0) /* the time has real hundredths */
#define HCLK_CAP_CENTURY    (1u << 1) /* the chip counts centuries (the driver reports 2000..2099) */
#define HCLK_CAP_HALT	    (1u << 2) /* the chip has a halt state that clear-halt ends */
#define HCLK_CAP_OSC_FLAG   (1u << 3) /* the chip flags a stopped oscillator */
#define HCLK_CAPABILITIES   (HCLK_CAP_HUNDREDTHS | HCLK_CAP_CENTURY | HCLK_CAP_HALT | HCLK_CAP_OSC_FLAG)

/*
 * Entry-point results besides 0: -19 when the chip is not one the driver
 * has initialised; -12 from init when the driver serves four chips
 * already or the board has no further hclk chip; -5 when the chip does not
 * answer, or the errno a scripted fault of the chip model gives. The chip has no temperature sensor:
 * its get_temperature slot is NULL.
 */

/* Module init and exit: register and unregister the driver. Results are the framework's. */
int hclk_load(void);
int hclk_unload(void);

#ifdef __cplusplus
}
#endif

#endif /* RTC_DRIVERS_HCLK_H */
