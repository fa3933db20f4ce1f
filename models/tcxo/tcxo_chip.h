/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * tcxo: a register-level model of a temperature-compensated clock chip:
 * whole seconds, a century bit beside the month, an oscillator-stop flag
 * and a temperature sensor read as degrees and quarter degrees. Nineteen
 * byte-wide registers; a burst read latches the time registers at once.
 */
#ifndef RTC_MODELS_TCXO_CHIP_H
#define RTC_MODELS_TCXO_CHIP_H

#include <stdint.h>

#include "chipclk.h"
#include "chipfault.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TCXO_REG_SEC	  0x00 /* seconds BCD 00..59 */
#define TCXO_REG_MIN	  0x01 /* minutes BCD */
#define TCXO_REG_HOUR	  0x02 /* hours BCD 00..23 (24-hour mode only) */
#define TCXO_REG_WDAY	  0x03 /* weekday 1..7 */
#define TCXO_REG_DATE	  0x04 /* day of month BCD */
#define TCXO_REG_MONTH	  0x05 /* bit 7 century, month BCD */
#define TCXO_REG_YEAR	  0x06 /* year of the century BCD */
#define TCXO_REG_CONTROL  0x0e /* plain storage in this model */
#define TCXO_REG_STATUS	  0x0f /* bit 7 OSF */
#define TCXO_REG_AGING	  0x10 /* plain storage in this model */
#define TCXO_REG_TEMP_MSB 0x11 /* read only: whole degrees Celsius, two's complement */
#define TCXO_REG_TEMP_LSB 0x12 /* read only: bits 7..6 quarter degrees */
#define TCXO_REGS	  19
#define TCXO_TIME_REGS	  7

/* Century: toggles when the year passes 99. */
#define TCXO_MONTH_CENTURY (1u << 7)
/* Oscillator stop flag: the oscillator stopped at some point; cleared by writing 0, never set by a write. */
#define TCXO_STATUS_OSF (1u << 7)

struct tcxo_chip {
	struct chipclk clk;
	struct chipfault fault;	 /* scripted faults of the time reads */
	uint8_t regs[TCXO_REGS]; /* registers from 7 up; 0..6 come from clk */
	int16_t temp_quarters;	 /* the die temperature, quarter degrees Celsius */
};

/*
 * The chip as the first battery finds it: 1 January of year 0, 00:00:00,
 * a Saturday, 25.00 degrees, oscillator running, OSF set.
 */
void tcxo_chip_power_on(struct tcxo_chip *chip, chipclk_now_fn now, void *ctx);
void tcxo_chip_set_time_source(struct tcxo_chip *chip, chipclk_now_fn now, void *ctx);

/*
 * Reads n registers from reg on: 0; -5 (EIO: the chip does not answer,
 * nothing read) past the last register. A read from register 0 on is a
 * time read: a scripted fault fails it with its errno, or sets the minutes'
 * low digit to 0xf.
 */
int tcxo_chip_read(struct tcxo_chip *chip, unsigned int reg, uint8_t *buf, unsigned int n);
/*
 * Writes n registers from reg on: 0, or -5 (nothing written) past the last
 * register. Writing the seconds restarts the second (hundredths to 0).
 */
int tcxo_chip_write(struct tcxo_chip *chip, unsigned int reg, const uint8_t *buf, unsigned int n);

/* The oscillator stopped for a moment: OSF set. */
void tcxo_chip_osc_stop(struct tcxo_chip *chip);
/* The die temperature the sensor reads from now on, quarter degrees (-512..511). */
void tcxo_chip_set_temperature(struct tcxo_chip *chip, int quarters);

#ifdef __cplusplus
}
#endif

#endif /* RTC_MODELS_TCXO_CHIP_H */
