// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The end-to-end test, run as the first user program of a kernel booted
 * under the machine emulator. It loads the modules itself (so the order and
 * the refusals are checked too), drives the device files with every
 * command, compares our CMOS chip with the kernel's own /dev/rtc0, reads
 * the listings, checks what an unprivileged user may do, collects the
 * kernel caller's results from the kernel log, unloads in reverse order
 * and scans the log for warnings. Prints one line per check and ends with
 * "N passed, M failed"; exits 0 only when nothing failed.
 *
 * Checks that need other programs live beside it: every executable in
 * /e2e.d is run after the built-in checks while the modules are loaded and
 * counts as one check (exit status 0 passes).
 *
 * Usage: rtc_e2e [--exit-port] MODULE_DIR [BANNER]
 * With --exit-port a failed run also ends the machine at once through the
 * emulator's debug-exit port (0xf4, PC only), which makes the emulator exit
 * non-zero.
 *
 * Started by the kernel as /init (process 1, on a machine without a shell)
 * it is the whole user space: it mounts proc, sysfs and devtmpfs, takes
 * rtcvm_mode ("test" or "demo") and rtc_banner from the environment the
 * kernel builds from its command line, runs the checks or the
 * demonstration with the modules in /lib/rtc, and powers the machine off.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/rtc.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/utsname.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define HAVE_EXIT_PORT 1
#endif

#include <rtc/rtc_ioctl.h>
#include <rtc/rtc_time.h>

/* The board table the test loads: one bound chip and one whose driver never loads. */
#define BOARD_TABLE "cmos0:cmos_clock:isa:0;ghost0:no_such_driver:i2c-1:3"
#define NOBODY 65534

static const char *g_moddir;
static const char *g_banner;
static int g_passed, g_failed;

static bool check(bool ok, const char *name, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

static bool check(bool ok, const char *name, const char *fmt, ...)
{
	if (ok) {
		++g_passed;
		printf("ok   %s\n", name);
	} else {
		char why[512];
		va_list ap;

		va_start(ap, fmt);
		vsnprintf(why, sizeof(why), fmt, ap);
		va_end(ap);
		++g_failed;
		printf("FAIL %s: %s\n", name, why);
	}
	fflush(stdout);
	return ok;
}

/* ---- modules ---- */

static int load_module(const char *name, const char *params)
{
	char path[256];
	int fd, r;

	snprintf(path, sizeof(path), "%s/%s.ko", g_moddir, name);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	r = syscall(SYS_finit_module, fd, params, 0) == 0 ? 0 : -errno;
	close(fd);
	return r;
}

static int unload_module(const char *name)
{
	return syscall(SYS_delete_module, name, O_NONBLOCK) == 0 ? 0 : -errno;
}

static bool module_loaded(const char *name)
{
	char path[128];
	struct stat st;

	snprintf(path, sizeof(path), "/sys/module/%s/initstate", name);
	return stat(path, &st) == 0;
}

/* ---- files ---- */

/* The whole file into buf (NUL-terminated); bytes read or -errno. */
static long read_file(const char *path, char *buf, size_t size)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	size_t len = 0;
	ssize_t n;

	if (fd < 0)
		return -errno;
	while (len + 1 < size && (n = read(fd, buf + len, size - 1 - len)) > 0)
		len += (size_t)n;
	close(fd);
	buf[len] = '\0';
	return (long)len;
}

/* ---- the kernel log ---- */

static char g_log[1 << 20];
static size_t g_log_len;

/* Appends every record not read before to g_log, one message per line. */
static void log_refresh(void)
{
	static int fd = -1;
	char rec[8192];
	ssize_t n;

	if (fd < 0)
		fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return;
	for (;;) {
		n = read(fd, rec, sizeof(rec) - 1);
		if (n < 0 && errno == EPIPE)
			continue; /* records were overwritten: go on with the next */
		if (n <= 0)
			break;
		rec[n] = '\0';
		/* "prio,seq,time,flags;message\n" followed by continuation lines. */
		char *msg = strchr(rec, ';');
		if (msg == NULL)
			continue;
		++msg;
		char *end = strchr(msg, '\n');
		size_t len = end != NULL ? (size_t)(end - msg) : strlen(msg);
		if (g_log_len + len + 2 < sizeof(g_log)) {
			memcpy(g_log + g_log_len, msg, len);
			g_log_len += len;
			g_log[g_log_len++] = '\n';
			g_log[g_log_len] = '\0';
		}
	}
}

/* Number of log lines containing text. */
static int log_count(const char *text)
{
	int n = 0;
	const char *p = g_log;

	log_refresh();
	while ((p = strstr(p, text)) != NULL) {
		++n;
		p += strlen(text);
	}
	return n;
}

/* ---- time ---- */

