/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The tcxo driver. A chip's model lives in a slot named after the chip and
 * outlives the binding, as the hardware outlives a driver reload: init
 * finds or claims the slot, exit only lets go of the descriptor.
 *
 * Entry points other than init and exit run under the chip's rtc_mutex,
 * so one slot is never entered twice at once; the fault hooks belong to a
 * single-threaded harness.
 */
#include <string.h>

#include <rtc/rtc.h>

#include "tcxo.h"

#define ENODEV_RESULT (-19)
#define ENOMEM_RESULT (-12)
#define EIO_RESULT (-5)
#define NAME_MAX_LEN 32

struct tcxo_slot {
	char name[NAME_MAX_LEN + 1]; /* empty: free */
	const struct rtc_desc *desc; /* bound descriptor, or NULL */
	struct tcxo_chip chip;
	unsigned int fail_reads;
	int fail_err;
	unsigned int garble_reads;
};

static struct tcxo_slot g_slots[TCXO_MAX_CHIPS];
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

static struct tcxo_slot *slot_by_name(const char *name)
{
	if (name == NULL)
		return NULL;
	for (unsigned int i = 0; i < TCXO_MAX_CHIPS; i++)
		if (g_slots[i].name[0] != '\0' && name_eq(g_slots[i].name, name))
			return &g_slots[i];
	return NULL;
}

static struct tcxo_slot *slot_of(const struct rtc_desc *desc)
{
	for (unsigned int i = 0; i < TCXO_MAX_CHIPS; i++)
		if (g_slots[i].desc == desc)
			return &g_slots[i];
	return NULL;
}

static int tcxo_init(struct rtc_desc *desc)
{
	const char *name = desc->cfg->chip_name;
	struct tcxo_slot *s = slot_by_name(name);
	if (s == NULL) {
		for (unsigned int i = 0; i < TCXO_MAX_CHIPS && s == NULL; i++)
			if (g_slots[i].name[0] == '\0')
				s = &g_slots[i];
		if (s == NULL)
			return ENOMEM_RESULT;
		memset(s, 0, sizeof *s);
		unsigned int n = 0;
		while (n < NAME_MAX_LEN && name[n] != '\0')
			n++;
		memcpy(s->name, name, n);
		tcxo_chip_power_on(&s->chip, g_now, g_now_ctx);
	}
	s->desc = desc;
	return 0;
}

static int tcxo_exit(struct rtc_desc *desc)
{
	struct tcxo_slot *s = slot_of(desc);
	if (s == NULL)
		return ENODEV_RESULT;
	s->desc = NULL;
	return 0;
}

/* Registers 0..6 are the record's bytes 1..7; the chip has no hundredths. */
static int tcxo_get_time(struct rtc_desc *desc, rtc_time_info *bcd)
{
	struct tcxo_slot *s = slot_of(desc);
	if (s == NULL)
		return ENODEV_RESULT;
	if (s->fail_reads > 0) {
		s->fail_reads--;
		return s->fail_err;
	}
	uint8_t rec[1 + TCXO_TIME_REGS];
	rec[0] = 0;
	if (tcxo_chip_read(&s->chip, TCXO_REG_SEC, rec + 1, TCXO_TIME_REGS) != 0)
		return EIO_RESULT;
	if (s->garble_reads > 0) {
		s->garble_reads--;
		rec[1 + TCXO_REG_MIN] |= 0x0f;
	}
	/* The century bit stays in the month byte: the framework decodes around it. */
	memcpy(bcd, rec, sizeof rec);
	return 0;
}

static int tcxo_set_time(struct rtc_desc *desc, const rtc_time_info *bcd)
{
	struct tcxo_slot *s = slot_of(desc);
	if (s == NULL)
		return ENODEV_RESULT;
	uint8_t rec[1 + TCXO_TIME_REGS];
	memcpy(rec, bcd, sizeof rec);
	rec[1 + TCXO_REG_MONTH] &= (uint8_t)~TCXO_MONTH_CENTURY; /* century bit 0 is 20xx */
	return tcxo_chip_write(&s->chip, TCXO_REG_SEC, rec + 1, TCXO_TIME_REGS) == 0 ? 0 : EIO_RESULT;
}

static int tcxo_get_batteryalarm(struct rtc_desc *desc, uint32_t *alarm)
{
	struct tcxo_slot *s = slot_of(desc);
	if (s == NULL)
		return ENODEV_RESULT;
	uint8_t status;
	if (tcxo_chip_read(&s->chip, TCXO_REG_STATUS, &status, 1) != 0)
		return EIO_RESULT;
	*alarm = (status & TCXO_STATUS_OSF) ? TCXO_ALARM_OSC_STOPPED : 0;
	return 0;
}

static int tcxo_get_temperature(struct rtc_desc *desc, uint32_t *temperature)
{
	struct tcxo_slot *s = slot_of(desc);
	if (s == NULL)
		return ENODEV_RESULT;
	uint8_t t[2];
	if (tcxo_chip_read(&s->chip, TCXO_REG_TEMP_MSB, t, sizeof t) != 0)
		return EIO_RESULT;
	const int32_t whole = t[0] < 0x80 ? (int32_t)t[0] : (int32_t)t[0] - 256;
	*temperature = (uint32_t)(whole * 100 + (int32_t)(t[1] >> 6) * 25);
	return 0;
}

static int tcxo_clear_halt(struct rtc_desc *desc)
{
	struct tcxo_slot *s = slot_of(desc);
	if (s == NULL)
		return ENODEV_RESULT;
	uint8_t status;
	if (tcxo_chip_read(&s->chip, TCXO_REG_STATUS, &status, 1) != 0)
		return EIO_RESULT;
	status &= (uint8_t)~TCXO_STATUS_OSF;
	return tcxo_chip_write(&s->chip, TCXO_REG_STATUS, &status, 1) == 0 ? 0 : EIO_RESULT;
}

static int tcxo_get_capability(struct rtc_desc *desc, uint32_t *capability)
{
	if (slot_of(desc) == NULL)
		return ENODEV_RESULT;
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
	for (unsigned int i = 0; i < TCXO_MAX_CHIPS; i++)
		if (g_slots[i].name[0] != '\0')
			tcxo_chip_set_time_source(&g_slots[i].chip, now, ctx);
}

int tcxo_fault_fail_reads(const char *chip_name, unsigned int n, int err)
{
	struct tcxo_slot *s = slot_by_name(chip_name);
	if (s == NULL)
		return ENODEV_RESULT;
	s->fail_reads = n;
	s->fail_err = err;
	return 0;
}

int tcxo_fault_garble_reads(const char *chip_name, unsigned int n)
{
	struct tcxo_slot *s = slot_by_name(chip_name);
	if (s == NULL)
		return ENODEV_RESULT;
	s->garble_reads = n;
	return 0;
}

int tcxo_fault_osc_stop(const char *chip_name)
{
	struct tcxo_slot *s = slot_by_name(chip_name);
	if (s == NULL)
		return ENODEV_RESULT;
	tcxo_chip_osc_stop(&s->chip);
	return 0;
}

int tcxo_fault_temperature(const char *chip_name, int quarters)
{
	struct tcxo_slot *s = slot_by_name(chip_name);
	if (s == NULL)
		return ENODEV_RESULT;
	tcxo_chip_set_temperature(&s->chip, quarters);
	return 0;
}

void tcxo_forget_chips(void)
{
	memset(g_slots, 0, sizeof g_slots);
}

struct tcxo_chip *tcxo_chip_of(const char *chip_name)
{
	struct tcxo_slot *s = slot_by_name(chip_name);
	return s != NULL ? &s->chip : NULL;
}
