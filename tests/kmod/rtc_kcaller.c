// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * A kernel caller of the rtc framework, for the end-to-end test: at load it
 * calls every exported call by chip name on a bound chip (parameter chip),
 * an unbound one (unbound) and a missing one, drives a chip and a driver of
 * its own through the whole registry life cycle, and runs the exported
 * one-second carry over a table of dates. Each case logs one line
 *     rtc_kcaller: ok <case>          or
 *     rtc_kcaller: FAIL <case>: <what>
 * and the load ends with "rtc_kcaller: done, <n> cases, <m> failures". The
 * module loads whatever the results; the test reads the kernel log. With
 * race_rounds=N it runs the by-name race check instead (see kc_race), and
 * with sweep=1 nothing at all: it waits for the fault sweep's single
 * operations (see kc_sweep_op).
 *
 * With stop_after set the load runs only the life cycle of its own chip and
 * driver and stops part way, leaving them registered ("rtc_kcaller: stopped
 * after ..."), as a run that failed half way would. The chip's record and
 * the driver's table live in this module, so its exit removes whatever of
 * them is still registered: a listing or rtc's stop must never meet them
 * after the module is gone.
 */
#include <linux/atomic.h>
#include <linux/delay.h>
#include <linux/kernel.h>
#include <linux/kobject.h>
#include <linux/kthread.h>
#include <linux/module.h>
#include <linux/string.h>
#include <linux/time64.h>
#include <linux/timekeeping.h>

#include <rtc/rtc.h>
#include <rtc/rtc_result.h>
#include <rtc/rtc_time.h>

#include "rtc_compat.h"

static char *chip = "cmos0";
module_param(chip, charp, 0444);
MODULE_PARM_DESC(chip, "a chip bound to the CMOS clock driver");
static char *unbound = "ghost0";
module_param(unbound, charp, 0444);
MODULE_PARM_DESC(unbound, "a chip whose driver is not loaded");
static char *driver = "cmos_clock";
module_param(driver, charp, 0444);
MODULE_PARM_DESC(driver, "the driver of chip");
enum { KC_STOP_NONE, KC_STOP_CHIP, KC_STOP_DRIVER };
static int stop_after = KC_STOP_NONE;
module_param(stop_after, int, 0444);
MODULE_PARM_DESC(
	stop_after,
	"1: stop once its own chip exists, 2: once its driver is bound too (default 0: the whole run)");
static unsigned int race_rounds;
module_param(race_rounds, uint, 0444);
MODULE_PARM_DESC(race_rounds, "instead of the cases: rounds of the by-name race check (0: none)");
static bool sweep;
module_param(sweep, bool, 0444);
MODULE_PARM_DESC(sweep, "instead of the cases: nothing, the fault sweep writes sweep_op");

static int kc_cases, kc_failures;

static void kc_result(const char *name, bool ok, const char *fmt, ...)
{
	char why[160] = "";
	va_list ap;

	++kc_cases;
	if (ok) {
		pr_info("rtc_kcaller: ok %s\n", name);
		return;
	}
	++kc_failures;
	va_start(ap, fmt);
	vscnprintf(why, sizeof(why), fmt, ap);
	va_end(ap);
	pr_info("rtc_kcaller: FAIL %s: %s\n", name, why);
}

static void kc_expect(const char *name, int got, int want)
{
	kc_result(name, got == want, "result %d (0x%x), want %d (0x%x)", got, (unsigned int)got, want,
		  (unsigned int)want);
}

static bool kc_time_valid(const rtc_time_info *t)
{
	return t->ms >= 0 && t->ms <= 99 && t->second >= 0 && t->second <= 59 && t->min >= 0 &&
	       t->min <= 59 && t->hour >= 0 && t->hour <= 23 && t->day_of_week >= 1 && t->day_of_week <= 7 &&
	       t->day_of_month >= 1 && t->day_of_month <= 31 && t->month >= 1 && t->month <= 12 &&
	       t->year >= 0 && t->year <= 99;
}

static time64_t kc_seconds(const rtc_time_info *t)
{
	return mktime64(2000 + t->year, t->month, t->day_of_month, t->hour, t->min, t->second);
}

static rtc_time_info kc_from_seconds(time64_t s)
{
	struct tm tm;
	rtc_time_info t = {};

	rtc_compat_time64_to_tm(s, &tm);
	t.second = tm.tm_sec;
	t.min = tm.tm_min;
	t.hour = tm.tm_hour;
	t.day_of_week = tm.tm_wday == 0 ? 7 : tm.tm_wday;
	t.day_of_month = tm.tm_mday;
	t.month = tm.tm_mon + 1;
	t.year = tm.tm_year - 100;
	return t;
}

/* ---- the bound chip ---- */

static void kc_bound_chip(void)
{
	rtc_time_info now = {}, set, back = {};
	u32 word = 0xdeadbeef;
	time64_t wall;
	int r, stub;

	r = drv_rtc_get_time(chip, &now);
	kc_result("get_time bound", r == 0 && kc_time_valid(&now), "result %d, %02d-%02d-%02d %02d:%02d:%02d",
		  r, now.year, now.month, now.day_of_month, now.hour, now.min, now.second);
	/* The kernel set its clock from this chip at boot: they agree to a few seconds. */
	wall = ktime_get_real_seconds();
	kc_result("get_time agrees with system time",
		  r == 0 && rtc_compat_abs64(kc_seconds(&now) - wall) <= 5, "chip %lld, system %lld",
		  (long long)kc_seconds(&now), (long long)wall);

	set = (rtc_time_info){.ms = 0,
			      .second = 56,
			      .min = 34,
			      .hour = 12,
			      .day_of_week = 2,
			      .day_of_month = 15,
			      .month = 7,
			      .year = 31};
	r = drv_rtc_set_time(chip, &set);
	kc_expect("set_time bound", r, 0);
	r = drv_rtc_get_time(chip, &back);
	kc_result("get_time after set_time",
		  r == 0 && kc_seconds(&back) - kc_seconds(&set) >= 0 &&
			  kc_seconds(&back) - kc_seconds(&set) <= 2 && back.day_of_week == 2,
		  "result %d, %02d-%02d-%02d %02d:%02d:%02d weekday %d", r, back.year, back.month,
		  back.day_of_month, back.hour, back.min, back.second, back.day_of_week);
	/* Put the chip back on the system's time, which never moved. */
	set = kc_from_seconds(ktime_get_real_seconds());
	kc_expect("set_time restore", drv_rtc_set_time(chip, &set), 0);

	set.month = 13;
	kc_expect("set_time invalid time", drv_rtc_set_time(chip, &set), rtc_code(RTC_OP_SET_TIME, 3));
	kc_expect("set_time NULL time", drv_rtc_set_time(chip, NULL), rtc_code(RTC_OP_SET_TIME, 0));
	kc_expect("get_time NULL time", drv_rtc_get_time(chip, NULL), rtc_code(RTC_OP_GET_TIME, 0));

	r = drv_rtc_get_batteryalarm(chip, &word);
	kc_result("get_batteryalarm bound", r == 0 && word == 0, "result %d, alarm %u", r, word);
	kc_expect("get_temperature has no entry point", drv_rtc_get_temperature(chip, &word),
		  rtc_code(RTC_OP_GET_TEMPERATURE, 3));
	kc_expect("clear_halt bound", drv_rtc_clear_halt(chip), 0);
	/* Back to back, with no message between: each text is still a record of its own. */
	r = drv_rtc_read_reg(chip, 0, &word);
	stub = drv_rtc_write_reg(chip, 0, 0);
	kc_expect("read_reg stub", r, 0);
	kc_expect("write_reg stub", stub, 0);
}

/* ---- unbound, missing and malformed names: a table of cases ---- */

struct kc_name_case {
	const char *name;
	int which; /* 0 get, 1 set, 2 alarm, 3 temperature, 4 halt */
	int op;
	int step;
};

static void kc_names(void)
{
	static const char *const missing = "no_such_chip";
	static const char *const too_long = "a_name_of_thirty_three_characters";
	const struct kc_name_case cases[] = {
		{unbound, 0, RTC_OP_GET_TIME, 2},
		{unbound, 1, RTC_OP_SET_TIME, 2},
		{unbound, 2, RTC_OP_GET_BATTERYALARM, 2},
		{unbound, 3, RTC_OP_GET_TEMPERATURE, 2},
		{unbound, 4, RTC_OP_CLEAR_HALT, 2},
		{missing, 0, RTC_OP_GET_TIME, 1},
		{missing, 1, RTC_OP_SET_TIME, 1},
		{missing, 2, RTC_OP_GET_BATTERYALARM, 1},
		{missing, 3, RTC_OP_GET_TEMPERATURE, 1},
		{missing, 4, RTC_OP_CLEAR_HALT, 1},
		{NULL, 0, RTC_OP_GET_TIME, 0},
		{NULL, 4, RTC_OP_CLEAR_HALT, 0},
		{too_long, 0, RTC_OP_GET_TIME, 1},
	};
	const rtc_time_info valid = {0, 0, 0, 12, 1, 1, 1, 24};
	size_t i;

	for (i = 0; i < ARRAY_SIZE(cases); ++i) {
		const struct kc_name_case *c = &cases[i];
		rtc_time_info t = {};
		u32 w = 0;
		char name[96];
		int r = 0;

		switch (c->which) {
		case 0:
			r = drv_rtc_get_time(c->name, &t);
			break;
		case 1:
			r = drv_rtc_set_time(c->name, &valid);
			break;
		case 2:
			r = drv_rtc_get_batteryalarm(c->name, &w);
			break;
		case 3:
			r = drv_rtc_get_temperature(c->name, &w);
			break;
		case 4:
			r = drv_rtc_clear_halt(c->name);
			break;
		}
		snprintf(name, sizeof(name), "op %d on %s", c->op, c->name ? c->name : "NULL");
		kc_expect(name, r, rtc_code(c->op, c->step));
	}
}

/* ---- lookups, exports and the diagnostics object ---- */

static void kc_lookups(void)
{
	struct rtc_desc *desc = rtc_chip_find_by_name(chip);
	struct rtc_desc *ghost = rtc_chip_find_by_name(unbound);
	struct rtc_driver *drv = rtc_driver_find_by_name(driver);
	struct kobject *kobj = rtc_get_diag_kobject();

	kc_result("chip_find_by_name bound",
		  desc != NULL && strcmp(desc->cfg->chip_name, chip) == 0 &&
			  strcmp(desc->cfg->drv_name, driver) == 0 && desc->minor < 16 && desc->ops != NULL,
		  "desc %p", desc);
	kc_result("chip_find_by_name unbound", ghost != NULL && ghost->ops == NULL, "desc %p", ghost);
	kc_result("chip_find_by_name missing", rtc_chip_find_by_name("no_such_chip") == NULL, "found");
	kc_result("driver_find_by_name", drv != NULL && strcmp(drv->name, driver) == 0, "drv %p", drv);
	kc_result("driver_find_by_name missing", rtc_driver_find_by_name("no_such_driver") == NULL, "found");
	kc_result("diag kobject", kobj != NULL && strcmp(kobject_name(kobj), "rtc_chip") == 0, "kobj %p",
		  kobj);
}

/* ---- a chip and a driver of this module, through their whole life ---- */

static struct {
	rtc_time_info bcd;
	int inits, exits;
} kc_mem;

static int kc_mem_init(struct rtc_desc *desc)
{
	++kc_mem.inits;
	return 0;
}

static int kc_mem_exit(struct rtc_desc *desc)
{
	++kc_mem.exits;
	return 7; /* passed back by device destroy */
}

/* What kc_mem's set_time returns after it stores the time: the bridge's checks set it to 7. */
static int mem_set_result;
module_param(mem_set_result, int, 0644);
MODULE_PARM_DESC(mem_set_result, "the result of kc_mem's set_time (default 0)");

static int kc_mem_set(struct rtc_desc *desc, const rtc_time_info *bcd)
{
	kc_mem.bcd = *bcd;
	return READ_ONCE(mem_set_result);
}

static int kc_mem_get(struct rtc_desc *desc, rtc_time_info *bcd)
{
	*bcd = kc_mem.bcd;
	return 0;
}

static int kc_mem_alarm(struct rtc_desc *desc, u32 *alarm)
{
	*alarm = 0x5a;
	return 0;
}

static int kc_mem_temp(struct rtc_desc *desc, u32 *t)
{
	return -5; /* a driver failure, passed through unchanged */
}

static const struct rtc_drv_ops kc_mem_ops = {
	.init = kc_mem_init,
	.set_time = kc_mem_set,
	.get_time = kc_mem_get,
	.get_batteryalarm = kc_mem_alarm,
	.get_temperature = kc_mem_temp,
	.exit = kc_mem_exit,
};
static struct rtc_driver kc_mem_driver = {.name = "kc_mem", .ops = &kc_mem_ops};
static struct rtc_driver kc_mem_twin = {.name = "kc_mem", .ops = &kc_mem_ops};
static struct rtc_chip_cfg kc_cfg = {
	.chip_name = "kc0", .drv_name = "kc_mem", .bus_name = "mem", .bus_type = 9};

/* Returns early, leaving what it made, when stop_after says so. */
static void kc_life_cycle(void)
{
	const rtc_time_info t = {0, 30, 45, 23, 3, 29, 2, 24}; /* Wed 2024-02-29 23:45:30 */
	rtc_time_info back = {};
	u32 w = 0;
	int r;

	kc_expect("device_create", rtc_device_create(&kc_cfg), 0);
	if (stop_after == KC_STOP_CHIP)
		return;
	kc_expect("device_create duplicate", rtc_device_create(&kc_cfg), rtc_code(RTC_OP_DEVICE_CREATE, 3));
	kc_expect("get_time before driver", drv_rtc_get_time("kc0", &back), rtc_code(RTC_OP_GET_TIME, 2));
	kc_expect("driver_register", rtc_driver_register(&kc_mem_driver), 0);
	kc_result("driver init ran once", kc_mem.inits == 1, "%d inits", kc_mem.inits);
	if (stop_after == KC_STOP_DRIVER)
		return;
	kc_expect("driver_register duplicate", rtc_driver_register(&kc_mem_twin),
		  rtc_code(RTC_OP_DRIVER_REGISTER, 2));
	kc_expect("set_time own chip", drv_rtc_set_time("kc0", &t), 0);
	kc_result("driver got BCD",
		  kc_mem.bcd.hour == 0x23 && kc_mem.bcd.day_of_month == 0x29 && kc_mem.bcd.year == 0x24,
		  "hour %#x mday %#x year %#x", (u8)kc_mem.bcd.hour, (u8)kc_mem.bcd.day_of_month,
		  (u8)kc_mem.bcd.year);
	r = drv_rtc_get_time("kc0", &back);
	kc_result("get_time own chip", r == 0 && memcmp(&back, &t, sizeof(t)) == 0, "result %d", r);
	r = drv_rtc_get_batteryalarm("kc0", &w);
	kc_result("get_batteryalarm own chip", r == 0 && w == 0x5a, "result %d, word %#x", r, w);
	kc_expect("driver failure passed through", drv_rtc_get_temperature("kc0", &w), -5);
	kc_expect("clear_halt without entry point", drv_rtc_clear_halt("kc0"),
		  rtc_code(RTC_OP_CLEAR_HALT, 3));
	kc_expect("driver_unregister", rtc_driver_unregister("kc_mem"), 0);
	kc_result("driver exit ran once", kc_mem.exits == 1, "%d exits", kc_mem.exits);
	kc_expect("driver_unregister again", rtc_driver_unregister("kc_mem"),
		  rtc_code(RTC_OP_DRIVER_UNREGISTER, 1));
	kc_expect("get_time after unregister", drv_rtc_get_time("kc0", &back), rtc_code(RTC_OP_GET_TIME, 2));
	kc_expect("driver_register again", rtc_driver_register(&kc_mem_driver), 0);
	kc_expect("device_destroy returns exit result", rtc_device_destroy("kc0"), 7);
	kc_expect("device_destroy again", rtc_device_destroy("kc0"), rtc_code(RTC_OP_DEVICE_DESTROY, 0));
	kc_expect("driver_unregister chipless", rtc_driver_unregister("kc_mem"), 0);
}

/* ---- the one-second carry ---- */

/* The rows the host's unit tests run too; the event-log line each writes
 * is judged by the end-to-end test from the kernel log. */
struct kc_carry_case {
	const char *name;
	u8 in[sizeof(rtc_time_info)]; /* BCD */
	int result;
	u8 out[sizeof(rtc_time_info)]; /* BCD, or the input again when the carry fails */
};

static void kc_carry(void)
{
#define RTC_BCD(...)                                                                                         \
	{                                                                                                    \
		__VA_ARGS__                                                                                  \
	}
#define RTC_CARRY_CASE(name, from, result, to, message) {name, from, result, to},
	static const struct kc_carry_case cases[] = {
#include "carry.def"
	};
#undef RTC_CARRY_CASE
#undef RTC_BCD
	size_t i;

	for (i = 0; i < ARRAY_SIZE(cases); ++i) {
		rtc_time_info t;
		int r;

		memcpy(&t, cases[i].in, sizeof(t));
		r = rtc_time_carry_by_second_bcd(&t);
		kc_result(cases[i].name, r == cases[i].result && memcmp(&t, cases[i].out, sizeof(t)) == 0,
			  "result %d, %02x-%02x-%02x %02x:%02x:%02x weekday %d", r, (u8)t.year, (u8)t.month,
			  (u8)t.day_of_month, (u8)t.hour, (u8)t.min, (u8)t.second, t.day_of_week);
	}
}

/* ---- by-name calls racing chip and driver removal ---- */

/*
 * Threads call every exported by-name call on a chip that another thread
 * (the loader here) creates, binds, unbinds and destroys, round after
 * round, in both orders. Any result is allowed (the chip may be missing,
 * unbound or bound at each call); what is checked is that no call ever
 * touches a chip or driver that is gone: the kernel's checkers (KASAN,
 * lockdep, the list and object checks) report that, and the test reads
 * their reports. The threads pause briefly between sweeps (the failures
 * the framework logs are a line each); 300 rounds are enough for the
 * kernel's checkers to see a call on a chip freed under it.
 */
#define KR_CALLERS 3

static struct rtc_driver kr_driver = {.name = "kr_mem", .ops = &kc_mem_ops};
static struct rtc_chip_cfg kr_cfg = {
	.chip_name = "kr0", .drv_name = "kr_mem", .bus_name = "mem", .bus_type = 9};
static atomic_t kr_calls = ATOMIC_INIT(0);

static int kr_caller(void *arg)
{
	const rtc_time_info t = {0, 0, 0, 0x12, 1, 0x01, 0x01, 0x24};
	unsigned int sweep = 0;
	rtc_time_info back;
	u32 w;

	while (!kthread_should_stop()) {
		const char *name = (sweep & 1) ? kr_cfg.chip_name : chip;

		drv_rtc_get_time(kr_cfg.chip_name, &back);
		drv_rtc_set_time(kr_cfg.chip_name, &t);
		drv_rtc_get_batteryalarm(kr_cfg.chip_name, &w);
		drv_rtc_get_temperature(kr_cfg.chip_name, &w);
		drv_rtc_clear_halt(kr_cfg.chip_name);
		drv_rtc_get_time(name, &back);
		/* The stubs log a line each: once a thread. */
		if (sweep == 0) {
			drv_rtc_read_reg(kr_cfg.chip_name, 0, &w);
			drv_rtc_write_reg(kr_cfg.chip_name, 0, 0);
		}
		atomic_add(8, &kr_calls);
		++sweep;
		usleep_range(20, 50);
	}
	return 0;
}

static void kc_race(void)
{
	struct task_struct *callers[KR_CALLERS];
	unsigned int i, round, started = 0, bad = 0;

	for (i = 0; i < KR_CALLERS; ++i) {
		callers[i] = kthread_run(kr_caller, NULL, "rtc_kr%u", i);
		if (!IS_ERR(callers[i]))
			++started;
	}
	for (round = 0; round < race_rounds; ++round) {
		/* Even rounds bind at creation, odd ones at registration. */
		if (round & 1) {
			bad += rtc_device_create(&kr_cfg) != 0;
			bad += rtc_driver_register(&kr_driver) != 0;
		} else {
			bad += rtc_driver_register(&kr_driver) != 0;
			bad += rtc_device_create(&kr_cfg) != 0;
		}
		usleep_range(1000, 2000);
		if (round % 3 == 0) {
			bad += rtc_driver_unregister(kr_driver.name) != 0;
			bad += rtc_device_destroy(kr_cfg.chip_name) < 0;
		} else {
			bad += rtc_device_destroy(kr_cfg.chip_name) < 0;
			bad += rtc_driver_unregister(kr_driver.name) != 0;
		}
	}
	for (i = 0; i < KR_CALLERS; ++i)
		if (!IS_ERR(callers[i]))
			kthread_stop(callers[i]);
	kc_result("race threads", started == KR_CALLERS, "%u of %d started", started, KR_CALLERS);
	kc_result("race creation and removal", bad == 0, "%u of %u steps failed", bad, race_rounds * 4);
	pr_info("rtc_kcaller: race done, %u rounds, %d calls by name\n", race_rounds, atomic_read(&kr_calls));
}

/* ---- single operations for the fault sweep ---- */

/*
 * Writing "create" or "register" to sweep_op runs exactly one chip
 * creation or one driver registration in the writing task, so that the
 * task's fault injection (fail-nth) reaches the framework's calls and not
 * a module load's. A success is undone at once, so the next write starts
 * from the same state; a refusal must leave nothing registered, or the
 * result is 1 (no framework code is positive). The result stays in
 * sweep_result. The driver's registration binds ks1, which "prepare"
 * creates and "finish" removes, so registration's binding path runs too.
 */
static int sweep_result;
module_param(sweep_result, int, 0444);
MODULE_PARM_DESC(sweep_result, "the result of the last sweep_op");
static struct rtc_driver ks_driver = {.name = "ks_mem", .ops = &kc_mem_ops};
static struct rtc_chip_cfg ks_new = {
	.chip_name = "ks0", .drv_name = "ks_none", .bus_name = "mem", .bus_type = 9};
static struct rtc_chip_cfg ks_bound = {
	.chip_name = "ks1", .drv_name = "ks_mem", .bus_name = "mem", .bus_type = 9};

static int kc_sweep_op(const char *val, const struct kernel_param *kp)
{
	int r;

	if (sysfs_streq(val, "create")) {
		r = rtc_device_create(&ks_new);
		if (r == 0)
			rtc_device_destroy(ks_new.chip_name);
		else if (rtc_chip_find_by_name(ks_new.chip_name) != NULL)
			r = 1;
	} else if (sysfs_streq(val, "register")) {
		r = rtc_driver_register(&ks_driver);
		if (r == 0)
			rtc_driver_unregister(ks_driver.name);
		else if (rtc_driver_find_by_name(ks_driver.name) != NULL)
			r = 1;
	} else if (sysfs_streq(val, "prepare")) {
		r = rtc_device_create(&ks_bound);
	} else if (sysfs_streq(val, "finish")) {
		r = rtc_device_destroy(ks_bound.chip_name);
	} else {
		return -EINVAL;
	}
	sweep_result = r;
	return 0;
}

static const struct kernel_param_ops kc_sweep_ops = {.set = kc_sweep_op};
module_param_cb(sweep_op, &kc_sweep_ops, NULL, 0200);
MODULE_PARM_DESC(sweep_op, "create, register (one operation, undone), prepare or finish");

static int __init kc_init(void)
{
	if (sweep) {
		pr_info("rtc_kcaller: ready for the fault sweep\n");
		return 0;
	}
	if (race_rounds > 0) {
		kc_race();
		pr_info("rtc_kcaller: done, %d cases, %d failures\n", kc_cases, kc_failures);
		return 0;
	}
	if (stop_after != KC_STOP_NONE) {
		kc_life_cycle();
		pr_info("rtc_kcaller: stopped after %s, %d cases, %d failures\n",
			stop_after == KC_STOP_CHIP ? "its chip" : "its driver", kc_cases, kc_failures);
		return 0;
	}
	kc_bound_chip();
	kc_names();
	kc_lookups();
	kc_life_cycle();
	kc_carry();
	pr_info("rtc_kcaller: done, %d cases, %d failures\n", kc_cases, kc_failures);
	return 0;
}

/*
 * Removes what this module made and still has registered, known by the
 * records it owns: a chip of the same name made by someone else, or a
 * driver of the same name from another module, is not ours to remove.
 */
/* Removes the chip of cfg if it is still there and still made from cfg. */
static void kc_forget_chip(struct rtc_chip_cfg *cfg)
{
	struct rtc_desc *desc = rtc_chip_find_by_name(cfg->chip_name);

	if (desc != NULL && desc->cfg == cfg)
		pr_info("rtc_kcaller: exit removed chip %s, result %d\n", cfg->chip_name,
			rtc_device_destroy(cfg->chip_name));
}

/* Unregisters the driver of that name if one of ours (drv, or twin) holds it. */
static void kc_forget_driver(const struct rtc_driver *drv, const struct rtc_driver *twin)
{
	struct rtc_driver *found = rtc_driver_find_by_name(drv->name);

	if (found != NULL && (found == drv || found == twin))
		pr_info("rtc_kcaller: exit unregistered driver %s, result %d\n", drv->name,
			rtc_driver_unregister(drv->name));
}

/*
 * A run that stopped part way, or a race run whose last removal failed,
 * leaves a chip whose record, or a driver whose descriptor, lives in this
 * module: neither may outlive it.
 */
static void __exit kc_exit(void)
{
	kc_forget_chip(&kc_cfg);
	kc_forget_driver(&kc_mem_driver, &kc_mem_twin);
	kc_forget_chip(&kr_cfg);
	kc_forget_driver(&kr_driver, NULL);
	kc_forget_chip(&ks_new);
	kc_forget_chip(&ks_bound);
	kc_forget_driver(&ks_driver, NULL);
}

module_init(kc_init);
module_exit(kc_exit);
MODULE_DESCRIPTION("Kernel caller of the rtc framework, for the end-to-end test");
MODULE_LICENSE("Dual BSD/GPL");