static time_t info_seconds(const rtc_time_info *t)
{
	struct tm tm = {
		.tm_sec = t->second, .tm_min = t->min, .tm_hour = t->hour,
		.tm_mday = t->day_of_month, .tm_mon = t->month - 1, .tm_year = 100 + t->year,
	};
	return timegm(&tm);
}

static rtc_time_info info_from_seconds(time_t s)
{
	struct tm tm;
	rtc_time_info t = {0};

	gmtime_r(&s, &tm);
	t.second = (int8_t)tm.tm_sec;
	t.min = (int8_t)tm.tm_min;
	t.hour = (int8_t)tm.tm_hour;
	t.day_of_week = (int8_t)(tm.tm_wday == 0 ? 7 : tm.tm_wday);
	t.day_of_month = (int8_t)tm.tm_mday;
	t.month = (int8_t)(tm.tm_mon + 1);
	t.year = (int8_t)(tm.tm_year - 100);
	return t;
}

static bool info_valid(const rtc_time_info *t)
{
	return t->ms >= 0 && t->ms <= 99 && t->second >= 0 && t->second <= 59 && t->min >= 0 &&
	       t->min <= 59 && t->hour >= 0 && t->hour <= 23 && t->day_of_week >= 1 &&
	       t->day_of_week <= 7 && t->day_of_month >= 1 && t->day_of_month <= 31 &&
	       t->month >= 1 && t->month <= 12 && t->year >= 0 && t->year <= 99;
}

/* The kernel's own clock device: seconds, or -1. */
static time_t theirs_seconds(void)
{
	struct rtc_time rt;
	int fd = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
	int r;

	if (fd < 0)
		return -1;
	r = ioctl(fd, RTC_RD_TIME, &rt);
	close(fd);
	if (r != 0)
		return -1;
	struct tm tm = {
		.tm_sec = rt.tm_sec, .tm_min = rt.tm_min, .tm_hour = rt.tm_hour,
		.tm_mday = rt.tm_mday, .tm_mon = rt.tm_mon, .tm_year = rt.tm_year,
	};
	return timegm(&tm);
}

/* ---- the framework's codes ---- */

static long fw_code(int op, int step)
{
	return -(0x3A100000L + op * 0x4000L + step * 0x100L);
}

#define OP_IOCTL 14

/* An ioctl's result as the program sees it: >= 0, a framework code, or -errno. */
static long do_ioctl(int fd, unsigned int cmd, void *arg)
{
	long r = syscall(SYS_ioctl, fd, (unsigned long)cmd, arg);

	return r == -1 ? -errno : r;
}

/* ---- the checks ---- */

static void check_load_order(void)
{
	int r = load_module("rtc", "");

	check(r == -ENOENT, "rtc refuses to load before elog, diag and boardcfg",
	      "finit_module gave %d (%s)", r, strerror(-r));
	r = load_module("elog", "");
	check(r == 0, "load elog", "%s", strerror(-r));
	r = load_module("diag", "");
	check(r == 0, "load diag", "%s", strerror(-r));
	r = load_module("boardcfg", "table=" BOARD_TABLE);
	check(r == 0, "load boardcfg with the board table", "%s", strerror(-r));
	r = load_module("rtc", "");
	check(r == 0, "load rtc", "%s", strerror(-r));
	r = load_module("cmos_clock", "");
	check(r == 0, "load cmos_clock", "%s", strerror(-r));
}

static void check_module_description(void)
{
	char buf[256];
	long n = read_file("/sys/module/rtc/version", buf, sizeof(buf));

	if (n > 0 && buf[n - 1] == '\n')
		buf[n - 1] = '\0';
	check(n > 0 && (g_banner == NULL || strcmp(buf, g_banner) == 0), "rtc version tag is the banner",
	      "version \"%s\", banner \"%s\"", n > 0 ? buf : "", g_banner ? g_banner : "");
	check(log_count(g_banner ? g_banner : "rtc module init success") > 0 &&
		      log_count("elog ch1 L2: rtc module init success version:") == 1,
	      "start message on channel 1 with the banner", "not in the kernel log");
	check(log_count("elog: channel 17 registered as rtc_chip, size 8192") == 1,
	      "channel 17 registered", "not in the kernel log");
	n = read_file("/sys/kernel/diag/registered", buf, sizeof(buf));
	check(n > 0 && strstr(buf, "rtc_chip\n") != NULL, "diagnostics registration rtc_chip",
	      "registered: \"%s\"", n > 0 ? buf : "");
}

