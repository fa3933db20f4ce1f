// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * A chip driver for the PC's CMOS clock (an MC146818-compatible part, as
 * the machine emulator provides). Every register access goes through the
 * platform's CMOS accessors with the platform's rtc_lock held, the lock the
 * kernel's own clock driver takes, so both drivers share the chip safely.
 *
 * Registers (MC146818 data sheet): 0 seconds, 2 minutes, 4 hours, 6 day of
 * week (1 = Sunday), 7 day of month, 8 month, 9 year; A: bit 7 update in
 * progress, bits 6..4 divider
 * (010 = oscillator running at 32.768 kHz); B: bit 7 SET (updates held),
 * bit 2 binary mode, bit 1 24-hour mode; D: bit 7 valid RAM and time
 * (cleared when the battery failed).
 *
 * The framework's record is BCD with Monday = 1; the chip may run binary or
 * 12-hour, so both directions convert.
 *
 * The chip has no century register of its own. A board that keeps the
 * century in a byte of CMOS memory says which in its ACPI FADT (the century
 * field, 0x32 on most PCs); every other byte, and 0x32 on a board that does
 * not declare it, is the firmware's storage, which this driver never writes.
 */
#include <linux/acpi.h>
#include <linux/bcd.h>
#include <linux/delay.h>
#include <linux/module.h>
#include <linux/spinlock.h>
#include <linux/mc146818rtc.h>

#include <rtc/rtc.h>

#define CMOS_SECONDS 0x00
#define CMOS_MINUTES 0x02
#define CMOS_HOURS   0x04
#define CMOS_WEEKDAY 0x06
#define CMOS_MDAY    0x07
#define CMOS_MONTH   0x08
#define CMOS_YEAR    0x09
#define CMOS_REG_A   0x0A
#define CMOS_REG_B   0x0B
#define CMOS_REG_D   0x0D

#define REG_A_UIP	  0x80
#define REG_A_DIVIDER	  0x70
#define REG_A_DIVIDER_RUN 0x20
#define REG_B_SET	  0x80
#define REG_B_BINARY	  0x04
#define REG_B_24H	  0x02
#define REG_D_VRT	  0x80
#define HOUR_PM		  0x80

/* Capability word: which services this chip offers (bit per service). */
#define CMOS_CAP_TIME	 0x1
#define CMOS_CAP_BATTERY 0x2
#define CMOS_CAP_HALT	 0x8

/* Tries to catch the chip outside an update; one update lasts about 2 ms. */
#define CMOS_READ_TRIES 10

/* The CMOS index of the board's century byte; 0 when the board declares none. */
static u8 cmos_century_reg;

static u8 cmos_declared_century(void)
{
#ifdef CONFIG_ACPI
	/*
	 * The kernel's copy of the FADT, zero where the firmware's table is
	 * shorter. The century field is in every revision of the table, the
	 * first (ACPI 1.0) included, and 0 there means no century byte.
	 */
	if (!acpi_disabled)
		return acpi_gbl_FADT.century;
#endif
	return 0;
}

static const char *chip_name(const struct rtc_desc *desc)
{
	return desc->cfg->chip_name;
}

static u8 to_bcd(u8 v, bool binary)
{
	return binary ? bin2bcd(v) : v;
}

static u8 from_bcd(u8 v, bool binary)
{
	return binary ? bcd2bin(v) : v;
}

/* 12-hour register value (BCD or binary, PM in bit 7) to a 24-hour BCD hour. */
static u8 hour_to_bcd24(u8 reg, u8 ctrl)
{
	bool binary = ctrl & REG_B_BINARY;
	u8 h;

	if (ctrl & REG_B_24H)
		return to_bcd(reg, binary);
	h = binary ? (reg & 0x7F) : bcd2bin(reg & 0x7F);
	h %= 12;
	if (reg & HOUR_PM)
		h += 12;
	return bin2bcd(h);
}

