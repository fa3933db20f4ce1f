// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The bridge's checks, run in the test machine by the end-to-end test (its
 * check_bridge) while the framework and the drivers are loaded:
 * rtc_bridge.ko's refusals at load, the standard device of each chip found
 * by its sysfs name, times set and read through the standard device and
 * through our own device file, the refused years, -ENODEV from a chip
 * without a driver, from one whose driver goes away and from one removed
 * while its standard device exists; then the programs written for the
 * standard devices, unchanged: busybox hwclock (-r, -w, -s) where the
 * machine has busybox, and the kernel's selftest rtctest, whose own lines
 * and summary are shown. Reports in KTAP (ktap.h), one level below the
 * check that runs it, with "bridge: N passed, M skipped, K failed" as a
 * diagnostic before its plan; exits 0 only when nothing failed. It unloads the bridge again, and leaves the
 * drivers as it found them.
 *
 * Usage: rtc_bridge_check [--collision] [MODULE_DIR]   (default /lib/rtc)
 * --collision also reloads the framework with a board whose chip is called
 * rtc1 and checks that the bridge reports the clash of nodes, then reloads
 * it with the board it had. Not in the end-to-end run, whose own checks
 * count the framework's stops in the kernel log and expect one; run it
 * from the shell machine (machines/vm shell, every module loaded but the bridge).
 */
#define _GNU_SOURCE
/* The dates checked reach past 2038: a 64-bit time_t on 32-bit machines too. */
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS	  64
#include <errno.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <dirent.h>
#include <signal.h>
#include <sys/klog.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <rtc/rtc_ioctl.h>
#include <rtc/rtc_time.h>

#include "guest.h"
#include "ktap.h"
#include "watchdog.h"

#define BUSYBOX	     "/bin/busybox"
#define RTCTEST	     "/bin/rtctest"
#define OUT_PATH     "/tmp/rtc_bridge_check.out"
#define RTCTEST_RUNS 3

static const char *g_moddir = "/lib/rtc";
/* ---- files and devices ---- */

/*
 * The standard device whose sysfs name names chip: "rtcN" in node, true.
 * The name is matched as a whole word ("hclk0" is not "hclk00"), at its end
 * or before a blank, as the kernels show it: the chip alone (4.4), or the
 * parent's bus and device name "platform rtc_bridge:<chip>" (later).
 */
static bool find_standard(const char *chip, char *node, size_t size)
{
	for (int n = 0; n < 64; ++n) {
		char path[96], name[128];
		snprintf(path, sizeof(path), "/sys/class/rtc/rtc%d/name", n);
		if (guest_read_file(path, name, sizeof(name)) <= 0)
			continue;
		name[strcspn(name, "\n")] = '\0';
		for (char *p = name; (p = strstr(p, chip)) != NULL; ++p) {
			char before = p == name ? ' ' : p[-1], after = p[strlen(chip)];
			if ((before == ' ' || before == ':') && (after == '\0' || after == ' ')) {
				snprintf(node, size, "/dev/rtc%d", n);
				return true;
			}
		}
	}
	return false;
}

/* An ioctl's result: 0 or -errno. */
static int io(const char *path, unsigned long cmd, void *arg)
{
	int fd = open(path, O_RDWR | O_CLOEXEC);
	int r;

	if (fd < 0)
		return -errno;
	r = ioctl(fd, cmd, arg) == -1 ? -errno : 0;
	close(fd);
	return r;
}

static int own_get(const char *chip, rtc_time_info *t)
{
	char path[64];

	snprintf(path, sizeof(path), "/dev/%s", chip);
	return io(path, RTC_IOCTL_GET_TIME, t);
}

static int own_set(const char *chip, const rtc_time_info *t)
{
	char path[64];

	snprintf(path, sizeof(path), "/dev/%s", chip);
	return io(path, RTC_IOCTL_SET_TIME, (void *)t);
}

static int own_clear_halt(const char *chip)
{
	char path[64];

	snprintf(path, sizeof(path), "/dev/%s", chip);
	return io(path, RTC_IOCTL_CLEAR_HALT, NULL);
}

static time_t own_seconds(const rtc_time_info *t)
{
	struct tm tm = {.tm_sec = t->second,
			.tm_min = t->min,
			.tm_hour = t->hour,
			.tm_mday = t->day_of_month,
			.tm_mon = t->month - 1,
			.tm_year = 100 + t->year};
	return timegm(&tm);
}

/* Our record of a moment (guest.h's), as the checks below name it. */
static rtc_time_info own_from_seconds(time_t s)
{
	return guest_info_from_seconds(s);
}

static time_t std_seconds(const struct rtc_time *r)
{
	struct tm tm = {.tm_sec = r->tm_sec,
			.tm_min = r->tm_min,
			.tm_hour = r->tm_hour,
			.tm_mday = r->tm_mday,
			.tm_mon = r->tm_mon,
			.tm_year = r->tm_year};
	return timegm(&tm);
}

static struct rtc_time std_from_seconds(time_t s)
{
	struct tm tm;
	struct rtc_time r;

	gmtime_r(&s, &tm);
	memset(&r, 0, sizeof(r));
	r.tm_sec = tm.tm_sec;
	r.tm_min = tm.tm_min;
	r.tm_hour = tm.tm_hour;
	r.tm_mday = tm.tm_mday;
	r.tm_mon = tm.tm_mon;
	r.tm_year = tm.tm_year;
	return r;
}

/* A date as seconds, UTC. */
static time_t utc(int year, int month, int day, int hour, int min, int sec)
{
	struct tm tm = {.tm_sec = sec,
			.tm_min = min,
			.tm_hour = hour,
			.tm_mday = day,
			.tm_mon = month - 1,
			.tm_year = year - 1900};
	return timegm(&tm);
}

