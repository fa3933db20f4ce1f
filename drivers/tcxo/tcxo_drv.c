/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/* The tcxo driver: the chip's registers in and out (chipdrv.h does the rest). */
#include <string.h>

#include "chipdrv.h"
#include "tcxo.h"
#include "tcxo_model.h"

static void *tcxo_attach(const char *chip_name)
{
	return tcxo_model_attach(chip_name);
}

/* Registers 0..6 are the record's bytes 1..7; the chip has no hundredths. */
static int tcxo_get_time(void *chip, rtc_time_info *bcd)
{
	uint8_t rec[1 + TCXO_TIME_REGS];
	rec[0] = 0;
	const int r = tcxo_chip_read(chip, TCXO_REG_SEC, rec + 1, TCXO_TIME_REGS);
	if (r != 0)
		return r;
	/* The century bit stays in the month byte: the framework decodes around it. */
	memcpy(bcd, rec, sizeof rec);
	return 0;
}

static int tcxo_set_time(void *chip, const rtc_time_info *bcd)
{
	uint8_t rec[1 + TCXO_TIME_REGS];
	memcpy(rec, bcd, sizeof rec);
	rec[1 + TCXO_REG_MONTH] &= (uint8_t)~TCXO_MONTH_CENTURY; /* century bit 0 is 20xx */
	return tcxo_chip_write(chip, TCXO_REG_SEC, rec + 1, TCXO_TIME_REGS);
}

static int tcxo_get_batteryalarm(void *chip, uint32_t *alarm)
{
	uint8_t status;
	const int r = tcxo_chip_read(chip, TCXO_REG_STATUS, &status, 1);
	if (r != 0)
		return r;
	*alarm = (status & TCXO_STATUS_OSF) ? TCXO_ALARM_OSC_STOPPED : 0;
	return 0;
}

static int tcxo_get_temperature(void *chip, uint32_t *temperature)
{
	uint8_t t[2];
	const int r = tcxo_chip_read(chip, TCXO_REG_TEMP_MSB, t, sizeof t);
	if (r != 0)
		return r;
	const int32_t whole = t[0] < 0x80 ? (int32_t)t[0] : (int32_t)t[0] - 256;
	*temperature = (uint32_t)(whole * 100 + (int32_t)(t[1] >> 6) * 25);
	return 0;
}

static int tcxo_clear_halt(void *chip)
{
	uint8_t status;
	const int r = tcxo_chip_read(chip, TCXO_REG_STATUS, &status, 1);
	if (r != 0)
		return r;
	status &= (uint8_t)~TCXO_STATUS_OSF;
	return tcxo_chip_write(chip, TCXO_REG_STATUS, &status, 1);
}

static int tcxo_get_capability(void *chip, uint32_t *capability)
{
	(void)chip;
	*capability = TCXO_CAPABILITIES;
	return 0;
}

static const struct chipdrv_ops g_tcxo_ops = {
	.attach = tcxo_attach,
	.set_time = tcxo_set_time,
	.get_time = tcxo_get_time,
	.get_batteryalarm = tcxo_get_batteryalarm,
	.get_temperature = tcxo_get_temperature,
	.clear_halt = tcxo_clear_halt,
	.get_capability = tcxo_get_capability,
};

int tcxo_load(void)
{
	return chipdrv_register(TCXO_DRV_NAME, &g_tcxo_ops);
}

int tcxo_unload(void)
{
	return chipdrv_unregister();
}
