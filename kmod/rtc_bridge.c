// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The bridge to the kernel's RTC class: one standard RTC device (/dev/rtcN)
 * for each chip it serves, so that the programs written for those devices
 * (hwclock, NTP daemons, the kernel's own rtctest) work on our chips
 * unchanged. Loaded only where that is wanted, after rtc.ko.
 *
 *   insmod rtc_bridge.ko [chips=hclk0,tcxo0]
 *
 * chips names the chips to serve (separated by ',', ';' or blanks); without
 * it, every chip of the board table that the framework lists when the
 * bridge loads. A named chip the framework does not list fails the load.
 *
 * read_time and set_time go through drv_rtc_get_time and drv_rtc_set_time
 * by chip name, so a chip whose driver goes away, or that is removed while
 * its standard device exists, makes the device's calls fail with -ENODEV;
 * nothing here keeps a pointer into the framework. The clock keeps years
 * 2000..2099: a time outside is refused before the chip is touched, by the
 * class with -ERANGE where it knows a clock's range (6.1, 6.12), else here
 * with -EINVAL. Update interrupts are marked unsupported: the bridge has
 * no alarms for the class to emulate them with. Hundredths are dropped on
 * read and zero on set; the weekday is computed from the date both ways.
 *
 * Each standard device hangs off a platform device "rtc_bridge:<chip>",
 * so the kernel's sysfs "name" of the device names the chip
 * (/sys/class/rtc/rtcN/name contains it). A chip whose own node name is a standard
 * RTC node name (rtc0, rtc1, ...) competes with the standard device of
 * that number for /dev/rtcN: the load says so in the kernel log.
 */
#include <linux/ctype.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/proc_fs.h>
#include <linux/rtc.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/sysfs.h>

#include <bcdb.h>
#include <rtc/rtc.h>
#include <rtc/rtc_result.h>
#include <rtc/rtc_time.h>

#include "rtc_compat.h"

#define BRIDGE_NAME "rtc_bridge"
/* The framework gives at most 16 chips a node. */
#define BRIDGE_MAX_CHIPS     16
#define BRIDGE_CHIP_NAME_MAX 32

static char *chips;
module_param(chips, charp, 0444);
MODULE_PARM_DESC(chips, "chips to serve, separated by ',' (default: every chip listed at load)");

struct bridge_chip {
	char name[BRIDGE_CHIP_NAME_MAX + 1]; /* our own copy: the board table may go first */
	struct platform_device *pdev;
	void *group; /* the devres group of the standard device */
	struct rtc_device *rtc;
};

static struct bridge_chip bridge_chips[BRIDGE_MAX_CHIPS];
static int bridge_count;

/*
 * A framework result as an errno for the RTC class, which reads only 0 or
 * a negative errno. An errno passes through. The framework's -1 (a time
 * that could not be read whole after its retries) and a driver's positive
 * result (any non-zero result of set time is a failure) would reach the
 * program as EPERM and as success: -EIO. Of the framework's own codes,
 * outside the errno range: steps 1 and 2 of a by-name call ("no such
 * chip", "chip not bound to a driver") are -ENODEV, as for a device whose
 * hardware is gone; the driver lacking the entry point (step 3 of
 * get_time, 4 of set_time) is -EOPNOTSUPP; any other code is -EIO.
 */
static int bridge_errno(int result, int op)
{
	int code_op, step;

	if (result == 0)
		return 0;
	if (result > 0 || result == -1)
		return -EIO;
	if (result >= -4095)
		return result;
	if (!rtc_code_split(result, &code_op, &step, NULL) || code_op != op)
		return -EIO;
	if (step == 1 || step == 2)
		return -ENODEV;
	if (step == (op == RTC_OP_SET_TIME ? 4 : 3))
		return -EOPNOTSUPP;
	return -EIO;
}

/* 0 Sunday .. 6 Saturday, for a Gregorian date. */
static int bridge_weekday(int year, int month, int day)
{
	static const int offset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};

	if (month < 3)
		--year;
	return (year + year / 4 - year / 100 + year / 400 + offset[month - 1] + day) % 7;
}

static int bridge_read_time(struct device *dev, struct rtc_time *tm)
{
	struct bridge_chip *c = dev_get_drvdata(dev);
	rtc_time_info t;
	int r = drv_rtc_get_time(c->name, &t);

	if (r != 0)
		return bridge_errno(r, RTC_OP_GET_TIME);
	if (t.month < 1 || t.month > 12 || t.year < 0 || t.year > 99)
		return -EIO;
	memset(tm, 0, sizeof(*tm));
	tm->tm_sec = t.second;
	tm->tm_min = t.min;
	tm->tm_hour = t.hour;
	tm->tm_mday = t.day_of_month;
	tm->tm_mon = t.month - 1;
	tm->tm_year = 100 + t.year;
	tm->tm_wday = bridge_weekday(2000 + t.year, t.month, t.day_of_month);
	tm->tm_yday = rtc_year_days(tm->tm_mday, tm->tm_mon, 2000 + t.year);
	return rtc_valid_tm(tm) == 0 ? 0 : -EIO;
}