static void check_nodes(void)
{
	static const char *const chips[] = {"cmos0", "ghost0"};
	struct stat st[2];
	size_t i;

	for (i = 0; i < 2; ++i) {
		char path[64], cls[96];

		snprintf(path, sizeof(path), "/dev/%s", chips[i]);
		snprintf(cls, sizeof(cls), "/sys/class/rtc_chip/%s", chips[i]);
		bool ok = stat(path, &st[i]) == 0 && S_ISCHR(st[i].st_mode);
		struct stat cst;
		check(ok && stat(cls, &cst) == 0, path, "no character device node in class rtc_chip");
	}
	check(major(st[0].st_rdev) == major(st[1].st_rdev) &&
		      minor(st[0].st_rdev) == 0 && minor(st[1].st_rdev) == 1,
	      "chips get minors 0 and 1 of one major", "%u:%u and %u:%u", major(st[0].st_rdev),
	      minor(st[0].st_rdev), major(st[1].st_rdev), minor(st[1].st_rdev));
}

static void check_listings(void)
{
	static const char chips[] = "\r\nrtc chip list:\r\n"
				    "index:(0)\r\n  chip_name:cmos0\r\n  drv_name:cmos_clock\r\n"
				    "  bus_name:isa\r\n  bus_type:0\r\n"
				    "index:(1)\r\n  chip_name:ghost0\r\n  drv_name:no_such_driver\r\n"
				    "  bus_name:i2c-1\r\n  bus_type:3\r\n";
	static const char drivers[] = "\r\nrtc drv list:\r\nindex:(0)\r\n  drv_name:cmos_clock\r\n";
	char buf[4096];
	struct stat st;
	long n;

	n = read_file("/sys/kernel/rtc_chip/rtc_chip_list", buf, sizeof(buf));
	check(n == (long)strlen(chips) && strcmp(buf, chips) == 0, "chip listing", "%ld bytes: \"%s\"",
	      n, n > 0 ? buf : strerror((int)-n));
	n = read_file("/sys/kernel/rtc_chip/rtc_drv_list", buf, sizeof(buf));
	check(n == (long)strlen(drivers) && strcmp(buf, drivers) == 0, "driver listing",
	      "%ld bytes: \"%s\"", n, n > 0 ? buf : strerror((int)-n));
	check(stat("/sys/kernel/rtc_chip/rtc_chip_list", &st) == 0 && (st.st_mode & 0777) == 0400 &&
		      stat("/sys/kernel/rtc_chip/rtc_drv_list", &st) == 0 && (st.st_mode & 0777) == 0400,
	      "listings are mode 0400", "mode %o", st.st_mode & 0777);
}

struct ioctl_case {
	const char *name;
	const char *chip;
	unsigned int cmd;
	int arg;      /* 0 a good buffer, 1 NULL, 2 an invalid time in a good buffer */
	long result;  /* what the program sees */
	long word;    /* for the three word commands with result 0: the word, or -1 for any */
};

static void check_ioctls(void)
{
	const struct ioctl_case cases[] = {
		{"cmos0 GET_TIME", "cmos0", RTC_IOCTL_GET_TIME, 0, 0, -1},
		{"cmos0 GET_BATTERYALARM", "cmos0", RTC_IOCTL_GET_BATTERYALARM, 0, 0, 0},
		{"cmos0 GET_TEMPERATURE (no entry point)", "cmos0", RTC_IOCTL_GET_TEMPERATURE, 0,
		 fw_code(OP_IOCTL, 1), -1},
		{"cmos0 GET_CAPABILITY", "cmos0", RTC_IOCTL_GET_CAPABILITY, 0, 0, 0xB},
		{"cmos0 CLEAR_HALT", "cmos0", RTC_IOCTL_CLEAR_HALT, 0, 0, -1},
		{"cmos0 CLEAR_HALT ignores its argument", "cmos0", RTC_IOCTL_CLEAR_HALT, 1, 0, -1},
		{"cmos0 GET_TIME to NULL", "cmos0", RTC_IOCTL_GET_TIME, 1, -EFAULT, -1},
		{"cmos0 GET_BATTERYALARM to NULL", "cmos0", RTC_IOCTL_GET_BATTERYALARM, 1, -EFAULT, -1},
		{"cmos0 GET_CAPABILITY to NULL", "cmos0", RTC_IOCTL_GET_CAPABILITY, 1, -EFAULT, -1},
		{"cmos0 SET_TIME from NULL", "cmos0", RTC_IOCTL_SET_TIME, 1, -EFAULT, -1},
		{"cmos0 SET_TIME invalid time", "cmos0", RTC_IOCTL_SET_TIME, 2, -EFAULT, -1},
		{"cmos0 unknown command", "cmos0", 0x40085399u, 0, fw_code(OP_IOCTL, 0), -1},
		{"ghost0 GET_TIME", "ghost0", RTC_IOCTL_GET_TIME, 0, -ENODEV, -1},
		{"ghost0 SET_TIME", "ghost0", RTC_IOCTL_SET_TIME, 0, -ENODEV, -1},
		{"ghost0 GET_BATTERYALARM", "ghost0", RTC_IOCTL_GET_BATTERYALARM, 0, -ENODEV, -1},
		{"ghost0 GET_TEMPERATURE", "ghost0", RTC_IOCTL_GET_TEMPERATURE, 0, -ENODEV, -1},
		{"ghost0 GET_CAPABILITY", "ghost0", RTC_IOCTL_GET_CAPABILITY, 0, -ENODEV, -1},
		{"ghost0 CLEAR_HALT", "ghost0", RTC_IOCTL_CLEAR_HALT, 0, -ENODEV, -1},
		{"ghost0 unknown command", "ghost0", 0x40085399u, 0, -ENODEV, -1},
	};
	size_t i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
		const struct ioctl_case *c = &cases[i];
		char path[64];
		union {
			rtc_time_info t;
			uint32_t word;
			unsigned char bytes[16];
		} buf;
		int fd;
		long r;

		memset(&buf, 0xA5, sizeof(buf));
		if (c->arg == 2)
			buf.t = (rtc_time_info){0, 0, 0, 12, 1, 1, 13, 24};
		snprintf(path, sizeof(path), "/dev/%s", c->chip);
		fd = open(path, O_RDWR | O_CLOEXEC);
		if (fd < 0) {
			check(false, c->name, "open %s: %s", path, strerror(errno));
			continue;
		}
		r = do_ioctl(fd, c->cmd, c->arg == 1 ? NULL : &buf);
		close(fd);
		bool ok = r == c->result;
		if (ok && r == 0 && c->cmd == RTC_IOCTL_GET_TIME)
			ok = info_valid(&buf.t);
		if (ok && r == 0 && c->word >= 0)
			ok = buf.word == (uint32_t)c->word;
		check(ok, c->name, "result %ld (0x%lx), want %ld; word 0x%x", r, (unsigned long)r,
		      c->result, buf.word);
	}
}

