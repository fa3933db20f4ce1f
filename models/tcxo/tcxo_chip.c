/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The tcxo chip model: register image in, register image out. */
#include <string.h>

#include "tcxo_chip.h"

/* Composes its register picture from three sources: the counter gives the time, stored bytes the
   middle registers, and temp_quarters the last two. Reads copy from that picture; writes lay their
   bytes over it, then load the time part into the counter and the middle part into storage, so a
   partial write keeps the rest. */
#define CHIP_EIO (-5)

static void image(struct tcxo_chip *chip, uint8_t *img)
{
	chipclk_sync(&chip->clk);
	struct chipclk_fields f;
	chipclk_get(&chip->clk, &f);
	memcpy(img, chip->regs, TCXO_REGS);
	img[TCXO_REG_SEC] = chipclk_bcd(f.second);
	img[TCXO_REG_MIN] = chipclk_bcd(f.min);
	img[TCXO_REG_HOUR] = chipclk_bcd(f.hour);
	img[TCXO_REG_WDAY] = f.wday;
	img[TCXO_REG_DATE] = chipclk_bcd(f.mday);
	/* The register holds just the lowest century bit: century 3 reads as 1, and a later time write
	   that leaves the month out loads 1 into the counter. */
	img[TCXO_REG_MONTH] = (uint8_t)((f.century & 1) ? TCXO_MONTH_CENTURY : 0) | chipclk_bcd(f.month);
	img[TCXO_REG_YEAR] = chipclk_bcd(f.year);
	/* Arithmetic shift of a negative value is implementation-defined: split by hand. */
	const int q = chip->temp_quarters;
	/* Rounds down so that 0 to 3 quarters are left over: -5 gives whole -2 and 3 quarters, bytes
	   0xfe and 0xc0, which is -1.25 degrees. */
	const int whole = q >= 0 ? q / 4 : -((-q + 3) / 4);
	img[TCXO_REG_TEMP_MSB] = (uint8_t)(whole & 0xff);
	img[TCXO_REG_TEMP_LSB] = (uint8_t)((q - whole * 4) << 6);
}

void tcxo_chip_power_on(struct tcxo_chip *chip, chipclk_now_fn now, void *ctx)
{
	memset(chip, 0, sizeof *chip);
	chipclk_power_on(&chip->clk, now, ctx);
	chip->regs[TCXO_REG_STATUS] = TCXO_STATUS_OSF;
	chip->temp_quarters = 100;
}

void tcxo_chip_set_time_source(struct tcxo_chip *chip, chipclk_now_fn now, void *ctx)
{
	chipclk_attach(&chip->clk, now, ctx);
}

int tcxo_chip_read(struct tcxo_chip *chip, unsigned int reg, uint8_t *buf, unsigned int n)
{
	if (reg > TCXO_REGS || n > TCXO_REGS - reg)
		return CHIP_EIO;
	const int time_read = reg == TCXO_REG_SEC;
	const int failed = time_read ? chipfault_take_failed_read(&chip->fault) : 0;
	if (failed != 0)
		return failed;
	uint8_t img[TCXO_REGS];
	image(chip, img);
	if (time_read && chipfault_take_garbled_read(&chip->fault))
		img[TCXO_REG_MIN] |= 0x0f;
	memcpy(buf, img + reg, n);
	return 0;
}

int tcxo_chip_write(struct tcxo_chip *chip, unsigned int reg, const uint8_t *buf, unsigned int n)
{
	if (reg > TCXO_REGS || n > TCXO_REGS - reg)
		return CHIP_EIO;
	uint8_t img[TCXO_REGS];
	image(chip, img);
	const uint8_t old_status = img[TCXO_REG_STATUS];
	memcpy(img + reg, buf, n);

	if (reg < TCXO_TIME_REGS) {
		/* No register shows the hundredths, so a write starting past the seconds takes them from
		   the counter, which image() has just synced. */
		struct chipclk_fields f = {
			.hundredths = (uint8_t)(reg == TCXO_REG_SEC ? 0 : chip->clk.hundredths),
			.second = (uint8_t)chipclk_bin(img[TCXO_REG_SEC] & 0x7f),
			.min = (uint8_t)chipclk_bin(img[TCXO_REG_MIN] & 0x7f),
			.hour = (uint8_t)chipclk_bin(img[TCXO_REG_HOUR] & 0x3f),
			.wday = (uint8_t)(img[TCXO_REG_WDAY] & 0x07),
			.mday = (uint8_t)chipclk_bin(img[TCXO_REG_DATE] & 0x3f),
			.month = (uint8_t)chipclk_bin(img[TCXO_REG_MONTH] & 0x1f),
			.year = (uint8_t)chipclk_bin(img[TCXO_REG_YEAR]),
			.century = (uint8_t)((img[TCXO_REG_MONTH] & TCXO_MONTH_CENTURY) ? 1 : 0),
		};
		chipclk_set(&chip->clk, &f);
	}
	/* The temperature registers are read only. */
	memcpy(chip->regs + TCXO_TIME_REGS, img + TCXO_TIME_REGS, TCXO_REG_TEMP_MSB - TCXO_TIME_REGS);
	/* Replaces the status byte just copied: writing 0x80 leaves OSF set if it was set before, and
	   clear if it was clear. */
	chip->regs[TCXO_REG_STATUS] = (uint8_t)((img[TCXO_REG_STATUS] & ~TCXO_STATUS_OSF) |
						(old_status & img[TCXO_REG_STATUS] & TCXO_STATUS_OSF));
	return 0;
}

void tcxo_chip_osc_stop(struct tcxo_chip *chip)
{
	chip->regs[TCXO_REG_STATUS] |= TCXO_STATUS_OSF;
}

void tcxo_chip_set_temperature(struct tcxo_chip *chip, int quarters)
{
	/* The limits keep whole degrees within a signed byte: 511 is 127 and 3 quarters, -512 is -128. */
	chip->temp_quarters = (int16_t)(quarters < -512 ? -512 : quarters > 511 ? 511 : quarters);
}