static u8 hour_from_bcd24(u8 bcd, u8 ctrl)
{
	bool binary = ctrl & REG_B_BINARY;
	u8 h = bcd2bin(bcd), h12;

	if (ctrl & REG_B_24H)
		return from_bcd(bcd, binary);
	h12 = h % 12 == 0 ? 12 : h % 12;
	return (binary ? h12 : bin2bcd(h12)) | (h >= 12 ? HOUR_PM : 0);
}

static int cmos_init(struct rtc_desc *desc)
{
	unsigned long flags;
	u8 ctrl;

	spin_lock_irqsave(&rtc_lock, flags);
	ctrl = CMOS_READ(CMOS_REG_B);
	spin_unlock_irqrestore(&rtc_lock, flags);
	pr_info("cmos_clock: %s bound, %s mode, %s clock\n", chip_name(desc),
		ctrl & REG_B_BINARY ? "binary" : "BCD", ctrl & REG_B_24H ? "24-hour" : "12-hour");
	return 0;
}

static int cmos_exit(struct rtc_desc *desc)
{
	pr_info("cmos_clock: %s unbound\n", chip_name(desc));
	return 0;
}

static int cmos_get_time(struct rtc_desc *desc, rtc_time_info *bcd)
{
	int tries;

	for (tries = 0; tries < CMOS_READ_TRIES; ++tries) {
		unsigned long flags;
		u8 sec = 0, min = 0, hour = 0, wday = 0, mday = 0, mon = 0, year = 0, sec2 = 0, ctrl = 0;
		bool updating;

		spin_lock_irqsave(&rtc_lock, flags);
		updating = CMOS_READ(CMOS_REG_A) & REG_A_UIP;
		if (!updating) {
			sec = CMOS_READ(CMOS_SECONDS);
			min = CMOS_READ(CMOS_MINUTES);
			hour = CMOS_READ(CMOS_HOURS);
			wday = CMOS_READ(CMOS_WEEKDAY);
			mday = CMOS_READ(CMOS_MDAY);
			mon = CMOS_READ(CMOS_MONTH);
			year = CMOS_READ(CMOS_YEAR);
			ctrl = CMOS_READ(CMOS_REG_B);
			/* An update that began meanwhile shows as a changed second or UIP. */
			updating = CMOS_READ(CMOS_REG_A) & REG_A_UIP;
			sec2 = CMOS_READ(CMOS_SECONDS);
		}
		spin_unlock_irqrestore(&rtc_lock, flags);
		if (updating || sec != sec2) {
			/*
			 * Process context, under the chip's mutex: sleeping is
			 * allowed. The update is over within about 2 ms; msleep
			 * would round 1 ms up to whole ticks (20 to 30 ms at
			 * HZ=100) on every retry.
			 */
			usleep_range(1000, 2000);
			continue;
		}
		{
			bool binary = ctrl & REG_B_BINARY;
			u8 w = from_bcd(wday, binary);

			bcd->ms = 0; /* the chip counts whole seconds */
			bcd->second = to_bcd(sec, binary);
			bcd->min = to_bcd(min, binary);
			bcd->hour = hour_to_bcd24(hour, ctrl);
			/* Sunday is 1 on the chip and 7 in the record. */
			bcd->day_of_week = w == 1 ? 7 : w - 1;
			bcd->day_of_month = to_bcd(mday, binary);
			bcd->month = to_bcd(mon, binary);
			bcd->year = to_bcd(year, binary);
		}
		return 0;
	}
	pr_warn("cmos_clock: %s stayed in update for %d reads\n", chip_name(desc), CMOS_READ_TRIES);
	return -EBUSY;
}

