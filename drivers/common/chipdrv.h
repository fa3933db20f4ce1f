/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The skeleton of a chip driver: everything the framework asks of a driver
 * that is not about the chip. It registers the driver, keeps one slot per
 * chip it serves (the descriptor and the chip's hardware handle), and turns
 * each framework call on a descriptor into a call of the driver's chip
 * function on that handle; a descriptor the driver has not initialised is
 * answered with -19 before any chip function runs. The driver file holds
 * only its chip's logic (docs/writing-a-chip-driver.md):
 *
 *	static void *mychip_attach(const char *chip_name);  // the chip's hardware; NULL: none
 *	static int mychip_get_time(void *chip, rtc_time_info *bcd);
 *	...
 *	static const struct chipdrv_ops g_ops = {.attach = mychip_attach, .get_time = mychip_get_time, ...};
 *	int mychip_load(void) { return chipdrv_register("mychip", &g_ops); }
 *	int mychip_unload(void) { return chipdrv_unregister(); }
 *
 * A chip function left NULL stays NULL in the framework's table, which
 * then answers that the driver has no entry point for it. The framework
 * calls every chip function but attach with the chip's rtc_mutex held, so
 * one chip is never entered twice at once; init and exit (attach and the
 * slot bookkeeping) run one at a time under its registry lock, but without
 * the chip's mutex: a chip is bound before its init runs, so calls on it,
 * and on the driver's other chips, read the slots while init fills one.
 * A slot is therefore published with a release store of its descriptor
 * after its chip is in place, and read with an acquire load of it.
 *
 * One driver a source file: the skeleton's state is static to the file
 * that includes this header. Plain C11, no libc; every function is static,
 * so each driver module carries its own copy and shares no symbol.
 */
#ifndef RTC_DRIVERS_CHIPDRV_H
#define RTC_DRIVERS_CHIPDRV_H

#include <stddef.h>
#include <stdint.h>

#include <rtc/rtc.h>

/* The backend's release store and acquire load, rtc_pf_store_release(p, v)
 * and rtc_pf_load_acquire(p): a reader that sees a slot published with
 * release also sees everything stored before it. */
#include "rtc_pf_atomic.h"

#define CHIPDRV_ENODEV	  (-19) /* not a chip the driver has initialised */
#define CHIPDRV_ENOMEM	  (-12) /* every slot is taken, or no hardware for the chip */
#define CHIPDRV_MAX_CHIPS 4	/* chips one driver serves */

/* What a driver knows about its chip; chip is what attach returned for it. */
struct chipdrv_ops {
	void *(*attach)(const char *chip_name); /* required */
	int (*set_time)(void *chip, const rtc_time_info *bcd);
	int (*get_time)(void *chip, rtc_time_info *bcd);
	int (*get_batteryalarm)(void *chip, uint32_t *alarm);
	int (*get_temperature)(void *chip, uint32_t *temperature);
	int (*clear_halt)(void *chip);
	int (*get_capability)(void *chip, uint32_t *capability);
};

struct chipdrv_slot {
	const struct rtc_desc *desc; /* NULL: free; stored with release, read with acquire */
	void *chip;		     /* valid once desc is seen set */
};

static struct chipdrv {
	const struct chipdrv_ops *ops;
	struct chipdrv_slot slots[CHIPDRV_MAX_CHIPS];
	struct rtc_drv_ops rtc_ops;
	struct rtc_driver driver;
} chipdrv_this;

/* The chip handle bound to desc, or NULL. */
static inline void *chipdrv_chip(const struct rtc_desc *desc)
{
	unsigned int i;
	for (i = 0; i < CHIPDRV_MAX_CHIPS; i++)
		if (rtc_pf_load_acquire(&chipdrv_this.slots[i].desc) == desc)
			return chipdrv_this.slots[i].chip;
	return NULL;
}

static inline int chipdrv_init(struct rtc_desc *desc)
{
	struct chipdrv_slot *slot = NULL;
	unsigned int i;
	for (i = 0; i < CHIPDRV_MAX_CHIPS && slot == NULL; i++)
		if (chipdrv_this.slots[i].desc == NULL)
			slot = &chipdrv_this.slots[i];
	if (slot == NULL)
		return CHIPDRV_ENOMEM;
	void *chip = chipdrv_this.ops->attach(desc->cfg->chip_name);
	if (chip == NULL)
		return CHIPDRV_ENOMEM;
	slot->chip = chip;
	rtc_pf_store_release(&slot->desc, desc); /* the chip first: a reader that sees desc sees it */
	return 0;
}

/*
 * Lets go of the descriptor; the chip stays where attach found it. Calls on
 * the other chips may be reading the slots meanwhile: the descriptor goes
 * first, so none of them takes the chip for its own.
 */
static inline int chipdrv_exit(struct rtc_desc *desc)
{
	unsigned int i;
	for (i = 0; i < CHIPDRV_MAX_CHIPS; i++) {
		if (chipdrv_this.slots[i].desc == desc) {
			rtc_pf_store_release(&chipdrv_this.slots[i].desc, NULL);
			chipdrv_this.slots[i].chip = NULL;
			return 0;
		}
	}
	return CHIPDRV_ENODEV;
}

/* The framework's entry points: from a descriptor to the chip function. */

static inline int chipdrv_set_time(struct rtc_desc *desc, const rtc_time_info *bcd)
{
	void *chip = chipdrv_chip(desc);
	return chip != NULL ? chipdrv_this.ops->set_time(chip, bcd) : CHIPDRV_ENODEV;
}

static inline int chipdrv_get_time(struct rtc_desc *desc, rtc_time_info *bcd)
{
	void *chip = chipdrv_chip(desc);
	return chip != NULL ? chipdrv_this.ops->get_time(chip, bcd) : CHIPDRV_ENODEV;
}

static inline int chipdrv_get_batteryalarm(struct rtc_desc *desc, uint32_t *alarm)
{
	void *chip = chipdrv_chip(desc);
	return chip != NULL ? chipdrv_this.ops->get_batteryalarm(chip, alarm) : CHIPDRV_ENODEV;
}

static inline int chipdrv_get_temperature(struct rtc_desc *desc, uint32_t *temperature)
{
	void *chip = chipdrv_chip(desc);
	return chip != NULL ? chipdrv_this.ops->get_temperature(chip, temperature) : CHIPDRV_ENODEV;
}

static inline int chipdrv_clear_halt(struct rtc_desc *desc)
{
	void *chip = chipdrv_chip(desc);
	return chip != NULL ? chipdrv_this.ops->clear_halt(chip) : CHIPDRV_ENODEV;
}

static inline int chipdrv_get_capability(struct rtc_desc *desc, uint32_t *capability)
{
	void *chip = chipdrv_chip(desc);
	return chip != NULL ? chipdrv_this.ops->get_capability(chip, capability) : CHIPDRV_ENODEV;
}

/*
 * Registers the driver named name, binding every chip that names it; the
 * framework's result. The records are filled at the first call only: a
 * second registration while the first stands must find them as the
 * framework keeps them (it refuses the name then, and the list links stay).
 */
static inline int chipdrv_register(const char *name, const struct chipdrv_ops *ops)
{
	struct rtc_drv_ops *t = &chipdrv_this.rtc_ops;
	if (chipdrv_this.driver.ops == NULL) {
		chipdrv_this.ops = ops;
		t->init = chipdrv_init;
		t->set_time = ops->set_time != NULL ? chipdrv_set_time : NULL;
		t->get_time = ops->get_time != NULL ? chipdrv_get_time : NULL;
		t->get_batteryalarm = ops->get_batteryalarm != NULL ? chipdrv_get_batteryalarm : NULL;
		t->get_temperature = ops->get_temperature != NULL ? chipdrv_get_temperature : NULL;
		t->clear_halt = ops->clear_halt != NULL ? chipdrv_clear_halt : NULL;
		t->reserved1 = NULL;
		t->reserved2 = NULL;
		t->exit = chipdrv_exit;
		t->get_capability = ops->get_capability != NULL ? chipdrv_get_capability : NULL;
		chipdrv_this.driver.name = name;
		chipdrv_this.driver.ops = t;
	}
	return rtc_driver_register(&chipdrv_this.driver);
}

/* Unregisters the driver; the framework calls exit for each chip it served. */
static inline int chipdrv_unregister(void)
{
	return rtc_driver_unregister(chipdrv_this.driver.name);
}

#endif /* RTC_DRIVERS_CHIPDRV_H */