/*
 * A word reaches the program in the processor's byte order, whatever the
 * kernel and the driver do with it on the way: the capability word 0xB is
 * 00 00 00 0b in memory on the big-endian board and 0b 00 00 00 on a PC.
 */
static void check_byte_order(void)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	static const unsigned char want[4] = {0x00, 0x00, 0x00, 0x0b};
	static const char name[] = "cmos0 capability word arrives big-endian (00 00 00 0b)";
#else
	static const unsigned char want[4] = {0x0b, 0x00, 0x00, 0x00};
	static const char name[] = "cmos0 capability word arrives little-endian (0b 00 00 00)";
#endif
	unsigned char bytes[4];
	int fd = open("/dev/cmos0", O_RDONLY | O_CLOEXEC);
	long r;

	memset(bytes, 0xA5, sizeof(bytes));
	r = fd >= 0 ? do_ioctl(fd, RTC_IOCTL_GET_CAPABILITY, bytes) : -errno;
	if (fd >= 0)
		close(fd);
	check(r == 0 && memcmp(bytes, want, sizeof(want)) == 0, name,
	      "result %ld, bytes %02x %02x %02x %02x", r, bytes[0], bytes[1], bytes[2], bytes[3]);
}

/* Our chip and the kernel's device read the same emulated clock. */
static void check_agreement(void)
{
	rtc_time_info ours;
	int fd = open("/dev/cmos0", O_RDONLY | O_CLOEXEC);
	long r = fd >= 0 ? do_ioctl(fd, RTC_IOCTL_GET_TIME, &ours) : -errno;
	time_t theirs = theirs_seconds();

	check(r == 0 && theirs >= 0 && labs((long)(info_seconds(&ours) - theirs)) <= 1,
	      "cmos0 GET_TIME agrees with /dev/rtc0 RTC_RD_TIME", "result %ld, ours %ld, theirs %ld", r,
	      r == 0 ? (long)info_seconds(&ours) : 0L, (long)theirs);

	/* A time far from now, set through us and read back through the kernel's driver. */
	rtc_time_info set = {0, 7, 6, 5, 0, 4, 3, 37};
	time_t want = info_seconds(&set);
	set = info_from_seconds(want);
	r = fd >= 0 ? do_ioctl(fd, RTC_IOCTL_SET_TIME, &set) : -EBADF;
	theirs = theirs_seconds();
	check(r == 0 && theirs >= want && theirs <= want + 1,
	      "SET_TIME on cmos0 reads back through /dev/rtc0", "result %ld, set %ld, read %ld", r,
	      (long)want, (long)theirs);
	rtc_time_info back;
	r = fd >= 0 ? do_ioctl(fd, RTC_IOCTL_GET_TIME, &back) : -EBADF;
	check(r == 0 && back.day_of_week == set.day_of_week && info_seconds(&back) >= want &&
		      info_seconds(&back) <= want + 1,
	      "GET_TIME after SET_TIME gives the time and weekday set",
	      "result %ld, weekday %d want %d, seconds %ld want %ld", r, back.day_of_week,
	      set.day_of_week, (long)info_seconds(&back), (long)want);

	/* Back to the system's time, which the kernel took from the chip at boot. */
	set = info_from_seconds(time(NULL));
	r = fd >= 0 ? do_ioctl(fd, RTC_IOCTL_SET_TIME, &set) : -EBADF;
	theirs = theirs_seconds();
	check(r == 0 && labs((long)(theirs - time(NULL))) <= 1, "clock restored to system time",
	      "result %ld, chip %ld, system %ld", r, (long)theirs, (long)time(NULL));
	if (fd >= 0)
		close(fd);
}

