/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The hclk chip driver: serves every chip whose board record names the
 * driver "hclk", over the register model of hclk_chip.h.
 *
 * What its status words mean (the framework hands them on untouched):
 */
#ifndef RTC_DRIVERS_HCLK_H
#define RTC_DRIVERS_HCLK_H

#include <stdint.h>

#include "chipclk.h"
#include "hclk_chip.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HCLK_DRV_NAME "hclk"
/* Chips one driver instance can serve; a further chip's init returns -12. */
#define HCLK_MAX_CHIPS 4

/* Battery-alarm word: the chip's health flags, 1 = needs attention. */
#define HCLK_ALARM_OSC_FAIL (1u << 0) /* OF: the oscillator stopped; the time may be wrong */
#define HCLK_ALARM_HALTED (1u << 1)   /* HT: a power loss froze the time registers; clear-halt */
#define HCLK_ALARM_STOPPED (1u << 2)  /* ST: the oscillator is stopped; setting the time starts it */

/* Capability word: what the chip offers. */
#define HCLK_CAP_HUNDREDTHS (1u << 0) /* the time has real hundredths */
#define HCLK_CAP_CENTURY (1u << 1)    /* the chip counts centuries (the driver reports 2000..2099) */
#define HCLK_CAP_HALT (1u << 2)       /* the chip has a halt state that clear-halt ends */
#define HCLK_CAP_OSC_FLAG (1u << 3)   /* the chip flags a stopped oscillator */
#define HCLK_CAPABILITIES (HCLK_CAP_HUNDREDTHS | HCLK_CAP_CENTURY | HCLK_CAP_HALT | HCLK_CAP_OSC_FLAG)

/*
 * Entry-point results besides 0: -19 when the chip is not one the driver
 * has initialised, -12 from init when all HCLK_MAX_CHIPS slots are taken,
 * -5 when the chip does not answer. The chip has no temperature sensor:
 * its get_temperature slot is NULL.
 */

/* Module init and exit: register and unregister the driver. Results are the framework's. */
int hclk_load(void);
int hclk_unload(void);

/* The time source of every chip model, present and future; NULL stops time. */
void hclk_set_time_source(chipclk_now_fn now, void *ctx);

/*
 * Fault hooks for the host harness and tests, by chip name: 0, or -19 when
 * the driver has never initialised such a chip.
 */
/* The next n time reads fail with err (a negative errno, say -5). */
int hclk_fault_fail_reads(const char *chip_name, unsigned int n, int err);
/* The next n time reads return a record with a non-decimal minutes digit. */
int hclk_fault_garble_reads(const char *chip_name, unsigned int n);
/* The main supply fails and comes back: HT set. */
int hclk_fault_power_loss(const char *chip_name);
/* The oscillator stops for a moment: OF set. */
int hclk_fault_osc_fail(const char *chip_name);

/* Forgets every chip model, as a new board would; only while the driver is unloaded. */
void hclk_forget_chips(void);

/* The chip model behind a chip name, for register-level inspection; NULL when unknown. */
struct hclk_chip *hclk_chip_of(const char *chip_name);

#ifdef __cplusplus
}
#endif

#endif /* RTC_DRIVERS_HCLK_H */
