/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The hclk driver. A chip's model lives beside its slot (chipslot.h), named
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
#include "hclk.h"

#define EIO_RESULT (-5)

/* The chips' slots and, at the same index, their models. */
static struct chipslot g_slots[HCLK_MAX_CHIPS];
static struct hclk_chip g_chips[HCLK_MAX_CHIPS];
static chipclk_now_fn g_now;
static void *g_now_ctx;

static int hclk_init(struct rtc_desc *desc)
{
	int claimed;
	int i = chipslot_claim(g_slots, HCLK_MAX_CHIPS, desc->cfg->chip_name, &claimed);
	if (i < 0)
		return i;
	if (claimed)
		hclk_chip_power_on(&g_chips[i], g_now, g_now_ctx);
	g_slots[i].desc = desc;
	return 0;
}

static int hclk_exit(struct rtc_desc *desc)
{
	return chipslot_unbind(g_slots, HCLK_MAX_CHIPS, desc);
}

/* The record's byte order is the chip's register order 0..7: one burst read. */
static int hclk_get_time(struct rtc_desc *desc, rtc_time_info *bcd)
{
	int i = chipslot_of(g_slots, HCLK_MAX_CHIPS, desc);
	if (i < 0)
		return i;
	int err;
	if (chipslot_take_failed_read(&g_slots[i], &err))
		return err;
	uint8_t regs[HCLK_TIME_REGS];
	if (hclk_chip_read(&g_chips[i], HCLK_REG_HSEC, regs, sizeof regs) != 0)
		return EIO_RESULT;
	if (chipslot_take_garbled_read(&g_slots[i])) {
		regs[HCLK_REG_MIN] |= 0x0f;
	}
	/* ST and the century bits stay where the chip put them: the framework decodes around them. */
	memcpy(bcd, regs, sizeof regs);
	return 0;
}

static int hclk_set_time(struct rtc_desc *desc, const rtc_time_info *bcd)
{
	int i = chipslot_of(g_slots, HCLK_MAX_CHIPS, desc);
	if (i < 0)
		return i;
	uint8_t regs[HCLK_TIME_REGS];
	memcpy(regs, bcd, sizeof regs);
	regs[HCLK_REG_SEC] &= (uint8_t)~HCLK_SEC_ST;       /* a set time runs */
	regs[HCLK_REG_HOUR] &= (uint8_t)~HCLK_HOUR_CB_MASK; /* century 0 is 20xx */
	return hclk_chip_write(&g_chips[i], HCLK_REG_HSEC, regs, sizeof regs) == 0 ? 0 : EIO_RESULT;
}

static int hclk_get_batteryalarm(struct rtc_desc *desc, uint32_t *alarm)
{
	int i = chipslot_of(g_slots, HCLK_MAX_CHIPS, desc);
	if (i < 0)
		return i;
	uint8_t regs[HCLK_REGS];
	if (hclk_chip_read(&g_chips[i], 0, regs, sizeof regs) != 0)
		return EIO_RESULT;
	*alarm = ((regs[HCLK_REG_FLAGS] & HCLK_FLAGS_OF) ? HCLK_ALARM_OSC_FAIL : 0) |
		 ((regs[HCLK_REG_AHOUR] & HCLK_AHOUR_HT) ? HCLK_ALARM_HALTED : 0) |
		 ((regs[HCLK_REG_SEC] & HCLK_SEC_ST) ? HCLK_ALARM_STOPPED : 0);
	return 0;
}

/* Ends the halt: HT and OF cleared, the oscillator started. */
static int hclk_clear_halt(struct rtc_desc *desc)
{
	int i = chipslot_of(g_slots, HCLK_MAX_CHIPS, desc);
	if (i < 0)
		return i;
	uint8_t ahour, flags, sec;
	if (hclk_chip_read(&g_chips[i], HCLK_REG_AHOUR, &ahour, 1) != 0 ||
	    hclk_chip_read(&g_chips[i], HCLK_REG_FLAGS, &flags, 1) != 0)
		return EIO_RESULT;
	ahour &= (uint8_t)~HCLK_AHOUR_HT;
	flags &= (uint8_t)~HCLK_FLAGS_OF;
	if (hclk_chip_write(&g_chips[i], HCLK_REG_AHOUR, &ahour, 1) != 0 ||
	    hclk_chip_write(&g_chips[i], HCLK_REG_FLAGS, &flags, 1) != 0)
		return EIO_RESULT;
	/* Read the seconds only now: with HT gone they are the live ones. */
	if (hclk_chip_read(&g_chips[i], HCLK_REG_SEC, &sec, 1) != 0)
		return EIO_RESULT;
	if (sec & HCLK_SEC_ST) {
		sec &= (uint8_t)~HCLK_SEC_ST;
		if (hclk_chip_write(&g_chips[i], HCLK_REG_SEC, &sec, 1) != 0)
			return EIO_RESULT;
	}
	return 0;
}

static int hclk_get_capability(struct rtc_desc *desc, uint32_t *capability)
{
	int i = chipslot_of(g_slots, HCLK_MAX_CHIPS, desc);
	if (i < 0)
		return i;
	*capability = HCLK_CAPABILITIES;
	return 0;
}

static const struct rtc_drv_ops g_hclk_ops = {
	.init = hclk_init,
	.set_time = hclk_set_time,
	.get_time = hclk_get_time,
	.get_batteryalarm = hclk_get_batteryalarm,
	.get_temperature = NULL,
	.clear_halt = hclk_clear_halt,
	.reserved1 = NULL,
	.reserved2 = NULL,
	.exit = hclk_exit,
	.get_capability = hclk_get_capability,
};

static struct rtc_driver g_hclk_driver = {
	.list = {NULL, NULL},
	.name = HCLK_DRV_NAME,
	.ops = &g_hclk_ops,
};

int hclk_load(void)
{
	return rtc_driver_register(&g_hclk_driver);
}

int hclk_unload(void)
{
	return rtc_driver_unregister(HCLK_DRV_NAME);
}

void hclk_set_time_source(chipclk_now_fn now, void *ctx)
{
	g_now = now;
	g_now_ctx = ctx;
	unsigned int i;
	for (i = 0; i < HCLK_MAX_CHIPS; i++)
		if (chipslot_in_use(&g_slots[i]))
			hclk_chip_set_time_source(&g_chips[i], now, ctx);
}

int hclk_fault_fail_reads(const char *chip_name, unsigned int n, int err)
{
	return chipslot_fail_reads(g_slots, HCLK_MAX_CHIPS, chip_name, n, err);
}

int hclk_fault_garble_reads(const char *chip_name, unsigned int n)
{
	return chipslot_garble_reads(g_slots, HCLK_MAX_CHIPS, chip_name, n);
}

int hclk_fault_power_loss(const char *chip_name)
{
	int i = chipslot_by_name(g_slots, HCLK_MAX_CHIPS, chip_name);
	if (i < 0)
		return i;
	hclk_chip_power_loss(&g_chips[i]);
	return 0;
}

int hclk_fault_osc_fail(const char *chip_name)
{
	int i = chipslot_by_name(g_slots, HCLK_MAX_CHIPS, chip_name);
	if (i < 0)
		return i;
	hclk_chip_osc_fail(&g_chips[i]);
	return 0;
}

struct hclk_chip *hclk_chip_of(const char *chip_name)
{
	int i = chipslot_by_name(g_slots, HCLK_MAX_CHIPS, chip_name);
	return i >= 0 ? &g_chips[i] : NULL;
}

void hclk_forget_chips(void)
{
	memset(g_slots, 0, sizeof g_slots);
	memset(g_chips, 0, sizeof g_chips);
}