/* ---- figures (printed, never asserted: the machine is emulated and shared) ---- */

static long elapsed_us(const struct timespec *a, const struct timespec *b)
{
	return (b->tv_sec - a->tv_sec) * 1000000L + (b->tv_nsec - a->tv_nsec) / 1000L;
}

static int cmp_long(const void *a, const void *b)
{
	long x = *(const long *)a, y = *(const long *)b;

	return (x > y) - (x < y);
}

#define FIGURE_ROUNDS 25

/*
 * What one time read costs on this kernel, against what a sleep of the same
 * 1 ms costs when it is a high-resolution timer (as a sleep for a tight
 * range is in the kernel): the framework sleeps 1 ms before each read, and
 * the kernel's msleep rounds that up to whole timer ticks (two ticks at
 * least, 20 ms at HZ=100).
 */
static void report_figures(void)
{
	long read_us[FIGURE_ROUNDS], sleep_us[FIGURE_ROUNDS];
	const struct timespec ms = {0, 1000000};
	struct timespec a, b;
	rtc_time_info t;
	int fd = open("/dev/cmos0", O_RDONLY | O_CLOEXEC);
	int i, n = 0;

	if (fd < 0)
		return;
	for (i = 0; i < FIGURE_ROUNDS; ++i) {
		clock_gettime(CLOCK_MONOTONIC, &a);
		long r = do_ioctl(fd, RTC_IOCTL_GET_TIME, &t);
		clock_gettime(CLOCK_MONOTONIC, &b);
		if (r == 0)
			read_us[n++] = elapsed_us(&a, &b);
		clock_gettime(CLOCK_MONOTONIC, &a);
		nanosleep(&ms, NULL);
		clock_gettime(CLOCK_MONOTONIC, &b);
		sleep_us[i] = elapsed_us(&a, &b);
	}
	close(fd);
	qsort(read_us, (size_t)n, sizeof(long), cmp_long);
	qsort(sleep_us, FIGURE_ROUNDS, sizeof(long), cmp_long);
	if (n > 0)
		printf("figure: cmos0 GET_TIME over %d reads: min %ld us, median %ld us, max %ld us\n", n,
		       read_us[0], read_us[n / 2], read_us[n - 1]);
	printf("figure: 1 ms high-resolution sleep over %d: min %ld us, median %ld us, max %ld us\n",
	       FIGURE_ROUNDS, sleep_us[0], sleep_us[FIGURE_ROUNDS / 2], sleep_us[FIGURE_ROUNDS - 1]);
}

