/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The hclk driver. A chip's model lives in a slot named after the chip and
 * outlives the binding, as the hardware outlives a driver reload: init
 * finds or claims the slot, exit only lets go of the descriptor.
 *
 * Entry points other than init and exit run under the chip's rtc_mutex,
 * so one slot is never entered twice at once; the fault hooks belong to a
 * single-threaded harness.
 */
#include <string.h>

#include <rtc/rtc.h>

#include "hclk.h"

#define ENODEV_RESULT (-19)
#define ENOMEM_RESULT (-12)
#define EIO_RESULT (-5)
#define NAME_MAX_LEN 32

struct hclk_slot {
	char name[NAME_MAX_LEN + 1]; /* empty: free */
	const struct rtc_desc *desc; /* bound descriptor, or NULL */
	struct hclk_chip chip;
	unsigned int fail_reads;
	int fail_err;
	unsigned int garble_reads;
};

static struct hclk_slot g_slots[HCLK_MAX_CHIPS];
static chipclk_now_fn g_now;
static void *g_now_ctx;

/* Equal names of at most NAME_MAX_LEN bytes; no libc string call in a module. */
static int name_eq(const char *a, const char *b)
{
	for (unsigned int i = 0; i <= NAME_MAX_LEN; i++) {
		if (a[i] != b[i])
			return 0;
		if (a[i] == '\0')
			return 1;
	}
	return 0;
}

static struct hclk_slot *slot_by_name(const char *name)
{
	if (name == NULL)
		return NULL;
	for (unsigned int i = 0; i < HCLK_MAX_CHIPS; i++)
		if (g_slots[i].name[0] != '\0' && name_eq(g_slots[i].name, name))
			return &g_slots[i];
	return NULL;
}

static struct hclk_slot *slot_of(const struct rtc_desc *desc)
{
	for (unsigned int i = 0; i < HCLK_MAX_CHIPS; i++)
		if (g_slots[i].desc == desc)
			return &g_slots[i];
	return NULL;
}

static int hclk_init(struct rtc_desc *desc)
{
	const char *name = desc->cfg->chip_name;
	struct hclk_slot *s = slot_by_name(name);
	if (s == NULL) {
		for (unsigned int i = 0; i < HCLK_MAX_CHIPS && s == NULL; i++)
			if (g_slots[i].name[0] == '\0')
				s = &g_slots[i];
		if (s == NULL)
			return ENOMEM_RESULT;
		memset(s, 0, sizeof *s);
		unsigned int n = 0;
		while (n < NAME_MAX_LEN && name[n] != '\0')
			n++;
		memcpy(s->name, name, n);
		hclk_chip_power_on(&s->chip, g_now, g_now_ctx);
	}
	s->desc = desc;
	return 0;
}

static int hclk_exit(struct rtc_desc *desc)
{
	struct hclk_slot *s = slot_of(desc);
	if (s == NULL)
		return ENODEV_RESULT;
	s->desc = NULL;
	return 0;
}

/* The record's byte order is the chip's register order 0..7: one burst read. */
static int hclk_get_time(struct rtc_desc *desc, rtc_time_info *bcd)
{
	struct hclk_slot *s = slot_of(desc);
	if (s == NULL)
		return ENODEV_RESULT;
	if (s->fail_reads > 0) {
		s->fail_reads--;
		return s->fail_err;
	}
	uint8_t regs[HCLK_TIME_REGS];
	if (hclk_chip_read(&s->chip, HCLK_REG_HSEC, regs, sizeof regs) != 0)
		return EIO_RESULT;
	if (s->garble_reads > 0) {
		s->garble_reads--;
		regs[HCLK_REG_MIN] |= 0x0f;
	}
	/* ST and the century bits stay where the chip put them: the framework decodes around them. */
	memcpy(bcd, regs, sizeof regs);
	return 0;
}

static int hclk_set_time(struct rtc_desc *desc, const rtc_time_info *bcd)
{
	struct hclk_slot *s = slot_of(desc);
	if (s == NULL)
		return ENODEV_RESULT;
	uint8_t regs[HCLK_TIME_REGS];
	memcpy(regs, bcd, sizeof regs);
	regs[HCLK_REG_SEC] &= (uint8_t)~HCLK_SEC_ST;       /* a set time runs */
	regs[HCLK_REG_HOUR] &= (uint8_t)~HCLK_HOUR_CB_MASK; /* century 0 is 20xx */
	return hclk_chip_write(&s->chip, HCLK_REG_HSEC, regs, sizeof regs) == 0 ? 0 : EIO_RESULT;
}

