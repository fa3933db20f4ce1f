/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The tcxo driver. A chip's model lives beside its slot (chipslot.h), named
 * after the chip, and outlives the binding, as the hardware outlives a
 * driver reload: init finds or claims the slot, exit only lets go of the
 * descriptor.
 *
 * Entry points other than init and exit run under the chip's rtc_mutex,
 * so one slot is never entered twice at once; the fault hooks belong to a
 * single-threaded harness.
 */
#include <string.h>

#include <rtc/rtc.h>

#include "chipslot.h"
#include "tcxo.h"

#define EIO_RESULT (-5)

/* The chips' slots and, at the same index, their models. */
static struct chipslot g_slots[TCXO_MAX_CHIPS];
static struct tcxo_chip g_chips[TCXO_MAX_CHIPS];
static chipclk_now_fn g_now;
static void *g_now_ctx;

static int tcxo_init(struct rtc_desc *desc)
{
	int claimed;
	int i = chipslot_claim(g_slots, TCXO_MAX_CHIPS, desc->cfg->chip_name, &claimed);
	if (i < 0)
		return i;
	if (claimed)
		tcxo_chip_power_on(&g_chips[i], g_now, g_now_ctx);
	g_slots[i].desc = desc;
	return 0;
}

static int tcxo_exit(struct rtc_desc *desc)
{
	return chipslot_unbind(g_slots, TCXO_MAX_CHIPS, desc);
}

/* Registers 0..6 are the record's bytes 1..7; the chip has no hundredths. */
static int tcxo_get_time(struct rtc_desc *desc, rtc_time_info *bcd)
{
	int i = chipslot_of(g_slots, TCXO_MAX_CHIPS, desc);
	if (i < 0)
		return i;
	int err;
	if (chipslot_take_failed_read(&g_slots[i], &err))
		return err;
	uint8_t rec[1 + TCXO_TIME_REGS];
	rec[0] = 0;
	if (tcxo_chip_read(&g_chips[i], TCXO_REG_SEC, rec + 1, TCXO_TIME_REGS) != 0)
		return EIO_RESULT;
	if (chipslot_take_garbled_read(&g_slots[i])) {
		rec[1 + TCXO_REG_MIN] |= 0x0f;
	}
	/* The century bit stays in the month byte: the framework decodes around it. */
	memcpy(bcd, rec, sizeof rec);
	return 0;
}

static int tcxo_set_time(struct rtc_desc *desc, const rtc_time_info *bcd)
{
	int i = chipslot_of(g_slots, TCXO_MAX_CHIPS, desc);
	if (i < 0)
		return i;
	uint8_t rec[1 + TCXO_TIME_REGS];
	memcpy(rec, bcd, sizeof rec);
	rec[1 + TCXO_REG_MONTH] &= (uint8_t)~TCXO_MONTH_CENTURY; /* century bit 0 is 20xx */
	return tcxo_chip_write(&g_chips[i], TCXO_REG_SEC, rec + 1, TCXO_TIME_REGS) == 0 ? 0 : EIO_RESULT;
}

static int tcxo_get_batteryalarm(struct rtc_desc *desc, uint32_t *alarm)
{
	int i = chipslot_of(g_slots, TCXO_MAX_CHIPS, desc);
	if (i < 0)
		return i;
	uint8_t status;
	if (tcxo_chip_read(&g_chips[i], TCXO_REG_STATUS, &status, 1) != 0)
		return EIO_RESULT;
	*alarm = (status & TCXO_STATUS_OSF) ? TCXO_ALARM_OSC_STOPPED : 0;
	return 0;
}

static int tcxo_get_temperature(struct rtc_desc *desc, uint32_t *temperature)
{
	int i = chipslot_of(g_slots, TCXO_MAX_CHIPS, desc);
	if (i < 0)
		return i;
	uint8_t t[2];
	if (tcxo_chip_read(&g_chips[i], TCXO_REG_TEMP_MSB, t, sizeof t) != 0)
		return EIO_RESULT;
	const int32_t whole = t[0] < 0x80 ? (int32_t)t[0] : (int32_t)t[0] - 256;
	*temperature = (uint32_t)(whole * 100 + (int32_t)(t[1] >> 6) * 25);
	return 0;
}

static int tcxo_clear_halt(struct rtc_desc *desc)
{
	int i = chipslot_of(g_slots, TCXO_MAX_CHIPS, desc);
	if (i < 0)
		return i;
	uint8_t status;
	if (tcxo_chip_read(&g_chips[i], TCXO_REG_STATUS, &status, 1) != 0)
		return EIO_RESULT;
	status &= (uint8_t)~TCXO_STATUS_OSF;
	return tcxo_chip_write(&g_chips[i], TCXO_REG_STATUS, &status, 1) == 0 ? 0 : EIO_RESULT;
}

static int tcxo_get_capability(struct rtc_desc *desc, uint32_t *capability)
{
	int i = chipslot_of(g_slots, TCXO_MAX_CHIPS, desc);
	if (i < 0)
		return i;
	*capability = TCXO_CAPABILITIES;
	return 0;
}

static const struct rtc_drv_ops g_tcxo_ops = {
	.init = tcxo_init,
	.set_time = tcxo_set_time,
	.get_time = tcxo_get_time,
	.get_batteryalarm = tcxo_get_batteryalarm,
	.get_temperature = tcxo_get_temperature,
	.clear_halt = tcxo_clear_halt,
	.reserved1 = NULL,
	.reserved2 = NULL,
	.exit = tcxo_exit,
	.get_capability = tcxo_get_capability,
};

static struct rtc_driver g_tcxo_driver = {
	.list = {NULL, NULL},
	.name = TCXO_DRV_NAME,
	.ops = &g_tcxo_ops,
};

int tcxo_load(void)
{
	return rtc_driver_register(&g_tcxo_driver);
}

int tcxo_unload(void)
{
	return rtc_driver_unregister(TCXO_DRV_NAME);
}

void tcxo_set_time_source(chipclk_now_fn now, void *ctx)
{
	g_now = now;
	g_now_ctx = ctx;
	unsigned int i;
	for (i = 0; i < TCXO_MAX_CHIPS; i++)
		if (chipslot_in_use(&g_slots[i]))
			tcxo_chip_set_time_source(&g_chips[i], now, ctx);
}

int tcxo_fault_fail_reads(const char *chip_name, unsigned int n, int err)
{
	return chipslot_fail_reads(g_slots, TCXO_MAX_CHIPS, chip_name, n, err);
}

int tcxo_fault_garble_reads(const char *chip_name, unsigned int n)
{
	return chipslot_garble_reads(g_slots, TCXO_MAX_CHIPS, chip_name, n);
}

int tcxo_fault_osc_stop(const char *chip_name)
{
	int i = chipslot_by_name(g_slots, TCXO_MAX_CHIPS, chip_name);
	if (i < 0)
		return i;
	tcxo_chip_osc_stop(&g_chips[i]);
	return 0;
}

int tcxo_fault_temperature(const char *chip_name, int quarters)
{
	int i = chipslot_by_name(g_slots, TCXO_MAX_CHIPS, chip_name);
	if (i < 0)
		return i;
	tcxo_chip_set_temperature(&g_chips[i], quarters);
	return 0;
}

void tcxo_forget_chips(void)
{
	memset(g_slots, 0, sizeof g_slots);
	memset(g_chips, 0, sizeof g_chips);
}

struct tcxo_chip *tcxo_chip_of(const char *chip_name)
{
	int i = chipslot_by_name(g_slots, TCXO_MAX_CHIPS, chip_name);
	return i >= 0 ? &g_chips[i] : NULL;
}