static int bridge_set_time(struct device *dev, struct rtc_time *tm)
{
	struct bridge_chip *c = dev_get_drvdata(dev);
	rtc_time_info t;
	int wday;

	if (tm->tm_year < 100 || tm->tm_year > 199 || tm->tm_mon < 0 || tm->tm_mon > 11 || tm->tm_mday < 1 ||
	    tm->tm_mday > rtc_month_days(tm->tm_mon, 1900 + tm->tm_year) || tm->tm_hour < 0 ||
	    tm->tm_hour > 23 || tm->tm_min < 0 || tm->tm_min > 59 || tm->tm_sec < 0 || tm->tm_sec > 59)
		return -EINVAL;
	wday = bridge_weekday(1900 + tm->tm_year, tm->tm_mon + 1, tm->tm_mday);
	t.ms = 0;
	t.second = (int8_t)tm->tm_sec;
	t.min = (int8_t)tm->tm_min;
	t.hour = (int8_t)tm->tm_hour;
	t.day_of_week = (int8_t)(wday == 0 ? 7 : wday);
	t.day_of_month = (int8_t)tm->tm_mday;
	t.month = (int8_t)(tm->tm_mon + 1);
	t.year = (int8_t)(tm->tm_year - 100);
	return bridge_errno(drv_rtc_set_time(c->name, &t), RTC_OP_SET_TIME);
}

static const struct rtc_class_ops bridge_ops = {
	.read_time = bridge_read_time,
	.set_time = bridge_set_time,
};

static int bridge_match_name(struct device *dev, const void *name)
{
	return strcmp(dev_name(dev), name) == 0;
}

/* 1 when name is "rtc" and decimal digits: a standard RTC node's name. */
static bool bridge_standard_node_name(const char *name)
{
	const char *p = name + 3;

	if (strncmp(name, "rtc", 3) != 0 || *p == '\0')
		return false;
	for (; *p != '\0'; ++p)
		if (!isdigit(*p))
			return false;
	return true;
}

/*
 * The node a chip named like a standard RTC device gets from the
 * framework, /dev/<chip>, and the standard device of that number want the
 * same /dev entry; the second to come finds it taken, and the device
 * node's creation says nothing. Said here, once per such chip, with
 * whether a standard device holds the name now.
 */
static void bridge_check_collisions(const struct rtc_chip_cfg *cfg)
{
	const struct class *rtc_class = NULL;
	int i;

	for (i = 0; i < bridge_count && rtc_class == NULL; ++i)
		if (bridge_chips[i].rtc != NULL)
			rtc_class = bridge_chips[i].rtc->dev.class;
	for (; cfg != NULL && cfg->chip_name != NULL; ++cfg) {
		struct device *other = NULL;

		if (!bridge_standard_node_name(cfg->chip_name) ||
		    rtc_chip_find_by_name(cfg->chip_name) == NULL)
			continue;
		if (rtc_class != NULL)
			other = rtc_compat_class_find_device(rtc_class, cfg->chip_name, bridge_match_name);
		if (other != NULL) {
			pr_err(BRIDGE_NAME
			       ": chip %s collides with the standard RTC device %s: both want /dev/%s, "
			       "and only the first one made has it; rename the chip in the board table\n",
			       cfg->chip_name, dev_name(other), cfg->chip_name);
			put_device(other);
		} else {
			pr_warn(BRIDGE_NAME ": chip %s has a standard RTC node name: a standard RTC device "
					    "numbered %s would collide with its /dev/%s; rename the chip in "
					    "the board table\n",
				cfg->chip_name, cfg->chip_name + 3, cfg->chip_name);
		}
	}
}

static bool bridge_served(const char *name)
{
	int i;

	for (i = 0; i < bridge_count; ++i)
		if (strcmp(bridge_chips[i].name, name) == 0)
			return true;
	return false;
}

static int bridge_add_name(const char *name, size_t len)
{
	if (len == 0)
		return 0;
	if (len > BRIDGE_CHIP_NAME_MAX) {
		pr_err(BRIDGE_NAME ": chip name of %zu bytes in chips (at most %d)\n", len,
		       BRIDGE_CHIP_NAME_MAX);
		return -EINVAL;
	}
	if (bridge_count == BRIDGE_MAX_CHIPS) {
		pr_err(BRIDGE_NAME ": more than %d chips in chips\n", BRIDGE_MAX_CHIPS);
		return -EINVAL;
	}
	memcpy(bridge_chips[bridge_count].name, name, len);
	bridge_chips[bridge_count].name[len] = '\0';
	if (bridge_served(bridge_chips[bridge_count].name))
		return 0;
	if (rtc_chip_find_by_name(bridge_chips[bridge_count].name) == NULL) {
		pr_err(BRIDGE_NAME ": chip %s is not listed by the framework\n",
		       bridge_chips[bridge_count].name);
		return -ENODEV;
	}
	++bridge_count;
	return 0;
}