/* In a child that has become nobody: 0 when both opens were refused with EACCES. */
static void check_unprivileged(void)
{
	pid_t pid = fork();
	int status = 0;

	if (pid == 0) {
		int bad = 0;
		if (setgroups(0, NULL) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
			_exit(100);
		if (open("/dev/cmos0", O_RDONLY) >= 0 || errno != EACCES)
			bad |= 1;
		if (open("/sys/kernel/rtc_chip/rtc_chip_list", O_RDONLY) >= 0 || errno != EACCES)
			bad |= 2;
		if (open("/sys/kernel/rtc_chip/rtc_drv_list", O_RDONLY) >= 0 || errno != EACCES)
			bad |= 4;
		_exit(bad);
	}
	waitpid(pid, &status, 0);
	int code = WIFEXITED(status) ? WEXITSTATUS(status) : 200;
	check(code == 0 || (code < 100 && !(code & 1)), "nobody may not open a device file",
	      "child status %d", code);
	check(code == 0 || (code < 100 && !(code & 6)), "nobody may not read the listings",
	      "child status %d", code);
}

/* Each "rtc_kcaller: ok/FAIL" line is one check. */
static void check_kernel_caller(void)
{
	int r = load_module("rtc_kcaller", "chip=cmos0 unbound=ghost0 driver=cmos_clock");
	const char *p;
	int ok = 0, fail = 0;

	check(r == 0, "load rtc_kcaller", "%s", strerror(-r));
	log_refresh();
	for (p = g_log; (p = strstr(p, "rtc_kcaller: ")) != NULL;) {
		const char *end = strchr(p, '\n');
		int len = end != NULL ? (int)(end - p) : (int)strlen(p);
		char line[256];

		snprintf(line, sizeof(line), "kernel caller: %.*s", len - 13, p + 13);
		if (strncmp(p + 13, "ok ", 3) == 0) {
			++ok;
			check(true, line, " ");
		} else if (strncmp(p + 13, "FAIL ", 5) == 0) {
			++fail;
			check(false, line, "reported by the module");
		}
		p += len;
	}
	char done[96];
	snprintf(done, sizeof(done), "rtc_kcaller: done, %d cases, 0 failures", ok + fail);
	check(fail == 0 && ok >= 40 && log_count(done) == 1, "kernel caller finished",
	      "%d ok, %d failed", ok, fail);
	check(log_count("rtc readerg stub") == 1 && log_count("rtc writereg stub") == 1,
	      "register stubs write their text to the kernel log", "stub texts missing");
	check(log_count("elog ch17 L1: rtc no_such_chip get time find chip fail") == 1,
	      "access failures logged on channel 17", "message missing");
	r = unload_module("rtc_kcaller");
	check(r == 0, "unload rtc_kcaller", "%s", strerror(-r));
}

/* The exit status of path run with no arguments, or -1 when it did not run. */
static int run_program(const char *path)
{
	pid_t pid = fork();
	int status;

	if (pid < 0)
		return -1;
	if (pid == 0) {
		char *const argv[] = {(char *)path, NULL};
		execv(path, argv);
		_exit(127);
	}
	if (waitpid(pid, &status, 0) != pid)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/*
 * Executables in /e2e.d, each one check; for tools that come with the tree.
 * They are run directly, not through a shell, which the machine may lack.
 */
static void check_scripts(void)
{
	struct dirent **names;
	int n = scandir("/e2e.d", &names, NULL, alphasort);
	int i;

	for (i = 0; i < n; ++i) {
		char path[300];
		snprintf(path, sizeof(path), "/e2e.d/%s", names[i]->d_name);
		if (names[i]->d_name[0] != '.' && access(path, X_OK) == 0) {
			int status = run_program(path);
			check(status == 0, path, "exit status %d", status);
		}
		free(names[i]);
	}
	if (n >= 0)
		free(names);
}

static void check_unload(void)
{
	char buf[256];
	int r, fd;

	r = unload_module("boardcfg");
	check(r == -EWOULDBLOCK || r == -EBUSY, "boardcfg stays while rtc uses it", "%s", strerror(-r));
	r = unload_module("rtc");
	check(r == -EWOULDBLOCK || r == -EBUSY, "rtc stays while cmos_clock uses it", "%s", strerror(-r));

	fd = open("/dev/cmos0", O_RDWR | O_CLOEXEC);
	check(fd >= 0, "open cmos0 before its driver goes", "%s", strerror(errno));
	r = unload_module("cmos_clock");
	check(r == 0, "unload cmos_clock", "%s", strerror(-r));
	check(log_count("cmos_clock: cmos0 unbound") == 1, "driver exit ran on unload", "not logged");
	rtc_time_info t;
	long ir = do_ioctl(fd, RTC_IOCTL_GET_TIME, &t);
	check(ir == -ENODEV, "open file of an unbound chip answers ENODEV", "result %ld", ir);

	/* The character device and its file operations each pin their owner. */
	long n = read_file("/sys/module/rtc/refcnt", buf, sizeof(buf));
	check(n > 0 && atoi(buf) > 0, "an open device file holds the rtc module", "refcnt \"%s\"", buf);
	r = unload_module("rtc");
	check(r == -EWOULDBLOCK || r == -EBUSY, "rtc refuses to unload with a device file open", "%s",
	      strerror(-r));
	check(module_loaded("rtc") && access("/dev/cmos0", F_OK) == 0, "rtc still whole after refusal",
	      "module or node gone");
	close(fd);
	n = read_file("/sys/module/rtc/refcnt", buf, sizeof(buf));
	check(n > 0 && atoi(buf) == 0, "closing the file releases the rtc module", "refcnt \"%s\"", buf);

	r = unload_module("rtc");
	check(r == 0, "unload rtc once the file is closed", "%s", strerror(-r));
	check(access("/dev/cmos0", F_OK) != 0 && access("/dev/ghost0", F_OK) != 0 &&
		      access("/sys/kernel/rtc_chip", F_OK) != 0 &&
		      access("/sys/class/rtc_chip", F_OK) != 0,
	      "nodes, class and diagnostics object gone", "something left");
	n = read_file("/sys/kernel/diag/registered", buf, sizeof(buf));
	check(n == 0, "diagnostics registration dropped", "registered: \"%s\"", n > 0 ? buf : "");
	check(log_count("elog ch1 L2: rtc module exit success") == 1 &&
		      log_count("elog: channel 17 deregistered") == 1,
	      "stop message and channel 17 released", "not in the kernel log");
	r = unload_module("boardcfg");
	check(r == 0, "unload boardcfg", "%s", strerror(-r));
	r = unload_module("diag");
	check(r == 0, "unload diag", "%s", strerror(-r));
	r = unload_module("elog");
	check(r == 0, "unload elog", "%s", strerror(-r));
}

static void check_log_clean(void)
{
	static const char *const bad[] = {
		"WARNING:", "BUG:", "Oops", "general protection fault", "Call Trace",
		"possible circular locking", "lockdep", "INFO: task", "kernel BUG",
		"list_add corruption", "list_del corruption", "refcount_t:", "unreferenced object",
	};
	size_t i;

	log_refresh();
	for (i = 0; i < sizeof(bad) / sizeof(bad[0]); ++i) {
		const char *hit = strstr(g_log, bad[i]);
		char name[96];
		snprintf(name, sizeof(name), "no \"%s\" in the kernel log", bad[i]);
		if (hit != NULL) {
			const char *end = strchr(hit, '\n');
			check(false, name, "%.*s", end ? (int)(end - hit) : 120, hit);
		} else {
			check(true, name, " ");
		}
	}
}

/* The emulator exits with status (value << 1) | 1 on a write to this port. */
static void exit_through_port(int value)
{
	fflush(stdout);
	tcdrain(STDOUT_FILENO); /* the summary must reach the serial line first */
#ifdef HAVE_EXIT_PORT
	if (ioperm(0xf4, 1, 1) == 0)
		outb((unsigned char)value, 0xf4);
#else
	(void)value; /* no such port: the host reads the summary line instead */
#endif
}

/* 0 when every check passed. */
static int run_checks(void)
{
	log_refresh();
	check_load_order();
	if (module_loaded("rtc") && module_loaded("cmos_clock")) {
		check_module_description();
		check_nodes();
		check_listings();
		check_ioctls();
		check_byte_order();
		check_agreement();
		report_figures();
		check_unprivileged();
		check_kernel_caller();
		check_scripts();
		check_unload();
	}
	check_log_clean();

	printf("%d passed, %d failed\n", g_passed, g_failed);
	return g_failed == 0 && g_passed > 0 ? 0 : 1;
}

/* ---- the demonstration, for a machine without a shell ---- */

static void show_file(const char *path)
{
	static char buf[8192];
	long n = read_file(path, buf, sizeof(buf));

	printf("$ cat %s\n%s%s", path, n >= 0 ? buf : strerror((int)-n), n > 0 && buf[n - 1] == '\n' ? "" : "\n");
}

static void show_chip(const char *chip)
{
	char path[64];
	rtc_time_info t;
	uint32_t word;
	int fd;
	long r;

	snprintf(path, sizeof(path), "/dev/%s", chip);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		printf("%s: %s\n", path, strerror(errno));
		return;
	}
	r = do_ioctl(fd, RTC_IOCTL_GET_TIME, &t);
	if (r == 0)
		printf("%s: 20%02d-%02d-%02dT%02d:%02d:%02d.%02d weekday %d\n", path, t.year, t.month,
		       t.day_of_month, t.hour, t.min, t.second, t.ms, t.day_of_week);
	else
		printf("%s: GET_TIME gave %ld%s%s\n", path, r, r < 0 && r > -4096 ? ", " : "",
		       r < 0 && r > -4096 ? strerror((int)-r) : "");
	static const struct {
		const char *name;
		unsigned int cmd;
	} words[] = {
		{"battery alarm", RTC_IOCTL_GET_BATTERYALARM},
		{"temperature", RTC_IOCTL_GET_TEMPERATURE},
		{"capability", RTC_IOCTL_GET_CAPABILITY},
	};
	for (size_t i = 0; i < sizeof(words) / sizeof(words[0]); ++i) {
		r = do_ioctl(fd, words[i].cmd, &word);
		if (r == 0)
			printf("%s: %s 0x%x\n", path, words[i].name, word);
		else
			printf("%s: %s gave %ld (0x%lx)\n", path, words[i].name, r, (unsigned long)r);
	}
	close(fd);
}

/* Loads everything, shows what the framework offers, unloads; 0 on success. */
static int run_demo(void)
{
	static const char *const order[] = {"elog", "diag", "boardcfg", "rtc", "cmos_clock"};
	time_t theirs;
	size_t i;
	int r;

	printf("\nrtc demonstration: loading elog, diag, boardcfg (table=%s), rtc, cmos_clock\n",
	       BOARD_TABLE);
	for (i = 0; i < sizeof(order) / sizeof(order[0]); ++i) {
		r = load_module(order[i], strcmp(order[i], "boardcfg") == 0 ? "table=" BOARD_TABLE : "");
		if (r != 0) {
			printf("loading %s failed: %s\n", order[i], strerror(-r));
			return 1;
		}
	}
	show_file("/sys/kernel/rtc_chip/rtc_chip_list");
	show_file("/sys/kernel/rtc_chip/rtc_drv_list");
	show_file("/sys/kernel/diag/registered");
	show_chip("cmos0");
	show_chip("ghost0");
	theirs = theirs_seconds();
	if (theirs >= 0) {
		struct tm tm;
		gmtime_r(&theirs, &tm);
		printf("/dev/rtc0 (the kernel's own driver): %04d-%02d-%02dT%02d:%02d:%02d\n",
		       tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
	}
	r = load_module("rtc_kcaller", "chip=cmos0 unbound=ghost0 driver=cmos_clock");
	printf("rtc_kcaller: %s\n", r == 0 ? "loaded" : strerror(-r));
	log_refresh();
	printf("kernel log, the clock lines:\n");
	for (const char *p = g_log; *p != '\0';) {
		const char *end = strchr(p, '\n');
		int len = end != NULL ? (int)(end - p) : (int)strlen(p);
		if (strncmp(p, "elog", 4) == 0 || strncmp(p, "rtc", 3) == 0 || strncmp(p, "cmos_clock", 10) == 0 ||
		    strncmp(p, "boardcfg", 8) == 0 || strncmp(p, "diag", 4) == 0)
			printf("  %.*s\n", len, p);
		p += len + (end != NULL);
	}
	static const char *const reverse[] = {"rtc_kcaller", "cmos_clock", "rtc", "boardcfg", "diag", "elog"};
	for (i = 0; i < sizeof(reverse) / sizeof(reverse[0]); ++i) {
		r = unload_module(reverse[i]);
		if (r != 0 && !(r == -ENOENT && strcmp(reverse[i], "rtc_kcaller") == 0))
			printf("unloading %s failed: %s\n", reverse[i], strerror(-r));
	}
	printf("all modules unloaded\n");
	return 0;
}

/* ---- process 1 ---- */

static int as_init(void)
{
	static const struct {
		const char *source, *target, *type;
	} mounts[] = {
		{"proc", "/proc", "proc"},
		{"sysfs", "/sys", "sysfs"},
		{"devtmpfs", "/dev", "devtmpfs"},
	};
	const char *mode = getenv("rtcvm_mode");
	struct utsname un;
	size_t i;
	int fd, rc;

	setvbuf(stdout, NULL, _IOLBF, 0);
	for (i = 0; i < sizeof(mounts) / sizeof(mounts[0]); ++i) {
		mkdir(mounts[i].target, 0755);
		if (mount(mounts[i].source, mounts[i].target, mounts[i].type, 0, NULL) != 0)
			printf("rtcvm: mount %s: %s\n", mounts[i].target, strerror(errno));
	}
	fd = open("/proc/sys/kernel/printk_ratelimit", O_WRONLY | O_CLOEXEC);
	if (fd >= 0) {
		if (write(fd, "1\n", 2) != 2)
			printf("rtcvm: printk_ratelimit: %s\n", strerror(errno));
		close(fd);
	}
	uname(&un);
	printf("rtcvm: kernel %s %s, %ld processors\n", un.release, un.machine,
	       sysconf(_SC_NPROCESSORS_ONLN));
	g_moddir = "/lib/rtc";
	g_banner = getenv("rtc_banner");
	if (g_banner != NULL && g_banner[0] == '\0')
		g_banner = NULL;
	rc = mode != NULL && strcmp(mode, "demo") == 0 ? run_demo() : run_checks();
	fflush(stdout);
	tcdrain(STDOUT_FILENO);
	sync();
	reboot(RB_POWER_OFF);
	/* Process 1 must not end: the kernel would panic. */
	printf("rtcvm: power-off failed: %s\n", strerror(errno));
	for (;;)
		pause();
	return rc;
}

int main(int argc, char **argv)
{
	bool exit_port;

	if (getpid() == 1)
		return as_init();
	exit_port = argc > 1 && strcmp(argv[1], "--exit-port") == 0;
	if (exit_port) {
		--argc;
		++argv;
	}
	if (argc < 2) {
		fprintf(stderr, "usage: rtc_e2e [--exit-port] MODULE_DIR [BANNER]\n");
		return 2;
	}
	g_moddir = argv[1];
	g_banner = argc > 2 && argv[2][0] != '\0' ? argv[2] : NULL;
	setvbuf(stdout, NULL, _IOLBF, 0);
	if (run_checks() == 0)
		return 0;
	if (exit_port)
		exit_through_port(1);
	return 1;
}
