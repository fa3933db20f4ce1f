/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The hclk chip model: register image in, register image out. */
#include <string.h>

#include "hclk_chip.h"

/* Keeps time in a counter and turns it into register bytes on demand, while registers 8 to 15 are
   stored as bytes. Reads and writes both start from image(), the picture of all sixteen registers:
   a read copies a slice of it out, a write lays its bytes over it and loads the result back into
   counter and storage. While HT is set, the picture's time comes from the frozen copy instead of
   the counter. */
#define CHIP_EIO (-5)

/* The live image of registers 0..7 (HT not considered). */
static void live_time_regs(const struct hclk_chip *chip, uint8_t *out)
{
	struct chipclk_fields f;
	chipclk_get(&chip->clk, &f);
	out[HCLK_REG_HSEC] = chipclk_bcd(f.hundredths);
	out[HCLK_REG_SEC] = chipclk_bcd(f.second);
	out[HCLK_REG_MIN] = chipclk_bcd(f.min);
	out[HCLK_REG_HOUR] = (uint8_t)(f.century << HCLK_HOUR_CB_SHIFT | chipclk_bcd(f.hour));
	out[HCLK_REG_WDAY] = f.wday;
	out[HCLK_REG_DATE] = chipclk_bcd(f.mday);
	out[HCLK_REG_MONTH] = chipclk_bcd(f.month);
	out[HCLK_REG_YEAR] = chipclk_bcd(f.year);
}

static int halted(const struct hclk_chip *chip)
{
	return (chip->regs[HCLK_REG_AHOUR] & HCLK_AHOUR_HT) != 0;
}

/* All sixteen registers as a read sees them now. */
static void image(struct hclk_chip *chip, uint8_t *img)
{
	chipclk_sync(&chip->clk);
	memcpy(img, chip->regs, HCLK_REGS);
	if (halted(chip))
		memcpy(img, chip->frozen, HCLK_TIME_REGS);
	else
		live_time_regs(chip, img);
	/* ST is kept as clk.running, not in the time bytes, so it goes in last and even a frozen
	   picture shows whether the clock runs now. */
	img[HCLK_REG_SEC] =
		(uint8_t)((img[HCLK_REG_SEC] & ~HCLK_SEC_ST) | (chip->clk.running ? 0 : HCLK_SEC_ST));
}

void hclk_chip_power_on(struct hclk_chip *chip, chipclk_now_fn now, void *ctx)
{
	memset(chip, 0, sizeof *chip);
	chipclk_power_on(&chip->clk, now, ctx);
	/* Filled before the first read, because HT makes reads show this copy; left zeroed it would
	   give month 0 and day 0. */
	live_time_regs(chip, chip->frozen);
	chip->regs[HCLK_REG_AHOUR] = HCLK_AHOUR_HT;
	chip->regs[HCLK_REG_FLAGS] = HCLK_FLAGS_OF;
}

void hclk_chip_set_time_source(struct hclk_chip *chip, chipclk_now_fn now, void *ctx)
{
	chipclk_attach(&chip->clk, now, ctx);
}

int hclk_chip_read(struct hclk_chip *chip, unsigned int reg, uint8_t *buf, unsigned int n)
{
	/* Subtracting avoids the wrap that reg + n could have with a huge n: reg 14 allows n up to 2. */
	if (reg > HCLK_REGS || n > HCLK_REGS - reg)
		return CHIP_EIO;
	const int time_read = reg == HCLK_REG_HSEC;
	const int failed = time_read ? chipfault_take_failed_read(&chip->fault) : 0;
	if (failed != 0)
		return failed;
	uint8_t img[HCLK_REGS];
	image(chip, img);
	if (time_read && chipfault_take_garbled_read(&chip->fault))
		img[HCLK_REG_MIN] |= 0x0f;
	memcpy(buf, img + reg, n);
	return 0;
}

int hclk_chip_write(struct hclk_chip *chip, unsigned int reg, const uint8_t *buf, unsigned int n)
{
	if (reg > HCLK_REGS || n > HCLK_REGS - reg)
		return CHIP_EIO;
	uint8_t img[HCLK_REGS];
	image(chip, img);
	const uint8_t old_flags = img[HCLK_REG_FLAGS];
	/* Taken before the stored registers are replaced; afterwards halted() answers for the new HT
	   bit. */
	const int was_halted = halted(chip);
	memcpy(img + reg, buf, n);

	/* Bytes the write leaves out come from the picture: on a halted chip, writing the minutes
	   alone also sets the counter back to the frozen hour and date. */
	if (reg < HCLK_TIME_REGS) {
		/* Writing any time register loads the whole counter from the image. */
		struct chipclk_fields f = {
			.hundredths = (uint8_t)chipclk_bin(img[HCLK_REG_HSEC]),
			.second = (uint8_t)chipclk_bin(img[HCLK_REG_SEC] & 0x7f),
			.min = (uint8_t)chipclk_bin(img[HCLK_REG_MIN] & 0x7f),
			.hour = (uint8_t)chipclk_bin(img[HCLK_REG_HOUR] & 0x3f),
			.wday = (uint8_t)(img[HCLK_REG_WDAY] & 0x07),
			.mday = (uint8_t)chipclk_bin(img[HCLK_REG_DATE] & 0x3f),
			.month = (uint8_t)chipclk_bin(img[HCLK_REG_MONTH] & 0x1f),
			.year = (uint8_t)chipclk_bin(img[HCLK_REG_YEAR]),
			.century = (uint8_t)(img[HCLK_REG_HOUR] >> HCLK_HOUR_CB_SHIFT),
		};
		chipclk_set(&chip->clk, &f);
		/* A write that leaves out the seconds carries ST over from the picture, so a stopped clock
		   stays stopped. */
		chip->clk.running = (img[HCLK_REG_SEC] & HCLK_SEC_ST) == 0;
	}
	memcpy(chip->regs + HCLK_TIME_REGS, img + HCLK_TIME_REGS, HCLK_REGS - HCLK_TIME_REGS);
	/* OF only clears: a written 1 keeps what was there. */
	chip->regs[HCLK_REG_FLAGS] = (uint8_t)((img[HCLK_REG_FLAGS] & ~HCLK_FLAGS_OF) |
					       (old_flags & img[HCLK_REG_FLAGS] & HCLK_FLAGS_OF));
	/* A halted chip shows what was just written; setting HT freezes the present. */
	if (halted(chip) && (!was_halted || reg < HCLK_TIME_REGS))
		live_time_regs(chip, chip->frozen);
	return 0;
}

void hclk_chip_power_loss(struct hclk_chip *chip)
{
	chipclk_sync(&chip->clk);
	/* A second loss while HT is still set keeps the first moment. */
	if (!halted(chip))
		live_time_regs(chip, chip->frozen);
	chip->regs[HCLK_REG_AHOUR] |= HCLK_AHOUR_HT;
}

void hclk_chip_osc_fail(struct hclk_chip *chip)
{
	chip->regs[HCLK_REG_FLAGS] |= HCLK_FLAGS_OF;
}