/* Runs argv with its output (both streams) in OUT_PATH: the exit status, or -1. */
static int run(const char *path, char *const argv[])
{
	pid_t pid;
	int status;

	fflush(stdout);
	pid = fork();
	if (pid < 0)
		return -1;
	if (pid == 0) {
		int o = open(OUT_PATH, O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (o < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(o, STDERR_FILENO) < 0)
			_exit(126);
		execv(path, argv);
		_exit(127);
	}
	if (waitpid(pid, &status, 0) != pid)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* ---- the module ---- */

struct bridged {
	const char *chip;
	char node[32];
	bool found;
};

/* The board's chips, as the end-to-end test loads them. */
static struct bridged g_chips[] = {
	{.chip = "cmos0"}, {.chip = "ghost0"}, {.chip = "hclk0"}, {.chip = "tcxo0"}};
#define N_CHIPS (sizeof(g_chips) / sizeof(g_chips[0]))

static struct bridged *chip(const char *name)
{
	for (size_t i = 0; i < N_CHIPS; ++i)
		if (strcmp(g_chips[i].chip, name) == 0)
			return &g_chips[i];
	return NULL;
}

static void check_load_refusals(void)
{
	static const struct {
		const char *params, *what;
		int err;
	} cases[] = {
		{"chips=hclk0,nosuch0", "a chip the framework does not list", -ENODEV},
		{"chips=a123456789012345678901234567890123", "a chip name over 32 bytes", -EINVAL},
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
		char name[160];
		int r = guest_load_module(g_moddir, "rtc_bridge", cases[i].params);
		snprintf(name, sizeof(name), "rtc_bridge %s refused: %s", cases[i].params, cases[i].what);
		check(r == cases[i].err && !guest_module_loaded("rtc_bridge"), name,
		      "load gave %s (%d), expected %s", strerror(-r), r, strerror(-cases[i].err));
		if (r == 0)
			guest_unload_module("rtc_bridge");
	}
}

static bool load_bridge(const char *params)
{
	int r = guest_load_module(g_moddir, "rtc_bridge", params);
	char name[96];

	snprintf(name, sizeof(name), "load rtc_bridge %s",
		 params[0] != '\0' ? params : "(every listed chip)");
	return check(r == 0, name, "%s", strerror(-r));
}

static void check_found(void)
{
	for (size_t i = 0; i < N_CHIPS; ++i) {
		char name[96];
		struct stat st;
		struct bridged *c = &g_chips[i];
		c->found = find_standard(c->chip, c->node, sizeof(c->node));
		snprintf(name, sizeof(name), "%s has a standard device named after it", c->chip);
		if (check(c->found, name, "no /sys/class/rtc/rtcN/name names %s", c->chip))
			printf("bridge: %s is %s\n", c->chip, c->node);
		snprintf(name, sizeof(name), "%s's standard node is a character device", c->chip);
		if (c->found)
			check(stat(c->node, &st) == 0 && S_ISCHR(st.st_mode), name, "%s: %s", c->node,
			      strerror(errno));
	}
}

/* Set through the standard device, read back through ours, and the other way. */
static void check_times(void)
{
	const struct bridged *h = chip("hclk0"), *cm = chip("cmos0");
	time_t want = utc(2031, 5, 6, 7, 8, 9);
	struct rtc_time r = std_from_seconds(want), back;
	rtc_time_info own;
	int e;

	if (!h->found || !cm->found)
		return;
	e = own_clear_halt("hclk0");
	check(e == 0, "clear hclk0's halt through our device", "%s", strerror(-e));
	r.tm_wday = 0; /* wrong on purpose: the weekday comes from the date */
	e = io(h->node, RTC_SET_TIME, &r);
	check(e == 0, "RTC_SET_TIME on hclk0's standard device", "%s", strerror(-e));
	e = own_get("hclk0", &own);
	time_t got = own_seconds(&own);
	struct tm wtm;
	gmtime_r(&want, &wtm);
	check(e == 0 && got >= want && got <= want + 2, "the time set is hclk0's, read through our device",
	      "read %d, %04d-%02d-%02dT%02d:%02d:%02d", e, 2000 + own.year, own.month, own.day_of_month,
	      own.hour, own.min, own.second);
	check(e == 0 && own.day_of_week == (wtm.tm_wday == 0 ? 7 : wtm.tm_wday),
	      "the weekday written is the date's", "day_of_week %d, the date's %d", own.day_of_week,
	      wtm.tm_wday);

	/* Ours, with hundredths, then the standard device's reading. */
	time_t base = utc(2045, 12, 31, 23, 59, 40);
	rtc_time_info t = own_from_seconds(base);
	t.ms = 10;
	e = own_set("hclk0", &t);
	check(e == 0, "set hclk0 through our device", "%s", strerror(-e));
	memset(&back, 0xff, sizeof(back));
	e = io(h->node, RTC_RD_TIME, &back);
	time_t seen = std_seconds(&back);
	struct tm stm;
	gmtime_r(&seen, &stm);
	check(e == 0 && seen >= base && seen <= base + 2, "RTC_RD_TIME on hclk0's standard device",
	      "%s, %04d-%02d-%02dT%02d:%02d:%02d", strerror(-e), back.tm_year + 1900, back.tm_mon + 1,
	      back.tm_mday, back.tm_hour, back.tm_min, back.tm_sec);
	check(e == 0 && back.tm_wday == stm.tm_wday && back.tm_yday == stm.tm_yday,
	      "the standard reading's weekday and day of the year are the date's",
	      "wday %d yday %d, the date's %d %d", back.tm_wday, back.tm_yday, stm.tm_wday, stm.tm_yday);

	/* The CMOS clock, two ways at once. */
	e = own_get("cmos0", &own);
	int e2 = io(cm->node, RTC_RD_TIME, &back);
	long d = (long)(std_seconds(&back) - own_seconds(&own));
	check(e == 0 && e2 == 0 && d >= 0 && d <= 1, "cmos0: the standard device reads what our device reads",
	      "ours %d, standard %d, %ld s apart", e, e2, d);
}

/* The running kernel's version as major * 1000 + minor. */
static int kernel_version(void)
{
	struct utsname u;
	int major = 0, minor = 0;

	if (uname(&u) != 0 || sscanf(u.release, "%d.%d", &major, &minor) != 2)
		return 0;
	return major * 1000 + minor;
}

/*
 * Years outside 2000..2099 are refused and the chip keeps its time: by
 * the class with ERANGE where it keeps a clock's range (4.17 on), by the
 * bridge with EINVAL before.
 */
static void check_refused_years(void)
{
	const int refused = kernel_version() >= 4017 ? -ERANGE : -EINVAL;
	static const struct {
		const char *what;
		int year, month, day;
	} cases[] = {
		{"1999-12-31", 1999, 12, 31},
		{"2100-01-01", 2100, 1, 1},
		{"1970-01-01", 1970, 1, 1},
	};
	const struct bridged *h = chip("hclk0");
	time_t base = utc(2052, 6, 1, 0, 0, 0);
	rtc_time_info t = own_from_seconds(base);

	if (!h->found)
		return;
	int e = own_set("hclk0", &t);
	if (!check(e == 0, "set hclk0 to 2052 through our device", "%s", strerror(-e)))
		return;
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
		char name[96];
		struct rtc_time r =
			std_from_seconds(utc(cases[i].year, cases[i].month, cases[i].day, 1, 2, 3));
		e = io(h->node, RTC_SET_TIME, &r);
		rtc_time_info after;
		int g = own_get("hclk0", &after);
		time_t now = own_seconds(&after);
		snprintf(name, sizeof(name), "RTC_SET_TIME %s refused with %s, the chip unchanged",
			 cases[i].what, strerror(-refused));
		check(e == refused && g == 0 && now >= base && now <= base + 5, name,
		      "set gave %s (%d); the chip reads %04d-%02d-%02d", strerror(-e), e, 2000 + after.year,
		      after.month, after.day_of_month);
	}
}

static void check_enodev(const char *node, const char *what)
{
	struct rtc_time r = std_from_seconds(utc(2030, 1, 1, 0, 0, 0));
	char name[128];
	int e = io(node, RTC_RD_TIME, &r);

	snprintf(name, sizeof(name), "RTC_RD_TIME fails with ENODEV: %s", what);
	check(e == -ENODEV, name, "%s (%d)", strerror(-e), e);
	r = std_from_seconds(utc(2030, 1, 1, 0, 0, 0));
	e = io(node, RTC_SET_TIME, &r);
	snprintf(name, sizeof(name), "RTC_SET_TIME fails with ENODEV: %s", what);
	check(e == -ENODEV, name, "%s (%d)", strerror(-e), e);
}

/* A chip whose driver never loaded, and one whose driver goes and comes back. */
static void check_unbound(void)
{
	const struct bridged *g = chip("ghost0"), *t = chip("tcxo0");
	struct rtc_time r;
	int e;

	if (g->found)
		check_enodev(g->node, "ghost0, no driver");
	if (!t->found || !guest_module_loaded("tcxo_model"))
		return;
	e = guest_unload_module("tcxo_model");
	if (!check(e == 0, "unload tcxo_model under the bridge", "%s", strerror(-e)))
		return;
	check_enodev(t->node, "tcxo0, its driver unloaded");
	e = guest_load_module(g_moddir, "tcxo_model", "");
	check(e == 0, "load tcxo_model again", "%s", strerror(-e));
	rtc_time_info now = own_from_seconds(time(NULL));
	own_clear_halt("tcxo0");
	own_set("tcxo0", &now);
	e = io(t->node, RTC_RD_TIME, &r);
	check(e == 0, "tcxo0's standard device reads again once its driver is back", "%s", strerror(-e));
}

/*
 * Update interrupts: the bridge has none to give. RTC_UIE_ON is refused
 * every time (on 4.4 a class that thinks it can emulate them accepts it
 * and then stalls the next tick when a second boundary falls between its
 * reads, so a single try proves little: 200 in a row), and the features
 * word of the kernels that have one shows no update-interrupt bit.
 */
static void check_no_update_interrupts(void)
{
	enum { TRIES = 200 };

	for (size_t i = 0; i < N_CHIPS; ++i) {
		const struct bridged *c = &g_chips[i];
		char name[128];
		int fd, accepted = 0, other = 0, last = 0;

		if (!c->found)
			continue;
		fd = open(c->node, O_RDONLY | O_CLOEXEC);
		if (!check(fd >= 0, "open a standard device for RTC_UIE_ON", "%s: %s", c->node,
			   strerror(errno)))
			continue;
		for (int t = 0; t < TRIES; ++t) {
			if (ioctl(fd, RTC_UIE_ON, 0) == 0) {
				++accepted;
				ioctl(fd, RTC_UIE_OFF, 0);
			} else if (errno != EINVAL) {
				++other;
				last = errno;
			}
		}
		snprintf(name, sizeof(name), "%s: RTC_UIE_ON refused with EINVAL %d times in a row", c->chip,
			 TRIES);
		check(accepted == 0 && other == 0, name, "accepted %d times, other errors %d (last %s)",
		      accepted, other, strerror(last));
		struct rtc_param param = {.param = RTC_PARAM_FEATURES};
		snprintf(name, sizeof(name), "%s: the features word has no update-interrupt bit", c->chip);
		if (ioctl(fd, RTC_PARAM_GET, &param) == 0)
			check(!(param.uvalue & (1ULL << RTC_FEATURE_UPDATE_INTERRUPT)), name,
			      "features %#llx", (unsigned long long)param.uvalue);
		else if (kernel_version() >= 5015)
			check(false, name, "RTC_PARAM_GET: %s", strerror(errno));
		close(fd);
	}
}

/*
 * A time the framework could not read whole after its retries (its -1)
 * reaches a program as EIO, not as EPERM: hclk0's model garbles three
 * reads in a row.
 */
static void check_unreadable(void)
{
	const struct bridged *h = chip("hclk0");
	struct rtc_time r;

	if (!h->found)
		return;
	int w = guest_write_param("hclk_model", "garble_reads", "hclk0 3");
	int e = io(h->node, RTC_RD_TIME, &r);
	check(w == 0 && e == -EIO, "RTC_RD_TIME of a time not read whole after the retries fails with EIO",
	      "garble_reads %s; read gave %s (%d)", strerror(-w), strerror(-e), e);
	e = io(h->node, RTC_RD_TIME, &r);
	check(e == 0, "hclk0's standard device reads again after the garbled reads", "%s", strerror(-e));
}

/* How often text is in the kernel log's buffer now. */
static int log_count(const char *text)
{
	static char buf[4 << 20];
	int n = klogctl(3 /* SYSLOG_ACTION_READ_ALL */, buf, (int)sizeof(buf) - 1), count = 0;

	if (n < 0)
		return -1;
	buf[n] = '\0';
	for (const char *p = buf; (p = strstr(p, text)) != NULL; p += strlen(text))
		++count;
	return count;
}

/* ---- unloading while the standard devices are in use ---- */

#define UNLOAD_ROUNDS 300
/*
 * The debug kernels release each unloaded module's objects late (delayed
 * kobject release), seconds an unload: there the rounds stop when this
 * budget (seconds) is spent, after at least UNLOAD_ROUNDS_MIN. The
 * deadlock shows at the first or second unload, so twenty rounds under
 * the checkers find it as surely as forty; the budget is what a run on
 * two processors can spend on them.
 */
#define UNLOAD_BUDGET	  120
#define UNLOAD_ROUNDS_MIN 20
#define READERS		  4
/* Every unload, load, read and call must end within this (seconds). */
#define STALL_SECONDS 30

/* What each process of the unload test shares with the watchdog: its operation and its counts. */
struct unload_slot {
	struct watch_slot *watch; /* its entry in unload_shared's watch */
	long done, failed, unexpected;
	char first[160]; /* the first unexpected result, in words */
};
struct unload_shared {
	struct watch_slot watch[1 + READERS]; /* the loader's, then each reader's */
	struct unload_slot loader, readers[READERS];
	volatile int stop;
	volatile long rounds;
};

/*
 * An error a reader may meet while the bridge's devices come and go: the
 * file or device gone (ENOENT, ENODEV, ENXIO), the chip's own failure or
 * refusal (EIO, EINVAL), the standard device held by another reader
 * (EBUSY), a call cut short by the unload (EINTR, EAGAIN), and a file
 * that cannot be read (EACCES, EPERM: write-only attributes).
 */
static bool allowed_errno(int e)
{
	switch (e) {
	case ENOENT:
	case ENODEV:
	case ENXIO:
	case EIO:
	case EINVAL:
	case EBUSY:
	case EINTR:
	case EAGAIN:
	case EACCES:
	case EPERM:
		return true;
	default:
		return false;
	}
}

static void slot_result(struct unload_slot *s, const char *what, int e)
{
	++s->done;
	if (e == 0)
		return;
	++s->failed;
	if (allowed_errno(e))
		return;
	if (s->unexpected++ == 0)
		snprintf((char *)s->first, sizeof(s->first), "%s: %s (%d)", what, strerror(e), e);
}

/*
 * Each reader rests this long (microseconds) after each file or call that
 * does not read the clock. In the mips 4.4 machines the readers'
 * open-read-close churn kept both processors busy, the kernel put off
 * freeing the files and their dentries (RCU) until the test ended, and
 * the slab grew to the whole 256 MiB: out of memory. Resting after the
 * quick files lets the kernel catch up. The clock's own attributes (time,
 * date, since_epoch: a read sleeps in the chip's driver) are read back to
 * back, and the first two readers read nothing else (with a time read on
 * each /dev/rtcN), so that a reader is in time_show whenever the unload
 * comes, which is where the deadlock needs it; resting after every file
 * let 300 unloads pass the deadlock by.
 */
#define READER_REST_US 10000

/* Whether a class attribute reads the clock. */
static bool reads_clock(const char *name)
{
	return strcmp(name, "time") == 0 || strcmp(name, "date") == 0 || strcmp(name, "since_epoch") == 0;
}

/* One file read whole, as a reader of sysfs or proc does: 0 or the errno. */
static int read_whole(struct unload_slot *s, const char *path)
{
	char buf[4096];
	int fd, e = 0;

	watch_enter(s->watch, path);
	fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		e = errno;
	else {
		if (read(fd, buf, sizeof(buf)) < 0)
			e = errno;
		close(fd);
	}
	watch_leave(s->watch);
	if (!reads_clock(strrchr(path, '/') + 1))
		usleep(READER_REST_US);
	return e;
}

/* The standard devices whose sysfs name names a chip of ours (rtcN numbers change on each load). */
static bool bridged_rtc(int n)
{
	char path[96], name[128];

	snprintf(path, sizeof(path), "/sys/class/rtc/rtc%d/name", n);
	if (guest_read_file(path, name, sizeof(name)) <= 0)
		return false;
	for (size_t i = 0; i < N_CHIPS; ++i)
		if (strstr(name, g_chips[i].chip) != NULL)
			return true;
	return false;
}

/*
 * A reader: every file of every bridged device's class directory (time,
 * date, since_epoch and the rest, whatever the kernel gives), the class's
 * proc file, and a time read through each bridged /dev/rtcN, round after
 * round until told to stop.
 */
static void unload_reader(struct unload_shared *sh, struct unload_slot *s, int index)
{
	while (!sh->stop) {
		for (int n = 0; n < 16 && !sh->stop; ++n) {
			char dir[64], path[384], node[32];
			DIR *d;
			struct dirent *ent;

			if (!bridged_rtc(n))
				continue;
			snprintf(dir, sizeof(dir), "/sys/class/rtc/rtc%d", n);
			d = opendir(dir);
			if (d == NULL)
				continue;
			while ((ent = readdir(d)) != NULL && !sh->stop) {
				struct stat st;
				snprintf(path, sizeof(path), "%s/%s", dir, ent->d_name);
				/* The first two readers stay on the clock's attributes: see READER_REST_US.
				 */
				if ((index < 2 && !reads_clock(ent->d_name)) || ent->d_name[0] == '.' ||
				    lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & 0444))
					continue;
				slot_result(s, path, read_whole(s, path));
			}
			closedir(d);
			/* Half the readers hold the device open across two calls. */
			snprintf(node, sizeof(node), "/dev/rtc%d", n);
			watch_enter(s->watch, node);
			int fd = open(node, O_RDONLY | O_CLOEXEC), e = 0;
			struct rtc_time tm;
			if (fd < 0)
				e = errno;
			else {
				if (ioctl(fd, RTC_RD_TIME, &tm) != 0)
					e = errno;
				else if ((index & 1) && ioctl(fd, RTC_RD_TIME, &tm) != 0)
					e = errno;
				close(fd);
			}
			watch_leave(s->watch);
			slot_result(s, node, e);
			if (index >= 2)
				usleep(READER_REST_US);
		}
		int e = read_whole(s, "/proc/driver/rtc");
		slot_result(s, "/proc/driver/rtc", e == ENOENT ? 0 : e);
	}
}

