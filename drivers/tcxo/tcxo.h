/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The tcxo chip driver: serves every chip whose board record names the
 * driver "tcxo", over the register model of tcxo_chip.h.
 *
 * What its status words mean (the framework hands them on untouched):
 */
#ifndef RTC_DRIVERS_TCXO_H
#define RTC_DRIVERS_TCXO_H

#include <stdint.h>

#include "chipclk.h"
#include "tcxo_chip.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TCXO_DRV_NAME "tcxo"
/* Chips one driver instance can serve; a further chip's init returns -12. */
#define TCXO_MAX_CHIPS 4

/* Battery-alarm word. */
#define TCXO_ALARM_OSC_STOPPED (1u << 0) /* OSF: the oscillator stopped; the time may be wrong; clear-halt */

/*
 * Temperature word: the die temperature in hundredths of a degree Celsius,
 * a two's-complement 32-bit number in quarter-degree steps (2525 is
 * 25.25 degrees, 0xffffffb5 is -0.75).
 */

/* Capability word. */
#define TCXO_CAP_TEMPERATURE (1u << 0) /* the temperature word is meaningful */
#define TCXO_CAP_CENTURY (1u << 1)     /* the chip counts centuries (the driver reports 2000..2099) */
#define TCXO_CAP_OSC_FLAG (1u << 3)    /* the chip flags a stopped oscillator */
#define TCXO_CAPABILITIES (TCXO_CAP_TEMPERATURE | TCXO_CAP_CENTURY | TCXO_CAP_OSC_FLAG)

/*
 * Entry-point results besides 0: -19 when the chip is not one the driver
 * has initialised, -12 from init when all TCXO_MAX_CHIPS slots are taken,
 * -5 when the chip does not answer. The chip keeps whole seconds: a time
 * read gives hundredths 0, and a set time's hundredths are dropped.
 * clear_halt clears OSF.
 */

/* Module init and exit: register and unregister the driver. Results are the framework's. */
int tcxo_load(void);
int tcxo_unload(void);

/* The time source of every chip model, present and future; NULL stops time. */
void tcxo_set_time_source(chipclk_now_fn now, void *ctx);

/* Fault hooks by chip name: 0, or -19 when the driver has never initialised such a chip. */
/* The next n time reads fail with err (a negative errno, say -5). */
int tcxo_fault_fail_reads(const char *chip_name, unsigned int n, int err);
/* The next n time reads return a record with a non-decimal minutes digit. */
int tcxo_fault_garble_reads(const char *chip_name, unsigned int n);
/* The oscillator stops for a moment: OSF set. */
int tcxo_fault_osc_stop(const char *chip_name);
/* The die temperature from now on, in quarter degrees Celsius. */
int tcxo_fault_temperature(const char *chip_name, int quarters);

/* Forgets every chip model, as a new board would; only while the driver is unloaded. */
void tcxo_forget_chips(void);
/* The chip model behind a chip name, for register-level inspection; NULL when unknown. */
struct tcxo_chip *tcxo_chip_of(const char *chip_name);

#ifdef __cplusplus
}
#endif

#endif /* RTC_DRIVERS_TCXO_H */