static int cmos_set_time(struct rtc_desc *desc, const rtc_time_info *bcd)
{
	unsigned long flags;
	u8 ctrl, w = bcd->day_of_week;
	bool binary;

	spin_lock_irqsave(&rtc_lock, flags);
	ctrl = CMOS_READ(CMOS_REG_B);
	binary = ctrl & REG_B_BINARY;
	/* Hold the updates while the registers change, so no carry splits them. */
	CMOS_WRITE(ctrl | REG_B_SET, CMOS_REG_B);
	CMOS_WRITE(from_bcd(bcd->second, binary), CMOS_SECONDS);
	CMOS_WRITE(from_bcd(bcd->min, binary), CMOS_MINUTES);
	CMOS_WRITE(hour_from_bcd24(bcd->hour, ctrl), CMOS_HOURS);
	CMOS_WRITE(from_bcd(w == 7 ? 1 : w + 1, binary), CMOS_WEEKDAY);
	CMOS_WRITE(from_bcd(bcd->day_of_month, binary), CMOS_MDAY);
	CMOS_WRITE(from_bcd(bcd->month, binary), CMOS_MONTH);
	CMOS_WRITE(from_bcd(bcd->year, binary), CMOS_YEAR);
	/* The record's years are 2000..2099; only a declared century byte is ours. */
	if (cmos_century_reg != 0)
		CMOS_WRITE(from_bcd(0x20, binary), cmos_century_reg);
	CMOS_WRITE(ctrl & ~REG_B_SET, CMOS_REG_B);
	spin_unlock_irqrestore(&rtc_lock, flags);
	return 0;
}

static int cmos_get_batteryalarm(struct rtc_desc *desc, uint32_t *alarm)
{
	unsigned long flags;
	u8 d;

	spin_lock_irqsave(&rtc_lock, flags);
	d = CMOS_READ(CMOS_REG_D);
	spin_unlock_irqrestore(&rtc_lock, flags);
	*alarm = d & REG_D_VRT ? 0 : 1;
	return 0;
}

/* Restarts a stopped oscillator and releases held updates. */
static int cmos_clear_halt(struct rtc_desc *desc)
{
	unsigned long flags;
	u8 a, b;

	spin_lock_irqsave(&rtc_lock, flags);
	a = CMOS_READ(CMOS_REG_A);
	if ((a & REG_A_DIVIDER) != REG_A_DIVIDER_RUN)
		CMOS_WRITE((a & ~REG_A_DIVIDER) | REG_A_DIVIDER_RUN, CMOS_REG_A);
	b = CMOS_READ(CMOS_REG_B);
	if (b & REG_B_SET)
		CMOS_WRITE(b & ~REG_B_SET, CMOS_REG_B);
	spin_unlock_irqrestore(&rtc_lock, flags);
	return 0;
}

static int cmos_get_capability(struct rtc_desc *desc, uint32_t *capability)
{
	*capability = CMOS_CAP_TIME | CMOS_CAP_BATTERY | CMOS_CAP_HALT;
	return 0;
}

/* No temperature sensor on this chip: that slot stays empty. */
static const struct rtc_drv_ops cmos_ops = {
	.init = cmos_init,
	.set_time = cmos_set_time,
	.get_time = cmos_get_time,
	.get_batteryalarm = cmos_get_batteryalarm,
	.clear_halt = cmos_clear_halt,
	.exit = cmos_exit,
	.get_capability = cmos_get_capability,
};

static struct rtc_driver cmos_driver = {
	.name = "cmos_clock",
	.ops = &cmos_ops,
};

static int __init cmos_clock_init(void)
{
	int r;

	cmos_century_reg = cmos_declared_century();
	if (cmos_century_reg != 0)
		pr_info("cmos_clock: century in CMOS byte 0x%02x, as the ACPI FADT declares\n",
			cmos_century_reg);
	else
		pr_info("cmos_clock: no century byte declared, CMOS memory left alone\n");
	r = rtc_driver_register(&cmos_driver);

	if (r != 0) {
		pr_err("cmos_clock: register failed, code 0x%x\n", (unsigned int)r);
		return -EIO;
	}
	return 0;
}

static void __exit cmos_clock_exit(void)
{
	int r = rtc_driver_unregister(cmos_driver.name);

	if (r != 0)
		pr_err("cmos_clock: unregister failed, code 0x%x\n", (unsigned int)r);
}

module_init(cmos_clock_init);
module_exit(cmos_clock_exit);
MODULE_DESCRIPTION("Clock chip driver for the PC CMOS clock");
MODULE_LICENSE("Dual BSD/GPL");