/* The unloads and loads: each must end (unload: the module gone) within the bound. */
static void unload_loader(struct unload_shared *sh)
{
	struct unload_slot *s = &sh->loader;
	int start = watch_now();

	for (long i = 0; i < UNLOAD_ROUNDS && !sh->stop; ++i) {
		if (i >= UNLOAD_ROUNDS_MIN && watch_now() - start > UNLOAD_BUDGET)
			break;
		int e;

		watch_enter(s->watch, "unload rtc_bridge");
		/* Refused while a reader holds a /dev/rtcN open: again until it is free. */
		while ((e = guest_unload_module("rtc_bridge")) == -EWOULDBLOCK || e == -EBUSY || e == -EAGAIN)
			usleep(1000);
		watch_leave(s->watch);
		slot_result(s, "unload rtc_bridge", -e);
		watch_enter(s->watch, "load rtc_bridge");
		e = guest_load_module(g_moddir, "rtc_bridge", "");
		watch_leave(s->watch);
		slot_result(s, "load rtc_bridge", -e);
		if (e != 0)
			break;
		sh->rounds = i + 1;
	}
}

/*
 * The kernel's slab memory now, and the caches holding most of it: shown
 * before and after the unload test, which once ran the mips 4.4 machines
 * out of memory (see READER_REST_US); nothing is judged from them.
 */