/* The chips to serve: the parameter's, or every listed chip of the board table. */
static int bridge_pick(const struct rtc_chip_cfg *cfg)
{
	int r = 0;

	if (chips != NULL && chips[0] != '\0') {
		const char *p = chips;

		while (r == 0 && *p != '\0') {
			size_t len = strcspn(p, ",; \t\n");

			r = bridge_add_name(p, len);
			p += len;
			p += strspn(p, ",; \t\n");
		}
		return r;
	}
	for (; cfg != NULL && cfg->chip_name != NULL && r == 0; ++cfg)
		if (rtc_chip_find_by_name(cfg->chip_name) != NULL)
			r = bridge_add_name(cfg->chip_name, strlen(cfg->chip_name));
	return r;
}

/*
 * The class unregisters a device while it holds the device's ops_lock,
 * and deleting the device waits for every reader of its attributes (and of
 * /proc/driver/rtc, where the device has it) to leave; a reader inside
 * time_show waits for that lock, so the two would wait for each other for
 * good. Removed here first, with no lock held, they let every reader in
 * flight finish (with a time or an error) and let no new one in; the
 * class's removal then finds nothing there to wait for. The proc file gets
 * a stand-in without a read (a link to nothing) so that the class's own
 * removal of it finds an entry, as it expects.
 */
static void bridge_drain(struct bridge_chip *c)
{
	if (c->rtc == NULL)
		return;
	rtc_compat_rtc_remove_attrs(c->rtc);
	if (RTC_COMPAT_RTC_PROC && rtc_compat_rtc_has_proc(c->rtc)) {
		remove_proc_entry("driver/rtc", NULL);
		if (proc_symlink("driver/rtc", NULL, BRIDGE_NAME) == NULL)
			pr_warn(BRIDGE_NAME ": chip %s: no stand-in for /proc/driver/rtc; the class will "
					    "warn that it is gone\n",
				c->name);
	}
}

/*
 * The standard device's parent: a platform device of no driver, named after
 * the chip. The device's resources are a devres group of it, released
 * before it goes, which unregisters the standard device on every kernel.
 */
static void bridge_remove(struct bridge_chip *c)
{
	if (c->pdev == NULL)
		return;
	bridge_drain(c);
	if (c->group != NULL)
		devres_release_group(&c->pdev->dev, c->group);
	platform_device_unregister(c->pdev);
	c->pdev = NULL;
	c->group = NULL;
	c->rtc = NULL;
}

static void bridge_remove_all(void)
{
	int i;

	for (i = bridge_count - 1; i >= 0; --i)
		bridge_remove(&bridge_chips[i]);
	bridge_count = 0;
}

static int bridge_add_device(struct bridge_chip *c)
{
	char devname[sizeof(BRIDGE_NAME) + 1 + BRIDGE_CHIP_NAME_MAX];
	struct platform_device *pdev;
	struct rtc_device *rtc;

	snprintf(devname, sizeof(devname), BRIDGE_NAME ":%s", c->name);
	pdev = platform_device_register_simple(devname, PLATFORM_DEVID_NONE, NULL, 0);
	if (IS_ERR(pdev))
		return PTR_ERR(pdev);
	c->pdev = pdev;
	dev_set_drvdata(&pdev->dev, c);
	c->group = devres_open_group(&pdev->dev, NULL, GFP_KERNEL);
	if (c->group == NULL) {
		bridge_remove(c);
		return -ENOMEM;
	}
	rtc = rtc_compat_rtc_register(&pdev->dev, c->name, &bridge_ops);
	devres_close_group(&pdev->dev, c->group);
	if (IS_ERR(rtc)) {
		pr_err(BRIDGE_NAME ": chip %s: no standard RTC device: error %ld\n", c->name, PTR_ERR(rtc));
		bridge_remove(c);
		return PTR_ERR(rtc);
	}
	c->rtc = rtc;
	return 0;
}

static int __init bridge_init(void)
{
	const struct rtc_chip_cfg *cfg = bcdb_get_rtc_cfg();
	int r, i;

	r = bridge_pick(cfg);
	if (r != 0) {
		bridge_count = 0;
		return r;
	}
	for (i = 0; i < bridge_count && r == 0; ++i)
		r = bridge_add_device(&bridge_chips[i]);
	if (r != 0) {
		bridge_remove_all();
		return r;
	}
	bridge_check_collisions(cfg);
	for (i = 0; i < bridge_count; ++i)
		pr_info(BRIDGE_NAME ": chip %s is /dev/%s\n", bridge_chips[i].name,
			dev_name(&bridge_chips[i].rtc->dev));
	pr_info(BRIDGE_NAME ": serving %d chips\n", bridge_count);
	return 0;
}

static void __exit bridge_exit(void)
{
	bridge_remove_all();
}

module_init(bridge_init);
module_exit(bridge_exit);

MODULE_LICENSE("Dual BSD/GPL");
MODULE_DESCRIPTION("standard RTC class devices for the rtc framework's chips");
