/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * hclk: a register-level model of a clock chip with a hundredths register,
 * century bits beside the hours, a software stop bit, a halt-update bit set
 * by every power loss and an oscillator-fail flag. Sixteen byte-wide
 * registers; a burst read latches the time registers at once, as the chip
 * does, so a read never sees a carry half done.
 */
#ifndef RTC_MODELS_HCLK_CHIP_H
#define RTC_MODELS_HCLK_CHIP_H

#include <stdint.h>

#include "chipclk.h"
#include "chipfault.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HCLK_REG_HSEC  0x00 /* hundredths, BCD 00..99 */
#define HCLK_REG_SEC   0x01 /* bit 7 ST, seconds BCD 00..59 */
#define HCLK_REG_MIN   0x02 /* minutes BCD; bit 7 reads 0 */
#define HCLK_REG_HOUR  0x03 /* bits 7..6 century, hours BCD 00..23 */
#define HCLK_REG_WDAY  0x04 /* weekday 1..7 in bits 2..0 */
#define HCLK_REG_DATE  0x05 /* day of month BCD */
#define HCLK_REG_MONTH 0x06 /* month BCD */
#define HCLK_REG_YEAR  0x07 /* year of the century BCD */
#define HCLK_REG_AHOUR 0x0c /* alarm hour; bit 6 HT */
#define HCLK_REG_FLAGS 0x0f /* bit 2 OF */
#define HCLK_REGS      16
#define HCLK_TIME_REGS 8 /* registers 0..7: the time, in the record's byte order */

/* Stop: while set the oscillator stands and the time with it. */
#define HCLK_SEC_ST (1u << 7)
/* Century counter, 0..3, advanced when the year passes 99. */
#define HCLK_HOUR_CB_SHIFT 6
#define HCLK_HOUR_CB_MASK  (3u << HCLK_HOUR_CB_SHIFT)
/*
 * Halt update: set by the chip when the main supply fails. While set the
 * time registers keep showing the moment of the failure, although the
 * clock counts on underneath; software clears it to see the time again.
 */
#define HCLK_AHOUR_HT (1u << 6)
/* Oscillator fail: the oscillator stopped at some point; cleared by writing 0, never set by a write. */
#define HCLK_FLAGS_OF (1u << 2)

struct hclk_chip {
	struct chipclk clk;
	struct chipfault fault;		/* scripted faults of the time reads */
	uint8_t regs[HCLK_REGS];	/* the registers from 8 up; 0..7 come from clk */
	uint8_t frozen[HCLK_TIME_REGS]; /* registers 0..7 as HT froze them */
};

/*
 * The chip as the first battery finds it: 1 January of year 0, century 0,
 * a Saturday, oscillator running, HT and OF set. now may be NULL (the time
 * then stands until a source is installed).
 */
void hclk_chip_power_on(struct hclk_chip *chip, chipclk_now_fn now, void *ctx);
/* Installs another time source without losing time. */
void hclk_chip_set_time_source(struct hclk_chip *chip, chipclk_now_fn now, void *ctx);

/*
 * Reads n registers from reg on: 0; -5 (EIO: the chip does not answer,
 * nothing read) past the last register. A read from register 0 on is a
 * time read: a scripted fault fails it with its errno, or sets the minutes'
 * low digit to 0xf.
 */
int hclk_chip_read(struct hclk_chip *chip, unsigned int reg, uint8_t *buf, unsigned int n);
/* Writes n registers from reg on: 0, or -5 (EIO, nothing written) past the last register. */
int hclk_chip_write(struct hclk_chip *chip, unsigned int reg, const uint8_t *buf, unsigned int n);

/* The main supply failed and came back: HT set, the time registers frozen at that moment. */
void hclk_chip_power_loss(struct hclk_chip *chip);
/* The oscillator stopped for a moment: OF set. */
void hclk_chip_osc_fail(struct hclk_chip *chip);

#ifdef __cplusplus
}
#endif

#endif /* RTC_MODELS_HCLK_CHIP_H */