static int hclk_get_batteryalarm(struct rtc_desc *desc, uint32_t *alarm)
{
	struct hclk_slot *s = slot_of(desc);
	if (s == NULL)
		return ENODEV_RESULT;
	uint8_t regs[HCLK_REGS];
	if (hclk_chip_read(&s->chip, 0, regs, sizeof regs) != 0)
		return EIO_RESULT;
	*alarm = ((regs[HCLK_REG_FLAGS] & HCLK_FLAGS_OF) ? HCLK_ALARM_OSC_FAIL : 0) |
		 ((regs[HCLK_REG_AHOUR] & HCLK_AHOUR_HT) ? HCLK_ALARM_HALTED : 0) |
		 ((regs[HCLK_REG_SEC] & HCLK_SEC_ST) ? HCLK_ALARM_STOPPED : 0);
	return 0;
}

/* Ends the halt: HT and OF cleared, the oscillator started. */
static int hclk_clear_halt(struct rtc_desc *desc)
{
	struct hclk_slot *s = slot_of(desc);
	if (s == NULL)
		return ENODEV_RESULT;
	uint8_t ahour, flags, sec;
	if (hclk_chip_read(&s->chip, HCLK_REG_AHOUR, &ahour, 1) != 0 ||
	    hclk_chip_read(&s->chip, HCLK_REG_FLAGS, &flags, 1) != 0)
		return EIO_RESULT;
	ahour &= (uint8_t)~HCLK_AHOUR_HT;
	flags &= (uint8_t)~HCLK_FLAGS_OF;
	if (hclk_chip_write(&s->chip, HCLK_REG_AHOUR, &ahour, 1) != 0 ||
	    hclk_chip_write(&s->chip, HCLK_REG_FLAGS, &flags, 1) != 0)
		return EIO_RESULT;
	/* Read the seconds only now: with HT gone they are the live ones. */
	if (hclk_chip_read(&s->chip, HCLK_REG_SEC, &sec, 1) != 0)
		return EIO_RESULT;
	if (sec & HCLK_SEC_ST) {
		sec &= (uint8_t)~HCLK_SEC_ST;
		if (hclk_chip_write(&s->chip, HCLK_REG_SEC, &sec, 1) != 0)
			return EIO_RESULT;
	}
	return 0;
}

static int hclk_get_capability(struct rtc_desc *desc, uint32_t *capability)
{
	if (slot_of(desc) == NULL)
		return ENODEV_RESULT;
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
	for (unsigned int i = 0; i < HCLK_MAX_CHIPS; i++)
		if (g_slots[i].name[0] != '\0')
			hclk_chip_set_time_source(&g_slots[i].chip, now, ctx);
}

int hclk_fault_fail_reads(const char *chip_name, unsigned int n, int err)
{
	struct hclk_slot *s = slot_by_name(chip_name);
	if (s == NULL)
		return ENODEV_RESULT;
	s->fail_reads = n;
	s->fail_err = err;
	return 0;
}

int hclk_fault_garble_reads(const char *chip_name, unsigned int n)
{
	struct hclk_slot *s = slot_by_name(chip_name);
	if (s == NULL)
		return ENODEV_RESULT;
	s->garble_reads = n;
	return 0;
}

int hclk_fault_power_loss(const char *chip_name)
{
	struct hclk_slot *s = slot_by_name(chip_name);
	if (s == NULL)
		return ENODEV_RESULT;
	hclk_chip_power_loss(&s->chip);
	return 0;
}

int hclk_fault_osc_fail(const char *chip_name)
{
	struct hclk_slot *s = slot_by_name(chip_name);
	if (s == NULL)
		return ENODEV_RESULT;
	hclk_chip_osc_fail(&s->chip);
	return 0;
}

struct hclk_chip *hclk_chip_of(const char *chip_name)
{
	struct hclk_slot *s = slot_by_name(chip_name);
	return s != NULL ? &s->chip : NULL;
}

void hclk_forget_chips(void)
{
	memset(g_slots, 0, sizeof g_slots);
}