static void show_slab(const char *when)
{
	static char text[1 << 18];
	char best_name[3][64] = {"", "", ""};
	long best_kb[3] = {0, 0, 0};

	if (guest_read_file("/proc/meminfo", text, sizeof(text)) > 0) {
		const char *r = strstr(text, "SReclaimable:"), *u = strstr(text, "SUnreclaim:");
		long rk = r != NULL ? atol(r + 13) : -1, uk = u != NULL ? atol(u + 11) : -1;
		printf("bridge: slab %s: %ld kB reclaimable, %ld kB unreclaimable\n", when, rk, uk);
	}
	if (guest_read_file("/proc/slabinfo", text, sizeof(text)) <= 0)
		return;
	for (char *line = text; *line != '\0';
	     line += strcspn(line, "\n") + (line[strcspn(line, "\n")] != '\0')) {
		char name[64];
		long active, total, size, per_slab, pages;
		if (sscanf(line, "%63s %ld %ld %ld %ld %ld", name, &active, &total, &size, &per_slab,
			   &pages) != 6)
			continue;
		long kb = total * size / 1024;
		for (int i = 0; i < 3; ++i)
			if (kb > best_kb[i]) {
				for (int j = 2; j > i; --j) {
					best_kb[j] = best_kb[j - 1];
					memcpy(best_name[j], best_name[j - 1], sizeof(best_name[j]));
				}
				best_kb[i] = kb;
				snprintf(best_name[i], sizeof(best_name[i]), "%s", name);
				break;
			}
	}
	printf("bridge: largest caches %s: %s %ld kB, %s %ld kB, %s %ld kB\n", when, best_name[0], best_kb[0],
	       best_name[1], best_kb[1], best_name[2], best_kb[2]);
}

