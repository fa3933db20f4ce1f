/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The tcxo chip driver: serves every chip whose board record names the
 * driver "tcxo", over the register model of models/tcxo/tcxo_chip.h.
 *
 * What its status words mean (the framework hands them on untouched):
 */
#ifndef RTC_DRIVERS_TCXO_H
#define RTC_DRIVERS_TCXO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TCXO_DRV_NAME "tcxo"

/* Battery-alarm word; clear-halt clears OSF. */
#define TCXO_ALARM_OSC_STOPPED (1u << 0) /* OSF: the oscillator stopped; the time may be wrong */

/*
 * Temperature word: the die temperature in hundredths of a degree Celsius,
 * a two's-complement 32-bit number in quarter-degree steps (2525 is
 * 25.25 degrees, 0xffffffb5 is -0.75).
 */

/* Capability word. */
#define TCXO_CAP_TEMPERATURE (1u << 0) /* the temperature word is meaningful */
#define TCXO_CAP_CENTURY     (1u << 1) /* the chip counts centuries (the driver reports 2000..2099) */
#define TCXO_CAP_OSC_FLAG    (1u << 3) /* the chip flags a stopped oscillator */
#define TCXO_CAPABILITIES    (TCXO_CAP_TEMPERATURE | TCXO_CAP_CENTURY | TCXO_CAP_OSC_FLAG)

/*
 * Entry-point results besides 0: -19 when the chip is not one the driver
 * has initialised; -12 from init when the driver serves four chips
 * already or the board has no further tcxo chip; -5 when the chip does not
 * answer, or the errno a scripted fault of the chip model gives. The chip keeps whole seconds: a time
 * read gives hundredths 0, and a set time's hundredths are dropped.
 * clear_halt clears OSF.
 */

/* Module init and exit: register and unregister the driver. Results are the framework's. */
int tcxo_load(void);
int tcxo_unload(void);

#ifdef __cplusplus
}
#endif

#endif /* RTC_DRIVERS_TCXO_H */
