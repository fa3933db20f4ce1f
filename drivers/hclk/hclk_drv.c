/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The hclk driver: the chip's registers in and out (chipdrv.h does the rest). */
#include <string.h>

#include "chipdrv.h"
#include "hclk.h"
#include "hclk_model.h"

static void *hclk_attach(const char *chip_name)
{
	return hclk_model_attach(chip_name);
}

/* The record's byte order is the chip's register order 0..7: one burst read. */
static int hclk_get_time(void *chip, rtc_time_info *bcd)
{
	uint8_t regs[HCLK_TIME_REGS];
	const int r = hclk_chip_read(chip, HCLK_REG_HSEC, regs, sizeof regs);
	if (r != 0)
		return r;
	/* ST and the century bits stay where the chip put them: the framework decodes around them. */
	memcpy(bcd, regs, sizeof regs);
	return 0;
}

static int hclk_set_time(void *chip, const rtc_time_info *bcd)
{
	uint8_t regs[HCLK_TIME_REGS];
	memcpy(regs, bcd, sizeof regs);
	regs[HCLK_REG_SEC] &= (uint8_t)~HCLK_SEC_ST;	    /* a set time runs */
	regs[HCLK_REG_HOUR] &= (uint8_t)~HCLK_HOUR_CB_MASK; /* century 0 is 20xx */
	return hclk_chip_write(chip, HCLK_REG_HSEC, regs, sizeof regs);
}

/* Registers 1..15: the flags, without the burst of a time read. */
static int hclk_get_batteryalarm(void *chip, uint32_t *alarm)
{
	uint8_t regs[HCLK_REGS];
	const int r = hclk_chip_read(chip, HCLK_REG_SEC, regs + HCLK_REG_SEC, HCLK_REGS - HCLK_REG_SEC);
	if (r != 0)
		return r;
	*alarm = ((regs[HCLK_REG_FLAGS] & HCLK_FLAGS_OF) ? HCLK_ALARM_OSC_FAIL : 0) |
		 ((regs[HCLK_REG_AHOUR] & HCLK_AHOUR_HT) ? HCLK_ALARM_HALTED : 0) |
		 ((regs[HCLK_REG_SEC] & HCLK_SEC_ST) ? HCLK_ALARM_STOPPED : 0);
	return 0;
}

/* Ends the halt: HT and OF cleared, the oscillator started. */
static int hclk_clear_halt(void *chip)
{
	uint8_t ahour, flags, sec;
	int r = hclk_chip_read(chip, HCLK_REG_AHOUR, &ahour, 1);
	if (r == 0)
		r = hclk_chip_read(chip, HCLK_REG_FLAGS, &flags, 1);
	if (r != 0)
		return r;
	ahour &= (uint8_t)~HCLK_AHOUR_HT;
	flags &= (uint8_t)~HCLK_FLAGS_OF;
	r = hclk_chip_write(chip, HCLK_REG_AHOUR, &ahour, 1);
	if (r == 0)
		r = hclk_chip_write(chip, HCLK_REG_FLAGS, &flags, 1);
	/* Read the seconds only now: with HT gone they are the live ones. */
	if (r == 0)
		r = hclk_chip_read(chip, HCLK_REG_SEC, &sec, 1);
	if (r != 0 || !(sec & HCLK_SEC_ST))
		return r;
	sec &= (uint8_t)~HCLK_SEC_ST;
	return hclk_chip_write(chip, HCLK_REG_SEC, &sec, 1);
}

static int hclk_get_capability(void *chip, uint32_t *capability)
{
	(void)chip;
	*capability = HCLK_CAPABILITIES;
	return 0;
}

/* No temperature sensor: the framework answers that call itself. */
static const struct chipdrv_ops g_hclk_ops = {
	.attach = hclk_attach,
	.set_time = hclk_set_time,
	.get_time = hclk_get_time,
	.get_batteryalarm = hclk_get_batteryalarm,
	.get_temperature = NULL,
	.clear_halt = hclk_clear_halt,
	.get_capability = hclk_get_capability,
};

int hclk_load(void)
{
	return chipdrv_register(HCLK_DRV_NAME, &g_hclk_ops);
}

int hclk_unload(void)
{
	return chipdrv_unregister();
}