/*
 * Readers of every class attribute of every bridged chip, of
 * /proc/driver/rtc and of the /dev/rtcN nodes while the bridge unloads and
 * loads again UNLOAD_ROUNDS times (or as many as UNLOAD_BUDGET allows). The class unregisters a device under
 * a lock that its attributes' readers wait for: without the bridge's drain the unload never ends. The
 * watchdog (this process) fails the check when any operation lasts over STALL_SECONDS, shows the blocked
 * tasks' stacks and then kills the readers, which lets a deadlocked unload finish.
 */
static void check_unload_under_readers(void)
{
	struct unload_shared *sh =
		mmap(NULL, sizeof(*sh), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	pid_t readers[READERS], loader;
	const char *circular = "possible circular locking";
	int lockdep_before = log_count(circular);
	struct watch_slot *stalled = NULL;
	char stalled_what[160] = "";

	if (!check(sh != MAP_FAILED, "shared memory for the unload test", "%s", strerror(errno)))
		return;
	memset((void *)sh, 0, sizeof(*sh));
	sh->loader.watch = &sh->watch[0];
	for (int i = 0; i < READERS; ++i)
		sh->readers[i].watch = &sh->watch[1 + i];
	fflush(stdout);
	for (int i = 0; i < READERS; ++i) {
		readers[i] = fork();
		if (readers[i] == 0) {
			unload_reader(sh, &sh->readers[i], i);
			_exit(0);
		}
	}
	loader = fork();
	if (loader == 0) {
		unload_loader(sh);
		_exit(0);
	}
	show_slab("before the unloads");
	printf("bridge: unloading and loading rtc_bridge %d times under %d readers\n", UNLOAD_ROUNDS,
	       READERS);
	for (;;) {
		int status;
		if (loader > 0 && waitpid(loader, &status, WNOHANG) == loader)
			break;
		stalled = watch_stalled(sh->watch, 1 + READERS, STALL_SECONDS);
		if (stalled != NULL)
			break;
		usleep(200 * 1000);
	}
	if (stalled != NULL) {
		snprintf(stalled_what, sizeof(stalled_what), "%s", stalled->what);
		printf("bridge: %s has not ended in %d s; the blocked tasks:\n", stalled_what, STALL_SECONDS);
		watch_dump_blocked("bridge");
	}
	sh->stop = 1;
	if (stalled != NULL)
		for (int i = 0; i < READERS; ++i)
			kill(readers[i], SIGKILL);
	for (int i = 0; i < READERS; ++i)
		waitpid(readers[i], NULL, 0);
	if (stalled != NULL) {
		/* With the readers gone a deadlocked unload ends: wait for it, bounded. */
		for (int t = 0; t < STALL_SECONDS * 5 && waitpid(loader, NULL, WNOHANG) != loader; ++t)
			usleep(200 * 1000);
	}
	long reads = 0, failed = 0, unexpected = 0;
	const char *first = "";
	for (int i = 0; i < READERS; ++i) {
		reads += sh->readers[i].done;
		failed += sh->readers[i].failed;
		unexpected += sh->readers[i].unexpected;
		if (sh->readers[i].unexpected > 0 && first[0] == '\0')
			first = (const char *)sh->readers[i].first;
	}
	printf("bridge: %ld rounds, %ld reads and calls, %ld of them errors\n", sh->rounds, reads, failed);
	show_slab("after the unloads");
	check(stalled == NULL && sh->rounds >= UNLOAD_ROUNDS_MIN,
	      "rtc_bridge unloads and loads under readers (300 times, or at least 20 in 120 s), each within "
	      "30 s",
	      "%s%s after %ld rounds", stalled != NULL ? "stalled in " : "stopped", stalled_what, sh->rounds);
	check(sh->loader.unexpected == 0, "every unload and load of rtc_bridge under readers succeeds", "%s",
	      (const char *)sh->loader.first);
	check(unexpected == 0 && reads > 0, "every read under the unloads gives a value or an allowed error",
	      "%ld unexpected, first %s", unexpected, first);
	check(log_count(circular) == lockdep_before, "no lockdep report of a circular dependency meanwhile",
	      "the kernel log has one more");
	munmap((void *)sh, sizeof(*sh));
	if (!guest_module_loaded("rtc_bridge"))
		load_bridge("");
}

/* ---- the programs for standard devices ---- */

static int hwclock(const char *node, const char *op)
{
	char *const argv[] = {"hwclock", (char *)op, "-u", "-f", (char *)node, NULL};

	return run(BUSYBOX, argv);
}

static void check_hwclock(void)
{
	const struct bridged *h = chip("hclk0");
	char out[512];
	struct stat st;

	if (!h->found)
		return;
	if (stat(BUSYBOX, &st) != 0) {
#if defined(__x86_64__)
		check(false, "busybox hwclock", "no %s on the machine", BUSYBOX);
#else
		ktap_skip("busybox hwclock", "this machine has no busybox (the x86_64 machines have)");
#endif
		return;
	}
	/* -r: the chip's time as hwclock shows it. */
	rtc_time_info t = own_from_seconds(utc(2037, 8, 9, 10, 11, 12));
	own_set("hclk0", &t);
	int s = hwclock(h->node, "-r");
	guest_read_file(OUT_PATH, out, sizeof(out));
	out[strcspn(out, "\n")] = '\0';
	check(s == 0 && strstr(out, "Aug") != NULL && strstr(out, " 2037") != NULL &&
		      strstr(out, "10:11:1") != NULL,
	      "hwclock -r -u -f hclk0's standard device shows the chip's time", "exit %d, \"%s\"", s, out);
	printf("bridge: hwclock -r: %s\n", out);

	/* -w: the system time to the chip, read back through our own device. */
	s = hwclock(h->node, "-w");
	time_t sys = time(NULL);
	rtc_time_info own;
	int e = own_get("hclk0", &own);
	long d = (long)(own_seconds(&own) - sys);
	check(s == 0 && e == 0 && d >= -2 && d <= 2,
	      "hwclock -w -u: hclk0 reads the system time through our device",
	      "exit %d, read %d, %ld s from the system clock", s, e, d);

	/* -s: the chip's time to the system clock, which is put back after. */
	struct timespec real, mono0, mono1;
	clock_gettime(CLOCK_REALTIME, &real);
	clock_gettime(CLOCK_MONOTONIC, &mono0);
	time_t chip_time = utc(2033, 3, 4, 5, 6, 7);
	t = own_from_seconds(chip_time);
	own_set("hclk0", &t);
	s = hwclock(h->node, "-s");
	d = (long)(time(NULL) - chip_time);
	clock_gettime(CLOCK_MONOTONIC, &mono1);
	real.tv_sec += mono1.tv_sec - mono0.tv_sec;
	real.tv_nsec += mono1.tv_nsec - mono0.tv_nsec;
	if (real.tv_nsec < 0) {
		real.tv_nsec += 1000000000L;
		--real.tv_sec;
	} else if (real.tv_nsec >= 1000000000L) {
		real.tv_nsec -= 1000000000L;
		++real.tv_sec;
	}
	int back = clock_settime(CLOCK_REALTIME, &real);
	check(s == 0 && d >= 0 && d <= 2, "hwclock -s -u: the system clock takes hclk0's time",
	      "exit %d, the system clock %ld s from the chip's", s, d);
	check(back == 0, "the system clock put back after hwclock -s", "%s", strerror(errno));
}

/* Until the standard device opens again (one opener at a time), at most 10 s. */
static void node_released(const char *node)
{
	for (int i = 0; i < 100; ++i) {
		int fd = open(node, O_RDONLY);
		if (fd >= 0) {
			close(fd);
			printf("bridge: %s free again after %d ms\n", node, i * 100);
			return;
		}
		if (errno != EBUSY)
			return;
		/* Still held after a second: was the killed loop stuck in the kernel? */
		if (i == 10)
			watch_dump_blocked("bridge");
		usleep(100000);
	}
}

/* rtctest's verdict on one test: the "ok"/"not ok" line, and whether it said it skipped. */
static void check_rtctest(void)
{
	const struct bridged *h = chip("hclk0");
	static char out[32768];
	struct stat st;

	if (!h->found)
		return;
	if (!check(stat(RTCTEST, &st) == 0, "rtctest is on the machine", "no %s", RTCTEST))
		return;
	int s = -1;
	for (int round = 1; round <= RTCTEST_RUNS; ++round) {
		/* A ticking clock near the system time: the read loop wants steady seconds. */
		rtc_time_info t = own_from_seconds(time(NULL));
		own_set("hclk0", &t);
		char *const argv[] = {"rtctest", (char *)h->node, NULL};
		printf("bridge: running rtctest %s (about 30 s)\n", h->node);
		s = run(RTCTEST, argv);
		guest_read_file(OUT_PATH, out, sizeof(out));
		for (char *line = out, *end; *line != '\0'; line = end + (*end != '\0')) {
			end = line + strcspn(line, "\n");
			printf("rtctest: %.*s\n", (int)(end - line), line);
		}
		if (strstr(out, "FAIL  rtc.date_read_loop") == NULL || round == RTCTEST_RUNS)
			break;
		/*
		 * The read loop needs 31 of the chip's seconds in 32, and no
		 * gap of two between its 11 ms sleeps: a processor of the
		 * emulated board that misses a timer event sleeps 25 s and
		 * fails it either way (by the harness's timeout, or by a jump
		 * in the seconds). A read that is truly slow, stuck or wrong
		 * fails every round. After a timeout the harness leaves the
		 * killed loop unreaped, so the tests after it found the device
		 * still open: wait for the loop to let go.
		 */
		printf("bridge: rtctest's read loop failed (round %d of %d): again\n", round, RTCTEST_RUNS);
		node_released(h->node);
	}
	static char totals_line[128];
	const char *totals = NULL;
	int tests = 0;
	const char *at = strstr(out, "# Totals:");
	if (at != NULL && (at == out || at[-1] == '\n')) {
		snprintf(totals_line, sizeof(totals_line), "%.*s", (int)strcspn(at, "\n"), at);
		totals = totals_line;
	}
	/* Each test's result line, and its own skip notes ("<test>:skip ..."). */
	for (char *p = out; (p = strstr(p, "ok ")) != NULL; ++p) {
		bool failed = p >= out + 4 && strncmp(p - 4, "not ", 4) == 0;
		char *name = strstr(p, " rtc.");
		char *eol = strchr(p, '\n');
		if (name == NULL || (eol != NULL && name > eol) || (p != out && p[-1] != '\n' && !failed))
			continue;
		char test[64], note[96], what[128];
		snprintf(test, sizeof(test), "%.*s", (int)strcspn(name + 5, " \n"), name + 5);
		snprintf(note, sizeof(note), ":%s:skip", test);
		char *why = strstr(out, note);
		snprintf(what, sizeof(what), "rtctest %s", test);
		++tests;
		if (failed)
			check(false, what, "not ok");
		else if (why != NULL) {
			char reason[128];
			why += strlen(note) + 1;
			snprintf(reason, sizeof(reason),
				 "%.*s (the bridge serves no alarm or update interrupt)",
				 (int)strcspn(why, "\n"), why);
			ktap_skip(what, reason);
		} else
			check(true, what, "%s", "ok");
	}
	check(s == 0 && totals != NULL && strstr(totals, " fail:0 ") != NULL &&
		      strstr(totals, " error:0") != NULL && tests >= 2,
	      "rtctest on hclk0's standard device", "exit status %d, %d tests, %s", s, tests,
	      totals != NULL ? totals : "no totals line");
	/* The read tests must have run for real: only the interrupt tests may skip. */
	check(strstr(out, ":date_read:skip") == NULL && strstr(out, ":date_read_loop:skip") == NULL &&
		      strstr(out, " rtc.date_read_loop") != NULL,
	      "rtctest's date_read and date_read_loop ran", "skipped or absent");
	if (totals != NULL)
		printf("bridge: rtctest summary: %s\n", totals);
}

/*
 * A chip removed while its standard device exists: the kernel caller's own
 * chip kc0, bound to its memory driver and left registered (stop_after=2),
 * goes when the caller unloads.
 */
static void check_removed(void)
{
	int e = guest_load_module(g_moddir, "rtc_kcaller", "stop_after=2");
	char node[32];
	struct rtc_time r;

	if (!check(e == 0, "load rtc_kcaller stop_after=2 (its chip kc0 stays)", "%s", strerror(-e)))
		return;
	if (load_bridge("chips=kc0")) {
		bool found = find_standard("kc0", node, sizeof(node));
		if (check(found, "kc0 has a standard device named after it", "not found")) {
			r = std_from_seconds(utc(2040, 2, 29, 12, 0, 0));
			e = io(node, RTC_SET_TIME, &r);
			int e2 = io(node, RTC_RD_TIME, &r);
			check(e == 0 && e2 == 0 && r.tm_year == 140 && r.tm_mon == 1 && r.tm_mday == 29,
			      "kc0's standard device sets and reads", "set %d, read %d, year %d", e, e2,
			      r.tm_year);
			/* A driver's positive set result is a failure, not a success. */
			int w = guest_write_param("rtc_kcaller", "mem_set_result", "7");
			e = io(node, RTC_SET_TIME, &r);
			guest_write_param("rtc_kcaller", "mem_set_result", "0");
			check(w == 0 && e == -EIO,
			      "RTC_SET_TIME fails with EIO when the driver's set returns 7",
			      "mem_set_result %s; set gave %s (%d)", strerror(-w), strerror(-e), e);
		}
		e = guest_unload_module("rtc_kcaller");
		check(e == 0, "unload rtc_kcaller: kc0 removed under the bridge", "%s", strerror(-e));
		if (found)
			check_enodev(node, "kc0, removed");
		e = guest_unload_module("rtc_bridge");
		check(e == 0 && !find_standard("kc0", node, sizeof(node)),
		      "unload rtc_bridge: its devices go", "%s", strerror(-e));
	}
	if (guest_module_loaded("rtc_kcaller"))
		guest_unload_module("rtc_kcaller");
}

/* Loads or unloads each module in turn; false at the first that fails, after its check line. */
static bool modules(bool load, const char *const *names, size_t n, const char *why)
{
	for (size_t i = 0; i < n; ++i) {
		int e = load ? guest_load_module(g_moddir, names[i], "") : guest_unload_module(names[i]);
		char name[128];
		snprintf(name, sizeof(name), "%s %s %s", load ? "load" : "unload", names[i], why);
		if (!check(e == 0, name, "%s", strerror(-e)))
			return false;
	}
	return true;
}

/*
 * A board whose chip is called rtc1: the framework's /dev/rtc1 and the
 * standard device rtc1 (the bridge's own device of that chip, the kernel's
 * CMOS driver being rtc0) want the same node. The bridge's load must say
 * so. The framework is then reloaded with the board it had, drivers too.
 */
static void check_collision(void)
{
	static const char *const drivers[] = {"tcxo_model", "hclk_model", "cmos_clock", "rtc", "boardcfg"};
	static const char *const back[] = {"rtc", "cmos_clock", "hclk_model", "tcxo_model"};
	static const char *const rtc1_up[] = {"rtc", "hclk_model"};
	static const char *const rtc1_down[] = {"rtc_bridge", "hclk_model", "rtc", "boardcfg"};
	const char *said = "rtc_bridge: chip rtc1 collides with the standard RTC device rtc1";
	char table[512], params[600], node[32];
	struct stat st;

	if (guest_read_file("/sys/module/boardcfg/parameters/table", table, sizeof(table)) <= 0) {
		check(false, "the board table from boardcfg's parameter", "unreadable");
		return;
	}
	table[strcspn(table, "\n")] = '\0';
	if (!modules(false, drivers, sizeof(drivers) / sizeof(drivers[0]), "for a board with a chip rtc1"))
		return;
	int e = guest_load_module(g_moddir, "boardcfg", "table=rtc1:hclk:i2c-0:0");
	if (check(e == 0, "load boardcfg table=rtc1:hclk:i2c-0:0", "%s", strerror(-e)) &&
	    modules(true, rtc1_up, 2, "with the chip rtc1")) {
		int before = log_count(said);
		if (load_bridge("")) {
			bool found = find_standard("rtc1", node, sizeof(node));
			check(found && strcmp(node, "/dev/rtc1") == 0, "chip rtc1's standard device is rtc1",
			      "%s", found ? node : "not found");
			check(log_count(said) == before + 1, "the bridge's load says chip rtc1 collides",
			      "no \"%s\" in the kernel log", said);
			/* The framework's node came first and keeps the name. */
			char dev[32] = "";
			guest_read_file("/sys/class/rtc/rtc1/dev", dev, sizeof(dev));
			unsigned int major = 0, minor = 0;
			check(stat("/dev/rtc1", &st) == 0 && sscanf(dev, "%u:%u", &major, &minor) == 2 &&
				      (major != major(st.st_rdev) || minor != minor(st.st_rdev)),
			      "/dev/rtc1 stays the framework's node, not the standard device's",
			      "/dev/rtc1 is %u:%u, the standard rtc1 %s", major(st.st_rdev),
			      minor(st.st_rdev), dev);
		}
		modules(false, rtc1_down, sizeof(rtc1_down) / sizeof(rtc1_down[0]), "after the chip rtc1");
	}
	snprintf(params, sizeof(params), "table=%s", table);
	e = guest_load_module(g_moddir, "boardcfg", params);
	if (check(e == 0, "load boardcfg with the board table again", "%s", strerror(-e)))
		modules(true, back, sizeof(back) / sizeof(back[0]), "again");
}

/* One part of the checks, and what it took: where the bridge's minutes go. */
static void timed(const char *what, void (*part)(void))
{
	const double start = guest_seconds();

	part();
	ktap_note("bridge: %s took %.1f s", what, guest_seconds() - start);
}

int main(int argc, char **argv)
{
	bool collision = argc > 1 && strcmp(argv[1], "--collision") == 0;
	if (collision) {
		--argc;
		++argv;
	}
	if (argc > 1)
		g_moddir = argv[1];
	setvbuf(stdout, NULL, _IOLBF, 0);
	if (!guest_module_loaded("rtc") || guest_module_loaded("rtc_bridge")) {
		printf("bridge: needs rtc loaded and rtc_bridge not loaded\n");
		return 2;
	}
	ktap_begin(0);
	check_load_refusals();
	if (load_bridge("")) {
		check_found();
		timed("times", check_times);
		check_refused_years();
		check_no_update_interrupts();
		check_unreadable();
		timed("unbound", check_unbound);
		timed("hwclock", check_hwclock);
		timed("rtctest", check_rtctest);
		timed("unloads under readers", check_unload_under_readers);
		int e = guest_unload_module("rtc_bridge");
		check(e == 0, "unload rtc_bridge", "%s", strerror(-e));
	}
	timed("removed chip", check_removed);
	if (guest_module_loaded("rtc_bridge"))
		guest_unload_module("rtc_bridge");
	if (collision)
		check_collision();
	ktap_note("bridge: %d passed, %d skipped, %d failed", g_passed, g_skipped, g_failed);
	ktap_end();
	return g_failed == 0 && g_passed > 0 ? 0 : 1;
}
