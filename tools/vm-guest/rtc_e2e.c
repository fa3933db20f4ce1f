// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The end-to-end test, run as the first user program of a kernel booted
 * under the machine emulator. It loads the modules itself (so the order and
 * the refusals are checked too), drives the device files with every
 * command, on the CMOS chip and on the two sample drivers' chip models
 * (with faults written to the models' parameters), compares our CMOS chip
 * with the kernel's own /dev/rtc0, reads the listings, runs rtcctl, the
 * operator's tool, with every command on every chip, checks what an
 * unprivileged user may do, collects the kernel caller's results from the
 * kernel log, runs rtc_stress (bad input and driver reloads under load),
 * unloads in reverse order and scans the log for warnings. Prints one line per check and ends with
 * "N passed, M failed"; exits 0 only when nothing failed.
 *
 * Checks that need other programs live beside it: every executable in
 * /e2e.d is run after the built-in checks while the modules are loaded and
 * counts as one check (exit status 0 passes).
 *
 * Usage: rtc_e2e [--exit-port] [--demo | --sweep] MODULE_DIR [BANNER]
 * With --exit-port a failed run also ends the machine at once through the
 * emulator's debug-exit port (0xf4, PC only), which makes the emulator exit
 * non-zero. With --demo it runs the demonstration instead of the checks:
 * the host harness's story (listings, each chip's time and words, a set and
 * a read back, a retried read, a failed one, the event log), told with
 * rtcctl and the chip models' faults in the real kernel. With --sweep it
 * runs the fault sweep (run_sweep) in a kernel with fault injection.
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
#include <poll.h>
#include <regex.h>
#include <sched.h>
#include <signal.h>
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

#include "guest.h"

/* The case tables leave out the fields a case does not use: zero, NULL, false. */
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

/*
 * The board table the test loads: the PC's CMOS clock, a chip whose driver
 * never loads, and one chip for each sample driver over its chip model (the
 * models take scripted faults through their module parameters).
 */
#define BOARD_TABLE                                                                            \
	"cmos0:cmos_clock:isa:0;ghost0:no_such_driver:i2c-1:3;hclk0:hclk:i2c-0:0;tcxo0:tcxo:i2c-1:0"
#define NOBODY 65534
/* A number macro as text: the errno values differ between processors. */
#define STR_(x) #x
#define STR(x) STR_(x)
#define RTCCTL "/bin/rtcctl"
#define RTC_STRESS "/bin/rtc_stress"
#define RTC_SWEEP "/bin/rtc_sweep"

/* The driver modules, in load order, and the chip each one drives. */
static const char *const kDrivers[] = {"cmos_clock", "hclk_model", "tcxo_model"};
static const char *const kDriverChips[] = {"cmos0", "hclk0", "tcxo0"};
#define N_DRIVERS (sizeof(kDrivers) / sizeof(kDrivers[0]))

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

/* Room for the soak's event-log lines (about 3 MB) and the rest of the run. */
static char g_log[8 << 20];
static size_t g_log_len;
static bool g_log_full;

/*
 * The message of one /dev/kmsg record of n bytes in rec ("prio,seq,time,
 * flags;message\n" and continuation lines), NUL-terminated in place; NULL
 * when rec holds none.
 */
static char *kmsg_text(char *rec, ssize_t n)
{
	char *msg;

	rec[n] = '\0';
	msg = strchr(rec, ';');
	if (msg == NULL)
		return NULL;
	++msg;
	msg[strcspn(msg, "\n")] = '\0';
	return msg;
}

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
		char *msg = kmsg_text(rec, n);
		if (msg == NULL)
			continue;
		size_t len = strlen(msg);
		if (g_log_len + len + 2 < sizeof(g_log)) {
			memcpy(g_log + g_log_len, msg, len);
			g_log_len += len;
			g_log[g_log_len++] = '\n';
			g_log[g_log_len] = '\0';
		} else {
			g_log_full = true;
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

/* Number of log records whose whole message is text. */
static int log_records(const char *text)
{
	size_t len = strlen(text);
	int n = 0;
	const char *p = g_log;

	log_refresh();
	while ((p = strstr(p, text)) != NULL) {
		if ((p == g_log || p[-1] == '\n') && p[len] == '\n')
			++n;
		p += len;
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

/*
 * The kernel's clock reads the same on every processor: one process moves
 * between them and reads the monotonic clock after each move; it may not
 * go back, nor leap. The processors' counters are the clock source, so two
 * counters out of step make a read on the lagging one wrap to about 25 s
 * ahead (then back), and every comparison of a chip's time with the
 * system's becomes a matter of luck.
 */
static void check_processor_clocks(void)
{
	long ncpu = sysconf(_SC_NPROCESSORS_ONLN);
	struct timespec prev = {0}, now;
	long backwards = 0, leaps = 0, moves = 0;
	char detail[160] = "";

	if (ncpu < 2) {
		check(true, "the processors' clocks agree", "one processor");
		return;
	}
	clock_gettime(CLOCK_MONOTONIC, &prev);
	for (int i = 0; i < 400; ++i) {
		cpu_set_t set;

		CPU_ZERO(&set);
		CPU_SET(i % ncpu, &set);
		if (sched_setaffinity(0, sizeof(set), &set) != 0) {
			snprintf(detail, sizeof(detail), "sched_setaffinity: %s", strerror(errno));
			break;
		}
		++moves;
		clock_gettime(CLOCK_MONOTONIC, &now);
		long long d = (long long)(now.tv_sec - prev.tv_sec) * 1000000000LL + (now.tv_nsec - prev.tv_nsec);
		if (d < 0 || d > 10000000000LL) {
			if (d < 0)
				++backwards;
			else
				++leaps;
			if (detail[0] == '\0')
				snprintf(detail, sizeof(detail), "on processor %d the clock moved %lld ns", i % (int)ncpu, d);
		}
		prev = now;
	}
	cpu_set_t all;
	CPU_ZERO(&all);
	for (long c = 0; c < ncpu; ++c)
		CPU_SET(c, &all);
	sched_setaffinity(0, sizeof(all), &all);
	check(moves == 400 && backwards == 0 && leaps == 0, "the processors' clocks agree",
	      "%ld moves, %ld steps back, %ld leaps over 10 s; %s", moves, backwards, leaps, detail);
}

/* Runs on processor cpu only. */
static int pin_to(int cpu)
{
	cpu_set_t set;

	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	return sched_setaffinity(0, sizeof(set), &set);
}

/*
 * Wake-ups across processors leave user processes intact: pairs of
 * processes on different processors hand a byte back and forth, so every
 * hand-over is an inter-processor interrupt to a processor that is busy
 * taking exceptions of its own (system calls, the pipe's page faults).
 * Each side checks what every call gives. A process killed by a signal it
 * never earned, or a call that gives something else, is a fault of the
 * machine under the modules, which no module check could explain.
 */
static void check_wakeups(void)
{
	enum { PAIRS = 2, ROUNDS = 6000 };
	long ncpu = sysconf(_SC_NPROCESSORS_ONLN);
	pid_t pids[2 * PAIRS];
	int started = 0, killed = 0, failed = 0;
	char detail[160] = "";

	if (ncpu < 2) {
		check(true, "wake-ups across processors leave processes intact", "one processor");
		return;
	}
	fflush(stdout);
	for (int p = 0; p < PAIRS; ++p) {
		int ab[2], ba[2];

		if (pipe(ab) != 0 || pipe(ba) != 0) {
			snprintf(detail, sizeof(detail), "pipe: %s", strerror(errno));
			break;
		}
		for (int side = 0; side < 2; ++side) {
			pid_t pid = fork();

			if (pid == 0) {
				int in = side == 0 ? ba[0] : ab[0], out = side == 0 ? ab[1] : ba[1];
				pid_t self = getpid();
				unsigned char c = 0;

				if (pin_to((p + side) % (int)ncpu) != 0)
					_exit(3);
				/* Side 0 sends round r and waits for it back; side 1 echoes it. */
				for (int r = 0; r < ROUNDS; ++r) {
					unsigned char want = (unsigned char)r;

					if (side == 0 && write(out, &want, 1) != 1)
						_exit(6);
					if (read(in, &c, 1) != 1 || c != want)
						_exit(4);
					if (getpid() != self)
						_exit(5);
					if (side == 1 && write(out, &c, 1) != 1)
						_exit(6);
				}
				_exit(0);
			}
			if (pid > 0)
				pids[started++] = pid;
		}
		close(ab[0]);
		close(ab[1]);
		close(ba[0]);
		close(ba[1]);
	}
	for (int i = 0; i < started; ++i) {
		int status = 0;

		waitpid(pids[i], &status, 0);
		if (WIFSIGNALED(status)) {
			++killed;
			snprintf(detail, sizeof(detail), "a process was killed by signal %d", WTERMSIG(status));
		} else if (WEXITSTATUS(status) != 0) {
			++failed;
			snprintf(detail, sizeof(detail), "a process saw a wrong result (exit status %d)",
				 WEXITSTATUS(status));
		}
	}
	check(started == 2 * PAIRS && killed == 0 && failed == 0,
	      "wake-ups across processors leave processes intact",
	      "%d processes, %d killed by a signal, %d saw a wrong result; %s", started, killed, failed, detail);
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

/*
 * A start that fails for real: with every dynamic device number taken,
 * the device-number step fails with -EBUSY. The loader must get that errno
 * itself (the code's low byte, 0xf0, once reached it as 240), the code is
 * logged whole, and the class is gone again. Needs elog, diag and boardcfg.
 */
static void check_failed_start(void)
{
	char code[64];
	int r = guest_load_module(g_moddir, "rtc_devhog", "");

	check(r == 0, "load rtc_devhog (every dynamic device number taken)", "%s", strerror(-r));
	r = guest_load_module(g_moddir, "rtc", "");
	check(r == -EBUSY, "rtc refused with the kernel's own errno when no device number is left",
	      "finit_module gave %d (%s)", r, strerror(-r));
	/* Start's step 1 with the errno's low byte: -(0x3A130100 + 0xf0), 0xc5ecfe10. */
	snprintf(code, sizeof(code), "rtc: start failed, code 0x%x",
		 (unsigned int)(fw_code(12, 1) - (-EBUSY & 0xFF)));
	check(log_count(code) == 1 && log_count("rtc module alloc devno fail version:") == 1,
	      "the failed start logs its code whole", "no \"%s\" in the kernel log", code);
	check(!module_loaded("rtc") && access("/sys/class/rtc_chip", F_OK) != 0,
	      "nothing of the failed start is left", "module or class still there");
	r = guest_unload_module("rtc_devhog");
	check(r == 0, "unload rtc_devhog", "%s", strerror(-r));
}

static void check_load_order(void)
{
	int r = guest_load_module(g_moddir, "rtc", "");

	check(r == -ENOENT, "rtc refuses to load before elog, diag and boardcfg",
	      "finit_module gave %d (%s)", r, strerror(-r));
	r = guest_load_module(g_moddir, "elog", "");
	check(r == 0, "load elog", "%s", strerror(-r));
	r = guest_load_module(g_moddir, "diag", "");
	check(r == 0, "load diag", "%s", strerror(-r));
	r = guest_load_module(g_moddir, "boardcfg", "table=" BOARD_TABLE);
	check(r == 0, "load boardcfg with the board table", "%s", strerror(-r));
	check_failed_start();
	r = guest_load_module(g_moddir, "rtc", "");
	check(r == 0, "load rtc", "%s", strerror(-r));
	for (size_t i = 0; i < N_DRIVERS; ++i) {
		char name[64];

		r = guest_load_module(g_moddir, kDrivers[i], "");
		snprintf(name, sizeof(name), "load %s", kDrivers[i]);
		check(r == 0, name, "%s", strerror(-r));
	}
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
	static const char *const chips[] = {"cmos0", "ghost0", "hclk0", "tcxo0"};
	struct stat st[4];
	size_t i;

	for (i = 0; i < 4; ++i) {
		char path[64], cls[96];

		snprintf(path, sizeof(path), "/dev/%s", chips[i]);
		snprintf(cls, sizeof(cls), "/sys/class/rtc_chip/%s", chips[i]);
		bool ok = stat(path, &st[i]) == 0 && S_ISCHR(st[i].st_mode);
		struct stat cst;
		check(ok && stat(cls, &cst) == 0, path, "no character device node in class rtc_chip");
	}
	bool same = true;
	for (i = 0; i < 4; ++i)
		same = same && major(st[i].st_rdev) == major(st[0].st_rdev) && minor(st[i].st_rdev) == i;
	check(same, "chips get minors 0 to 3 of one major, in table order",
	      "%u:%u, %u:%u, %u:%u, %u:%u", major(st[0].st_rdev), minor(st[0].st_rdev),
	      major(st[1].st_rdev), minor(st[1].st_rdev), major(st[2].st_rdev), minor(st[2].st_rdev),
	      major(st[3].st_rdev), minor(st[3].st_rdev));
}

static const char kChipListing[] = "\r\nrtc chip list:\r\n"
				   "index:(0)\r\n  chip_name:cmos0\r\n  drv_name:cmos_clock\r\n"
				   "  bus_name:isa\r\n  bus_type:0\r\n"
				   "index:(1)\r\n  chip_name:ghost0\r\n  drv_name:no_such_driver\r\n"
				   "  bus_name:i2c-1\r\n  bus_type:3\r\n"
				   "index:(2)\r\n  chip_name:hclk0\r\n  drv_name:hclk\r\n"
				   "  bus_name:i2c-0\r\n  bus_type:0\r\n"
				   "index:(3)\r\n  chip_name:tcxo0\r\n  drv_name:tcxo\r\n"
				   "  bus_name:i2c-1\r\n  bus_type:0\r\n";
/* Drivers in registration order: the load order of their modules. */
static const char kDrvListing[] = "\r\nrtc drv list:\r\nindex:(0)\r\n  drv_name:cmos_clock\r\n"
				  "index:(1)\r\n  drv_name:hclk\r\nindex:(2)\r\n  drv_name:tcxo\r\n";

static void check_listings(void)
{
	const char *chips = kChipListing, *drivers = kDrvListing;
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

/* Writes text to a module's parameter: 0 or -errno. */
static int write_param(const char *module, const char *param, const char *text)
{
	char path[160];
	int fd, r = 0;

	snprintf(path, sizeof(path), "/sys/module/%s/parameters/%s", module, param);
	fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	if (write(fd, text, strlen(text)) < 0)
		r = -errno;
	close(fd);
	return r;
}

enum { ARG_BUF, ARG_NULL, ARG_BAD_TIME, ARG_NOW };

struct ioctl_case {
	const char *name;
	const char *chip;
	unsigned int cmd;
	int arg;      /* ARG_BUF a good buffer, ARG_NULL, ARG_BAD_TIME an invalid time, ARG_NOW the system's time */
	long result;  /* what the program sees */
	long word;    /* for the three word commands with result 0: the word, or -1 for any */
	/* A fault for the chip's model first: "MODULE PARAMETER" and the text written to it. */
	const char *fault_param;
	const char *fault;
	int bcd_lines; /* "time_bcd:" log lines the call writes (a rejected BCD record is two) */
	bool near_now; /* a time read within 1 s of the system's time */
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

		/* hclk: halted, with the oscillator flag set, from its first power-up on. */
		{"hclk0 GET_BATTERYALARM at first power-up: halted, oscillator failed", "hclk0",
		 RTC_IOCTL_GET_BATTERYALARM, ARG_BUF, 0, 0x3},
		{"hclk0 GET_TIME while halted (the frozen registers)", "hclk0", RTC_IOCTL_GET_TIME, ARG_BUF, 0, -1},
		{"hclk0 CLEAR_HALT", "hclk0", RTC_IOCTL_CLEAR_HALT, ARG_NULL, 0, -1},
		{"hclk0 GET_BATTERYALARM after CLEAR_HALT", "hclk0", RTC_IOCTL_GET_BATTERYALARM, ARG_BUF, 0, 0},
		{"hclk0 SET_TIME to the system's time", "hclk0", RTC_IOCTL_SET_TIME, ARG_NOW, 0, -1},
		{"hclk0 GET_TIME runs with the kernel's clock", "hclk0", RTC_IOCTL_GET_TIME, ARG_BUF, 0, -1,
		 .near_now = true},
		{"hclk0 GET_TEMPERATURE (no entry point)", "hclk0", RTC_IOCTL_GET_TEMPERATURE, ARG_BUF,
		 fw_code(OP_IOCTL, 1), -1},
		{"hclk0 GET_CAPABILITY", "hclk0", RTC_IOCTL_GET_CAPABILITY, ARG_BUF, 0, 0xF},
		{"hclk0 SET_TIME invalid time", "hclk0", RTC_IOCTL_SET_TIME, ARG_BAD_TIME, -EFAULT, -1},

		/* With faults: the framework reads up to three times. */
		{"hclk0 GET_TIME after two garbled reads", "hclk0", RTC_IOCTL_GET_TIME, ARG_BUF, 0, -1,
		 "hclk_model garble_reads", "hclk0 2", 4, true},
		{"hclk0 GET_TIME after three garbled reads: not BCD (-1, EPERM)", "hclk0", RTC_IOCTL_GET_TIME,
		 ARG_BUF, -EPERM, -1, "hclk_model garble_reads", "hclk0 3", 6},
		{"hclk0 GET_TIME after two failed reads", "hclk0", RTC_IOCTL_GET_TIME, ARG_BUF, 0, -1,
		 "hclk_model fail_reads", "hclk0 2 5", 0, true},
		{"hclk0 GET_TIME after three failed reads: the driver's EIO", "hclk0", RTC_IOCTL_GET_TIME,
		 ARG_BUF, -EIO, -1, "hclk_model fail_reads", "hclk0 3"},
		{"hclk0 GET_TIME after three failed reads: the driver's ETIMEDOUT", "hclk0",
		 RTC_IOCTL_GET_TIME, ARG_BUF, -ETIMEDOUT, -1, "hclk_model fail_reads", "hclk0 3 " STR(ETIMEDOUT)},
		{"hclk0 GET_TIME after one failed read", "hclk0", RTC_IOCTL_GET_TIME,
		 ARG_BUF, 0, -1, "hclk_model fail_reads", "hclk0 1 5", 0, true},
		{"hclk0 GET_TIME once the faults are spent", "hclk0", RTC_IOCTL_GET_TIME, ARG_BUF, 0, -1,
		 .near_now = true},

		/* tcxo: the oscillator-stopped flag from power-up, a temperature sensor. */
		{"tcxo0 GET_BATTERYALARM at power-up: oscillator stopped", "tcxo0",
		 RTC_IOCTL_GET_BATTERYALARM, ARG_BUF, 0, 0x1},
		{"tcxo0 CLEAR_HALT", "tcxo0", RTC_IOCTL_CLEAR_HALT, ARG_NULL, 0, -1},
		{"tcxo0 GET_BATTERYALARM after CLEAR_HALT", "tcxo0", RTC_IOCTL_GET_BATTERYALARM, ARG_BUF, 0, 0},
		{"tcxo0 GET_TEMPERATURE: 25.00 degrees", "tcxo0", RTC_IOCTL_GET_TEMPERATURE, ARG_BUF, 0, 2500},
		{"tcxo0 GET_CAPABILITY", "tcxo0", RTC_IOCTL_GET_CAPABILITY, ARG_BUF, 0, 0xB},
		{"tcxo0 SET_TIME to the system's time", "tcxo0", RTC_IOCTL_SET_TIME, ARG_NOW, 0, -1},
		{"tcxo0 GET_TIME runs with the kernel's clock", "tcxo0", RTC_IOCTL_GET_TIME, ARG_BUF, 0, -1,
		 .near_now = true},
		{"tcxo0 GET_TIME to NULL", "tcxo0", RTC_IOCTL_GET_TIME, ARG_NULL, -EFAULT, -1},
		{"tcxo0 GET_TEMPERATURE to NULL", "tcxo0", RTC_IOCTL_GET_TEMPERATURE, ARG_NULL, -EFAULT, -1},
		{"tcxo0 SET_TIME invalid time", "tcxo0", RTC_IOCTL_SET_TIME, ARG_BAD_TIME, -EFAULT, -1},
		{"tcxo0 GET_TIME after two garbled reads", "tcxo0", RTC_IOCTL_GET_TIME, ARG_BUF, 0, -1,
		 "tcxo_model garble_reads", "tcxo0 2", 4, true},
		{"tcxo0 GET_TIME after three failed reads: the driver's EIO", "tcxo0", RTC_IOCTL_GET_TIME,
		 ARG_BUF, -EIO, -1, "tcxo_model fail_reads", "tcxo0 3 5"},
		{"tcxo0 GET_TIME once the faults are spent", "tcxo0", RTC_IOCTL_GET_TIME, ARG_BUF, 0, -1,
		 .near_now = true},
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
		if (c->arg == ARG_BAD_TIME)
			buf.t = (rtc_time_info){0, 0, 0, 12, 1, 1, 13, 24};
		if (c->arg == ARG_NOW)
			buf.t = info_from_seconds(time(NULL));
		if (c->fault != NULL) {
			char module[64];
			const char *param = strchr(c->fault_param, ' ');
			int fr;

			snprintf(module, sizeof(module), "%.*s", (int)(param - c->fault_param), c->fault_param);
			fr = write_param(module, param + 1, c->fault);
			if (fr != 0) {
				check(false, c->name, "writing \"%s\" to %s: %s", c->fault, c->fault_param,
				      strerror(-fr));
				continue;
			}
		}
		int bcd_before = log_count("elog ch17 L2: time_bcd:");
		snprintf(path, sizeof(path), "/dev/%s", c->chip);
		fd = open(path, O_RDWR | O_CLOEXEC);
		if (fd < 0) {
			check(false, c->name, "open %s: %s", path, strerror(errno));
			continue;
		}
		r = do_ioctl(fd, c->cmd, c->arg == ARG_NULL ? NULL : &buf);
		time_t now = time(NULL);
		close(fd);
		int bcd_lines = log_count("elog ch17 L2: time_bcd:") - bcd_before;
		bool ok = r == c->result && bcd_lines == c->bcd_lines;
		if (ok && r == 0 && c->cmd == RTC_IOCTL_GET_TIME)
			ok = info_valid(&buf.t);
		if (ok && r == 0 && c->word >= 0)
			ok = buf.word == (uint32_t)c->word;
		if (ok && c->near_now)
			ok = labs((long)(info_seconds(&buf.t) - now)) <= 1;
		check(ok, c->name,
		      "result %ld (0x%lx), want %ld; word 0x%x; %d time_bcd lines, want %d; "
		      "time %ld, system %ld",
		      r, (unsigned long)r, c->result, buf.word, bcd_lines, c->bcd_lines,
		      (long)info_seconds(&buf.t), (long)now);
	}
}

/*
 * A word reaches the program in the processor's byte order, whatever the
 * kernel and the driver do with it on the way: the capability word 0xB is
 * 00 00 00 0b in memory on the big-endian board and 0b 00 00 00 on a PC.
 * The bytes below are the big-endian ones; a little-endian machine expects
 * them reversed.
 */
static void check_byte_order(void)
{
	static const struct {
		const char *chip;
		unsigned int cmd;
		const char *what;
		unsigned char be[4];
	} cases[] = {
		{"cmos0", RTC_IOCTL_GET_CAPABILITY, "capability word", {0x00, 0x00, 0x00, 0x0b}},
		{"hclk0", RTC_IOCTL_GET_CAPABILITY, "capability word", {0x00, 0x00, 0x00, 0x0f}},
		{"tcxo0", RTC_IOCTL_GET_TEMPERATURE, "temperature word", {0x00, 0x00, 0x09, 0xc4}},
	};
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	static const char order[] = "big";
	const bool big = true;
#else
	static const char order[] = "little";
	const bool big = false;
#endif
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
		unsigned char want[4], bytes[4];
		char path[64], name[160];
		int fd;
		long r;

		for (int k = 0; k < 4; ++k)
			want[k] = cases[i].be[big ? k : 3 - k];
		snprintf(path, sizeof(path), "/dev/%s", cases[i].chip);
		snprintf(name, sizeof(name), "%s %s arrives %s-endian (%02x %02x %02x %02x)", cases[i].chip,
			 cases[i].what, order, want[0], want[1], want[2], want[3]);
		fd = open(path, O_RDONLY | O_CLOEXEC);
		memset(bytes, 0xA5, sizeof(bytes));
		r = fd >= 0 ? do_ioctl(fd, cases[i].cmd, bytes) : -errno;
		if (fd >= 0)
			close(fd);
		check(r == 0 && memcmp(bytes, want, sizeof(want)) == 0, name,
		      "result %ld, bytes %02x %02x %02x %02x", r, bytes[0], bytes[1], bytes[2], bytes[3]);
	}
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

/* A byte of CMOS memory through /dev/port (index port 0x70, data port 0x71): 0 or -errno. */
static int cmos_byte(int port, unsigned char index, unsigned char *value, bool write)
{
	ssize_t n = pwrite(port, &index, 1, 0x70);

	if (n == 1)
		n = write ? pwrite(port, value, 1, 0x71) : pread(port, value, 1, 0x71);
	return n == 1 ? 0 : n < 0 ? -errno : -EIO;
}

/*
 * The century byte the firmware declares: the FADT's century field (byte
 * 108, in every revision of the table); 0 without an ACPI table or from a
 * shorter one. *revision gets the table's revision (byte 8), 0 without one.
 */
static unsigned char fadt_century(unsigned char *revision)
{
	unsigned char fadt[109];
	int fd = open("/sys/firmware/acpi/tables/FACP", O_RDONLY | O_CLOEXEC);
	ssize_t n = fd >= 0 ? pread(fd, fadt, sizeof(fadt), 0) : -1;

	if (fd >= 0)
		close(fd);
	*revision = n >= 9 ? fadt[8] : 0;
	return n == (ssize_t)sizeof(fadt) ? fadt[108] : 0;
}

/*
 * The CMOS driver writes a century byte only where the board declares one
 * (ACPI FADT); elsewhere byte 0x32 is the firmware's and must survive a set.
 * A century the record cannot mean (19) is planted there just before the
 * time is set through cmos0, and read back after. The emulator's clock
 * keeps its century in 0x32 on every board and takes it from there when a
 * set ends (a read of the byte gives the clock's century again), so the
 * byte is put back and the time set once more afterwards.
 */
static void check_century(void)
{
	unsigned char revision, declared = fadt_century(&revision), probe = declared != 0 ? declared : 0x32;
	unsigned char before = 0, planted, after = 0, ctrl = 0;
	char line[96];
	rtc_time_info now;
	int port = open("/dev/port", O_RDWR | O_CLOEXEC);
	int fd = open("/dev/cmos0", O_RDONLY | O_CLOEXEC);
	long r;

	if (declared != 0)
		snprintf(line, sizeof(line), "cmos_clock: century in CMOS byte 0x%02x, as the ACPI FADT declares",
			 declared);
	else
		snprintf(line, sizeof(line), "cmos_clock: no century byte declared, CMOS memory left alone");
	printf("rtcvm: ACPI FADT revision %u, century byte %#x\n", revision, declared);
	check(log_count(line) >= 1, declared != 0 ? "cmos_clock takes the FADT's century byte"
						  : "cmos_clock finds no declared century byte",
	      "no \"%s\" in the kernel log", line);
	if (!check(port >= 0 && fd >= 0 && cmos_byte(port, probe, &before, false) == 0 &&
			   cmos_byte(port, 0x0B, &ctrl, false) == 0,
		   "CMOS memory readable through /dev/port", "%s", strerror(errno))) {
		if (port >= 0)
			close(port);
		if (fd >= 0)
			close(fd);
		return;
	}
	planted = (ctrl & 0x04) ? 19 : 0x19;
	r = do_ioctl(fd, RTC_IOCTL_GET_TIME, &now);
	cmos_byte(port, probe, &planted, true);
	if (r == 0)
		r = do_ioctl(fd, RTC_IOCTL_SET_TIME, &now);
	cmos_byte(port, probe, &after, false);
	if (declared != 0) {
		unsigned char want = (ctrl & 0x04) ? 20 : 0x20;

		snprintf(line, sizeof(line), "SET_TIME writes the century to FADT byte 0x%02x", declared);
		check(r == 0 && after == want, line, "result %ld, byte %#x want %#x", r, after, want);
	} else {
		check(r == 0 && after == planted, "SET_TIME leaves CMOS byte 0x32 alone without a declared century",
		      "result %ld, byte %#x, planted %#x", r, after, planted);
	}
	cmos_byte(port, probe, &before, true);
	now = info_from_seconds(time(NULL));
	r = do_ioctl(fd, RTC_IOCTL_SET_TIME, &now);
	after = 0;
	cmos_byte(port, probe, &after, false);
	check(r == 0 && after == before && labs((long)(theirs_seconds() - time(NULL))) <= 1,
	      "CMOS byte and clock restored after the century check", "result %ld, byte %#x want %#x", r,
	      after, before);
	close(port);
	close(fd);
}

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

static int run_program(const char *path);

/* ---- rtcctl, the operator's tool, on the real device files ---- */

#define CTL_MAX_ARGS 10

/*
 * Runs rtcctl with args (NULL-terminated, without the program name); its
 * standard output and error into out and err. The exit status, 128 + the
 * signal for a crash, or -1 when it did not run.
 */
static int run_rtcctl(const char *const *args, char *out, size_t out_size, char *err, size_t err_size)
{
	static const char out_path[] = "/tmp/rtcctl.out", err_path[] = "/tmp/rtcctl.err";
	const char *argv[CTL_MAX_ARGS + 2] = {RTCCTL};
	int n = 0, status;
	pid_t pid;

	while (args[n] != NULL && n < CTL_MAX_ARGS) {
		argv[n + 1] = args[n];
		++n;
	}
	fflush(stdout);
	pid = fork();
	if (pid < 0)
		return -1;
	if (pid == 0) {
		int o = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int e = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (o < 0 || e < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(e, STDERR_FILENO) < 0)
			_exit(126);
		/* Neither the caller's environment nor a default device: every case names its own. */
		char *const envp[] = {NULL};
		execve(RTCCTL, (char *const *)argv, envp);
		_exit(127);
	}
	if (waitpid(pid, &status, 0) != pid)
		return -1;
	if (read_file(out_path, out, out_size) < 0)
		out[0] = '\0';
	if (read_file(err_path, err, err_size) < 0)
		err[0] = '\0';
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* ---- a JSON reader, enough to tell whether rtcctl's output parses ---- */

static const char *json_value(const char *p, int depth);

static const char *json_space(const char *p)
{
	while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
		++p;
	return p;
}

static const char *json_string(const char *p)
{
	if (*p++ != '"')
		return NULL;
	while (*p != '"') {
		if ((unsigned char)*p < 0x20)
			return NULL;
		if (*p == '\\') {
			++p;
			if (*p == 'u') {
				for (int i = 1; i <= 4; ++i)
					if (!((p[i] >= '0' && p[i] <= '9') || (p[i] >= 'a' && p[i] <= 'f') ||
					      (p[i] >= 'A' && p[i] <= 'F')))
						return NULL;
				p += 4;
			} else if (strchr("\"\\/bfnrt", *p) == NULL || *p == '\0') {
				return NULL;
			}
		}
		++p;
	}
	return p + 1;
}

static const char *json_number(const char *p)
{
	if (*p == '-')
		++p;
	if (*p == '0')
		++p;
	else if (*p >= '1' && *p <= '9')
		while (*p >= '0' && *p <= '9')
			++p;
	else
		return NULL;
	if (*p == '.') {
		if (*++p < '0' || *p > '9')
			return NULL;
		while (*p >= '0' && *p <= '9')
			++p;
	}
	if (*p == 'e' || *p == 'E') {
		++p;
		if (*p == '+' || *p == '-')
			++p;
		if (*p < '0' || *p > '9')
			return NULL;
		while (*p >= '0' && *p <= '9')
			++p;
	}
	return p;
}

/* An object or array: members separated by commas, keys for objects. */
static const char *json_container(const char *p, int depth, char close, bool keys)
{
	p = json_space(p + 1);
	if (*p == close)
		return p + 1;
	for (;;) {
		if (keys) {
			p = json_string(json_space(p));
			if (p == NULL || *(p = json_space(p)) != ':')
				return NULL;
			++p;
		}
		p = json_value(p, depth + 1);
		if (p == NULL)
			return NULL;
		p = json_space(p);
		if (*p == close)
			return p + 1;
		if (*p++ != ',')
			return NULL;
	}
}

static const char *json_value(const char *p, int depth)
{
	if (depth > 32)
		return NULL;
	p = json_space(p);
	switch (*p) {
	case '{': return json_container(p, depth, '}', true);
	case '[': return json_container(p, depth, ']', false);
	case '"': return json_string(p);
	case 't': return strncmp(p, "true", 4) == 0 ? p + 4 : NULL;
	case 'f': return strncmp(p, "false", 5) == 0 ? p + 5 : NULL;
	case 'n': return strncmp(p, "null", 4) == 0 ? p + 4 : NULL;
	default: return json_number(p);
	}
}

/* Number of lines of text that are each one JSON object; -1 when a line is not. */
static int json_lines(const char *text)
{
	int n = 0;

	while (*text != '\0') {
		const char *end = strchr(text, '\n');
		if (end == NULL || *json_space(text) != '{')
			return -1;
		const char *after = json_value(text, 0);
		if (after == NULL || (after != end && json_space(after) != end + 1))
			return -1;
		++n;
		text = end + 1;
	}
	return n;
}

/* 1 when text matches the extended regular expression re, 0 when not, -1 when re is bad. */
static int matches(const char *re, const char *text)
{
	regex_t rx;
	int r;

	if (regcomp(&rx, re, REG_EXTENDED | REG_NOSUB) != 0)
		return -1;
	r = regexec(&rx, text, 0, NULL, 0) == 0;
	regfree(&rx);
	return r;
}

#define TIME_RE "20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{2}"
#define WEEKDAY_RE "(Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day"
#define NO_DEVICE "No such device (errno 19)\n"
#define NO_ENTRY_POINT "failed with code 0xc5ec7f00 (-974356736)\n"

struct ctl_case {
	const char *args[CTL_MAX_ARGS + 1];
	int status;
	const char *out;  /* an extended regular expression for the whole standard output */
	const char *err;  /* text the standard error ends with; NULL: it stays empty */
	int json;         /* with --json: the number of JSON objects on standard output */
};

/*
 * Every command on every chip, and what rtcctl makes of each result: the
 * word in hex and decimal, the errno's text for a chip without a driver, the
 * framework's code in hex for a command the driver lacks, exit status 2 and
 * no device call for a time that cannot be one. hclk0 and tcxo0 have been
 * through CLEAR_HALT in the ioctl cases.
 */
static const struct ctl_case kCtlCases[] = {
	{{"--device", "/dev/cmos0", "show"}, 0, "^" TIME_RE " " WEEKDAY_RE "\n$"},
	{{"--device", "/dev/cmos0", "alarm"}, 0, "^battery-alarm word 0x00000000 \\(0\\)\n$"},
	{{"--device", "/dev/cmos0", "temp"}, 1, "^$", "rtcctl: temp: /dev/cmos0: " NO_ENTRY_POINT},
	{{"--device", "/dev/cmos0", "caps"}, 0, "^capability word 0x0000000b \\(11\\)\n$"},
	{{"--device", "/dev/cmos0", "clear-halt"}, 0, "^halt cleared\n$"},

	{{"--device", "/dev/hclk0", "show"}, 0, "^" TIME_RE " " WEEKDAY_RE "\n$"},
	{{"--device", "/dev/hclk0", "alarm"}, 0, "^battery-alarm word 0x00000000 \\(0\\)\n$"},
	{{"--device", "/dev/hclk0", "temp"}, 1, "^$", "rtcctl: temp: /dev/hclk0: " NO_ENTRY_POINT},
	{{"--device", "/dev/hclk0", "caps"}, 0, "^capability word 0x0000000f \\(15\\)\n$"},
	{{"--device", "/dev/hclk0", "clear-halt"}, 0, "^halt cleared\n$"},
	{{"--device", "/dev/hclk0", "set", "2031-05-06T07:08:09.10", "show"}, 0,
	 "^set 2031-05-06T07:08:09.10 Tuesday\n2031-05-06T07:08:(09|10)\\.[0-9]{2} Tuesday\n$"},

	{{"--device", "/dev/tcxo0", "show"}, 0, "^" TIME_RE " " WEEKDAY_RE "\n$"},
	{{"--device", "/dev/tcxo0", "alarm"}, 0, "^battery-alarm word 0x00000000 \\(0\\)\n$"},
	{{"--device", "/dev/tcxo0", "temp"}, 0, "^temperature word 0x000009c4 \\(2500\\)\n$"},
	{{"--device", "/dev/tcxo0", "caps"}, 0, "^capability word 0x0000000b \\(11\\)\n$"},
	{{"--device", "/dev/tcxo0", "clear-halt"}, 0, "^halt cleared\n$"},
	/* The chip keeps whole seconds: the hundredths are dropped. */
	{{"--device", "/dev/tcxo0", "set", "2031-05-06T07:08:09.10", "show"}, 0,
	 "^set 2031-05-06T07:08:09.10 Tuesday\n2031-05-06T07:08:(09|10)\\.00 Tuesday\n$"},

	{{"--device", "/dev/ghost0", "show"}, 1, "^$", "rtcctl: show: /dev/ghost0: " NO_DEVICE},
	{{"--device", "/dev/ghost0", "set", "2030-01-01T00:00:00"}, 1, "^$", "rtcctl: set: /dev/ghost0: " NO_DEVICE},
	{{"--device", "/dev/ghost0", "set", "now"}, 1, "^$", "rtcctl: set: /dev/ghost0: " NO_DEVICE},
	{{"--device", "/dev/ghost0", "alarm"}, 1, "^$", "rtcctl: alarm: /dev/ghost0: " NO_DEVICE},
	{{"--device", "/dev/ghost0", "temp"}, 1, "^$", "rtcctl: temp: /dev/ghost0: " NO_DEVICE},
	{{"--device", "/dev/ghost0", "caps"}, 1, "^$", "rtcctl: caps: /dev/ghost0: " NO_DEVICE},
	{{"--device", "/dev/ghost0", "clear-halt"}, 1, "^$", "rtcctl: clear-halt: /dev/ghost0: " NO_DEVICE},

	/* Commands run in order and the first failure ends the run. */
	{{"--device", "/dev/hclk0", "caps", "temp", "alarm"}, 1, "^capability word 0x0000000f \\(15\\)\n$",
	 "rtcctl: temp: /dev/hclk0: " NO_ENTRY_POINT},
	/* Refused before the device file is opened, so a chip without a driver cannot answer. */
	{{"--device", "/dev/ghost0", "set", "2023-02-30T00:00:00"}, 2, "^$", ""},
	{{"--device", "/dev/ghost0", "set", "2100-01-01T00:00:00"}, 2, "^$", ""},
	{{"--device", "/dev/no_such_chip", "show"}, 1, "^$",
	 "rtcctl: show: /dev/no_such_chip: No such file or directory (errno 2)\n"},

	/* For scripts: one JSON object per command, failures included. */
	{{"--json", "--device", "/dev/tcxo0", "show", "alarm", "temp", "caps", "clear-halt"}, 0,
	 "^\\{\"command\":\"show\",\"device\":\"/dev/tcxo0\",\"ok\":true,\"time\":\"" TIME_RE "\",\"weekday\":\"" WEEKDAY_RE "\",\"day_of_week\":[1-7]\\}\n"
	 "\\{\"command\":\"alarm\",\"device\":\"/dev/tcxo0\",\"ok\":true,\"word\":0,\"hex\":\"0x00000000\"\\}\n"
	 "\\{\"command\":\"temp\",\"device\":\"/dev/tcxo0\",\"ok\":true,\"word\":2500,\"hex\":\"0x000009c4\"\\}\n"
	 "\\{\"command\":\"caps\",\"device\":\"/dev/tcxo0\",\"ok\":true,\"word\":11,\"hex\":\"0x0000000b\"\\}\n"
	 "\\{\"command\":\"clear-halt\",\"device\":\"/dev/tcxo0\",\"ok\":true\\}\n$",
	 NULL, 5},
	{{"--json", "--device", "/dev/ghost0", "show"}, 1,
	 "^\\{\"command\":\"show\",\"device\":\"/dev/ghost0\",\"ok\":false,\"errno\":19,\"error\":\"No such device\"\\}\n$",
	 "rtcctl: show: /dev/ghost0: " NO_DEVICE, 1},
	{{"--json", "--device", "/dev/hclk0", "temp"}, 1,
	 "\"ok\":false,\"code\":\"0xc5ec7f00\",\"result\":-974356736\\}\n$",
	 "rtcctl: temp: /dev/hclk0: " NO_ENTRY_POINT, 1},
	{{"--json", "list"}, 0,
	 "^\\{\"command\":\"list\",\"ok\":true,\"chips\":\\[\\{\"index\":0,\"chip_name\":\"cmos0\",.*"
	 "\\{\"index\":3,\"chip_name\":\"tcxo0\",\"drv_name\":\"tcxo\",\"bus_name\":\"i2c-1\",\"bus_type\":0\\}\\],"
	 "\"drivers\":\\[\\{\"index\":0,\"drv_name\":\"cmos_clock\"\\},\\{\"index\":1,\"drv_name\":\"hclk\"\\},"
	 "\\{\"index\":2,\"drv_name\":\"tcxo\"\\}\\]\\}\n$",
	 NULL, 1},
};

static void ctl_name(const struct ctl_case *c, char *name, size_t size)
{
	size_t len = (size_t)snprintf(name, size, "rtcctl");
	for (int i = 0; c->args[i] != NULL && len < size; ++i)
		len += (size_t)snprintf(name + len, size - len, " %s", c->args[i]);
}

static bool ends_with(const char *text, const char *tail)
{
	size_t a = strlen(text), b = strlen(tail);
	return a >= b && strcmp(text + a - b, tail) == 0;
}

static void check_rtcctl_cases(void)
{
	static char out[16384], err[4096];

	for (size_t i = 0; i < sizeof(kCtlCases) / sizeof(kCtlCases[0]); ++i) {
		const struct ctl_case *c = &kCtlCases[i];
		char name[256];
		int status = run_rtcctl(c->args, out, sizeof(out), err, sizeof(err));
		int m = matches(c->out, out);
		int objects = c->json > 0 ? json_lines(out) : 0;

		ctl_name(c, name, sizeof(name));
		bool ok = status == c->status && m == 1 && objects == c->json &&
			  (c->err == NULL ? err[0] == '\0' : ends_with(err, c->err));
		/* Exit status 2 comes with what is wrong with the input. */
		if (ok && c->status == 2)
			ok = strncmp(err, "rtcctl: set: ", 13) == 0;
		check(ok, name, "exit %d want %d; output %s\"%s\"; %d JSON objects want %d; error \"%s\"",
		      status, c->status, m < 0 ? "(bad pattern) " : "", out, objects, c->json, err);
	}
}

/* A listing as rtcctl prints it: without the carriage returns and the leading blank line. */
static void plain_listing(const char *text, char *out, size_t size)
{
	size_t n = 0;

	while (*text == '\r' || *text == '\n')
		++text;
	for (; *text != '\0' && n + 1 < size; ++text)
		if (*text != '\r')
			out[n++] = *text;
	out[n] = '\0';
}

/* rtcctl's time line as seconds, or -1. */
static time_t ctl_seconds(const char *out)
{
	struct tm tm = {0};

	if (sscanf(out, "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
		   &tm.tm_sec) != 6)
		return -1;
	tm.tm_year -= 1900;
	tm.tm_mon -= 1;
	return timegm(&tm);
}

/* rtcctl against the kernel's own driver of the same chip, and the models against the kernel's clock. */
static void check_rtcctl_clocks(void)
{
	static char out[4096], err[4096];
	char want[8192], plain[4096];
	time_t theirs, before, after;
	int status;

	/* list: both listings, as the framework writes them (checked byte for byte above). */
	const char *const list[] = {"list", NULL};
	status = run_rtcctl(list, out, sizeof(out), err, sizeof(err));
	plain_listing(kChipListing, want, sizeof(want));
	plain_listing(kDrvListing, plain, sizeof(plain));
	strncat(want, plain, sizeof(want) - strlen(want) - 1);
	check(status == 0 && strcmp(out, want) == 0 && err[0] == '\0', "rtcctl list shows both listings",
	      "exit %d, output \"%s\", error \"%s\"", status, out, err);

	const char *const show[] = {"--device", "/dev/cmos0", "show", NULL};
	status = run_rtcctl(show, out, sizeof(out), err, sizeof(err));
	theirs = theirs_seconds();
	check(status == 0 && theirs >= 0 && labs((long)(ctl_seconds(out) - theirs)) <= 1,
	      "rtcctl --device /dev/cmos0 show agrees with /dev/rtc0 RTC_RD_TIME",
	      "exit %d, rtcctl \"%s\" (%ld), /dev/rtc0 %ld", status, out, (long)ctl_seconds(out), (long)theirs);

	/* Through our framework, back through the kernel's driver; the bound allows for the time rtcctl takes. */
	const char *const set[] = {"--device", "/dev/cmos0", "set", "2036-02-29T23:59:58.00", NULL};
	struct tm tm = {.tm_year = 136, .tm_mon = 1, .tm_mday = 29, .tm_hour = 23, .tm_min = 59, .tm_sec = 58};
	time_t set_to = timegm(&tm);
	before = time(NULL);
	status = run_rtcctl(set, out, sizeof(out), err, sizeof(err));
	theirs = theirs_seconds();
	after = time(NULL);
	check(status == 0 && strcmp(out, "set 2036-02-29T23:59:58.00 Friday\n") == 0 && theirs >= set_to &&
		      theirs <= set_to + (after - before) + 1,
	      "rtcctl set on cmos0 reads back through /dev/rtc0", "exit %d, \"%s\", /dev/rtc0 %ld, set %ld",
	      status, out, (long)theirs, (long)set_to);

	/* set now, on every bound chip: each then agrees with the system's time. */
	static const char *const chips[] = {"/dev/cmos0", "/dev/hclk0", "/dev/tcxo0"};
	for (size_t i = 0; i < sizeof(chips) / sizeof(chips[0]); ++i) {
		const char *const now[] = {"--device", chips[i], "set", "now", NULL};
		const char *const back[] = {"--device", chips[i], "show", NULL};
		char name[128];
		int s1 = run_rtcctl(now, out, sizeof(out), err, sizeof(err));
		int s2 = run_rtcctl(back, out, sizeof(out), err, sizeof(err));
		time_t sys = time(NULL), chip = ctl_seconds(out);

		if (i == 0)
			theirs = theirs_seconds();
		snprintf(name, sizeof(name), "rtcctl --device %s set now, show: the system's time", chips[i]);
		check(s1 == 0 && s2 == 0 && labs((long)(chip - sys)) <= 1 &&
			      (i != 0 || labs((long)(theirs - sys)) <= 1),
		      name, "exit %d and %d, chip \"%s\" (%ld), system %ld, /dev/rtc0 %ld", s1, s2, out,
		      (long)chip, (long)sys, i == 0 ? (long)theirs : 0L);
	}
}

/* The models refuse what is not a fault for a chip they drive. */
static void check_fault_params(void)
{
	static const struct {
		const char *module, *param, *text;
		int result;
	} cases[] = {
		{"hclk_model", "garble_reads", "ghost0 1", -ENODEV},
		{"hclk_model", "fail_reads", "tcxo0 1 5", -ENODEV},
		{"tcxo_model", "garble_reads", "tcxo0", -EINVAL},
		{"tcxo_model", "fail_reads", "tcxo0 1 0", -EINVAL},
		{"tcxo_model", "fail_reads", "tcxo0 1 4096", -EINVAL},
		{"hclk_model", "fail_reads", "hclk0 0", 0},
		{"tcxo_model", "garble_reads", "tcxo0 0", 0},
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
		char name[160];
		int r = write_param(cases[i].module, cases[i].param, cases[i].text);

		snprintf(name, sizeof(name), "%s %s \"%s\" gives %s", cases[i].module, cases[i].param,
			 cases[i].text, cases[i].result == 0 ? "success" : strerror(-cases[i].result));
		check(r == cases[i].result, name, "%d (%s)", r, strerror(-r));
	}
}

/* Bad input and a soak, after everything else and before the log scan. */
static void check_stress(void)
{
	int status = run_program(RTC_STRESS);

	check(status == 0, "rtc_stress: bad input and driver reloads under load", "exit status %d", status);
}

/* Each "rtc_kcaller: ok/FAIL" line is one check. */
static void check_kernel_caller(void)
{
	int r = guest_load_module(g_moddir, "rtc_kcaller", "chip=cmos0 unbound=ghost0 driver=cmos_clock");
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
	/* One record each: a kernel that holds a text without a line end back
	 * would merge the two, or show the second only after a later message. */
	check(log_records("rtc readerg stub") == 1 && log_records("rtc writereg stub") == 1,
	      "register stubs write their text to the kernel log, one record each",
	      "%d and %d whole records (%d and %d lines containing them)",
	      log_records("rtc readerg stub"), log_records("rtc writereg stub"),
	      log_count("rtc readerg stub"), log_count("rtc writereg stub"));
	check(log_count("elog ch17 L1: rtc no_such_chip get time find chip fail") == 1,
	      "access failures logged on channel 17", "message missing");
	r = guest_unload_module("rtc_kcaller");
	check(r == 0, "unload rtc_kcaller", "%s", strerror(-r));
}

/* Both listings; one that cannot be read shows as empty. */
static void read_listings(char *chips, char *drivers, size_t size)
{
	if (read_file("/sys/kernel/rtc_chip/rtc_chip_list", chips, size) < 0)
		chips[0] = '\0';
	if (read_file("/sys/kernel/rtc_chip/rtc_drv_list", drivers, size) < 0)
		drivers[0] = '\0';
}

/*
 * A kernel-caller run that stops part way leaves its own chip (whose record
 * lives in the module) and driver registered; unloading the module must take
 * them along, or the next listing, and rtc's stop, read the module's freed
 * memory.
 */
static void check_kernel_caller_exit(void)
{
	static const struct {
		const char *params;
		bool driver; /* its driver registered and bound as well */
	} cases[] = {
		{"stop_after=1", false},
		{"stop_after=2", true},
	};
	char chips[4096], drivers[4096], name[128];
	size_t i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
		int r = guest_load_module(g_moddir, "rtc_kcaller", cases[i].params);
		bool listed;

		snprintf(name, sizeof(name), "rtc_kcaller %s loads, its chip%s listed", cases[i].params,
			 cases[i].driver ? " and driver" : "");
		read_listings(chips, drivers, sizeof(chips));
		listed = strstr(chips, "chip_name:kc0\r\n") != NULL &&
			 (strstr(drivers, "drv_name:kc_mem\r\n") != NULL) == cases[i].driver;
		check(r == 0 && listed && access("/dev/kc0", F_OK) == 0, name, "load %s, listed %d",
		      strerror(-r), listed);

		r = guest_unload_module("rtc_kcaller");
		snprintf(name, sizeof(name), "unloading rtc_kcaller %s removes what it made", cases[i].params);
		read_listings(chips, drivers, sizeof(chips));
		check(r == 0 && strstr(chips, "kc0") == NULL && strstr(drivers, "kc_mem") == NULL &&
			      access("/dev/kc0", F_OK) != 0,
		      name, "unload %s; chips \"%s\", drivers \"%s\"", strerror(-r), chips, drivers);
	}
}

/*
 * The kernel caller again, as the by-name race check: its threads call by
 * name while chips and a driver come and go. The kernel's checkers judge
 * it (the log watcher); here only that it ran to its end.
 */
static void check_race(void)
{
	int before = log_count("rtc_kcaller: race done, 300 rounds");
	int r = guest_load_module(g_moddir, "rtc_kcaller", "chip=cmos0 race_rounds=300");

	check(r == 0, "load rtc_kcaller race_rounds=300", "%s", strerror(-r));
	check(log_count("rtc_kcaller: race done, 300 rounds") == before + 1 &&
		      log_count("rtc_kcaller: FAIL race") == 0,
	      "by-name calls race chip and driver removal", "no \"race done\" line, or a failed step");
	r = guest_unload_module("rtc_kcaller");
	check(r == 0, "unload rtc_kcaller after the race", "%s", strerror(-r));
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

	r = guest_unload_module("boardcfg");
	check(r == -EWOULDBLOCK || r == -EBUSY, "boardcfg stays while rtc uses it", "%s", strerror(-r));
	r = guest_unload_module("rtc");
	check(r == -EWOULDBLOCK || r == -EBUSY, "rtc stays while its drivers use it", "%s", strerror(-r));

	fd = open("/dev/cmos0", O_RDWR | O_CLOEXEC);
	check(fd >= 0, "open cmos0 before its driver goes", "%s", strerror(errno));
	/* Counted from here: the soak has loaded and unloaded the driver before. */
	int unbound = log_count("cmos_clock: cmos0 unbound");
	r = guest_unload_module("cmos_clock");
	check(r == 0, "unload cmos_clock", "%s", strerror(-r));
	check(log_count("cmos_clock: cmos0 unbound") == unbound + 1, "driver exit ran on unload",
	      "%d times logged, want %d", log_count("cmos_clock: cmos0 unbound"), unbound + 1);
	rtc_time_info t;
	long ir = do_ioctl(fd, RTC_IOCTL_GET_TIME, &t);
	check(ir == -ENODEV, "open file of an unbound chip answers ENODEV", "result %ld", ir);

	/* The model drivers unbind their chips on the way out, too. */
	for (size_t i = 1; i < N_DRIVERS; ++i) {
		char name[96], path[32];
		int mfd;

		r = guest_unload_module(kDrivers[i]);
		snprintf(name, sizeof(name), "unload %s", kDrivers[i]);
		check(r == 0, name, "%s", strerror(-r));
		snprintf(path, sizeof(path), "/dev/%s", kDriverChips[i]);
		mfd = open(path, O_RDONLY | O_CLOEXEC);
		ir = mfd >= 0 ? do_ioctl(mfd, RTC_IOCTL_GET_TIME, &t) : -errno;
		if (mfd >= 0)
			close(mfd);
		snprintf(name, sizeof(name), "%s unbound once %s is gone", path, kDrivers[i]);
		check(ir == -ENODEV, name, "result %ld", ir);
	}

	/* The character device and its file operations each pin their owner. */
	long n = read_file("/sys/module/rtc/refcnt", buf, sizeof(buf));
	check(n > 0 && atoi(buf) > 0, "an open device file holds the rtc module", "refcnt \"%s\"", buf);
	r = guest_unload_module("rtc");
	check(r == -EWOULDBLOCK || r == -EBUSY, "rtc refuses to unload with a device file open", "%s",
	      strerror(-r));
	check(module_loaded("rtc") && access("/dev/cmos0", F_OK) == 0, "rtc still whole after refusal",
	      "module or node gone");
	close(fd);
	n = read_file("/sys/module/rtc/refcnt", buf, sizeof(buf));
	check(n > 0 && atoi(buf) == 0, "closing the file releases the rtc module", "refcnt \"%s\"", buf);

	r = guest_unload_module("rtc");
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
	r = guest_unload_module("boardcfg");
	check(r == 0, "unload boardcfg", "%s", strerror(-r));
	r = guest_unload_module("diag");
	check(r == 0, "unload diag", "%s", strerror(-r));
	r = guest_unload_module("elog");
	check(r == 0, "unload elog", "%s", strerror(-r));
}

/*
 * rtc loaded again at once after each unload, ten times: whatever its stop
 * leaves for a delayed release (the kernel delays every kobject release
 * under DEBUG_KOBJECT_RELEASE) must not stand in the way of the next start,
 * which needs its diagnostics object and listings again.
 */
static void check_reload(void)
{
	int i, r = 0, bad = 0;

	r = guest_load_module(g_moddir, "elog", "");
	if (r == 0)
		r = guest_load_module(g_moddir, "diag", "");
	if (r == 0)
		r = guest_load_module(g_moddir, "boardcfg", "table=" BOARD_TABLE);
	if (!check(r == 0, "load elog, diag and boardcfg for the reloads", "%s", strerror(-r)))
		return;
	for (i = 0; i < 10 && r == 0; ++i) {
		r = guest_load_module(g_moddir, "rtc", "");
		if (r == 0 && access("/sys/kernel/rtc_chip/rtc_chip_list", F_OK) != 0)
			++bad;
		if (r == 0)
			r = guest_unload_module("rtc");
	}
	if (r != 0)
		check(false, "rtc loads again at once after its unload, 10 times, with its listings",
		      "round %d: %s", i, strerror(-r));
	else
		check(bad == 0, "rtc loads again at once after its unload, 10 times, with its listings",
		      "%d of 10 starts without listings", bad);
	guest_unload_module("boardcfg");
	guest_unload_module("diag");
	guest_unload_module("elog");
}

/* ---- the kernel's checkers ---- */

/*
 * What the kernel's checkers print when they find something: lockdep, RCU,
 * KASAN, the sleep-in-atomic check, refcount_t, the list and object
 * checks, WARN and BUG, oopses, hung tasks and sysfs name clashes. Matched
 * on every record as it is written (a child reads /dev/kmsg throughout the
 * run), so neither the size of the kernel's ring nor that of a copy decides
 * what is seen. Banners such as "RCU lockdep checking is enabled" are no
 * report and match nothing here.
 */
static const char *const kReports[] = {
	"possible recursive locking",
	"possible circular locking",
	"inconsistent lock state",
	"suspicious RCU usage",
	"turning off the locking correctness validator",
	"BUG: KASAN",
	"BUG: sleeping function",
	"refcount_t:",
	"list_add corruption",
	"list_del corruption",
	"ODEBUG:",
	"WARNING:",
	"BUG:",
	"kernel BUG",
	"Oops",
	"general protection fault",
	"Call Trace",
	"INFO: task",
	"UBSAN:",
	"cannot create duplicate filename",
};
#define N_REPORTS (sizeof(kReports) / sizeof(kReports[0]))
#define KERNEL_REPORTS "/tmp/kernel-reports"
/* Lines of a report kept after its first, so that a failure shows where. */
#define REPORT_CONTEXT 8

static pid_t g_log_watcher = -1;
static volatile sig_atomic_t g_log_watch_stop;
/*
 * Under fault injection the kernel itself warns of each failed allocation
 * with a stack dump (rate-limited): those dumps, under their own "vmalloc
 * error" or "page allocation failure" headers, are outcomes the sweep
 * causes, not reports; a bare "Call Trace" is not matched then. Every
 * checker's report has its own header above.
 */
static bool g_stack_dumps_expected;

static void log_watch_stop(int sig)
{
	(void)sig;
	g_log_watch_stop = 1;
}

static bool is_report(const char *msg)
{
	size_t i;

	for (i = 0; i < N_REPORTS; ++i)
		if (strstr(msg, kReports[i]) != NULL &&
		    !(g_stack_dumps_expected && strcmp(kReports[i], "Call Trace") == 0))
			return true;
	return false;
}

/*
 * The watcher: every record from the first of the boot on, each report line
 * and the lines after it into KERNEL_REPORTS. Asked to stop (SIGTERM) it
 * reads what is left and ends; its exit status is 1 when records were
 * overwritten before it read them, 2 when it could not read the log.
 */
static void watch_kernel_log(void)
{
	struct sigaction sa = {.sa_handler = log_watch_stop};
	char rec[8192];
	int fd, context = 0, lost = 0;
	FILE *out;

	sigaction(SIGTERM, &sa, NULL);
	fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	out = fopen(KERNEL_REPORTS, "w");
	if (fd < 0 || out == NULL)
		_exit(2);
	for (;;) {
		ssize_t n = read(fd, rec, sizeof(rec) - 1);
		if (n < 0 && errno == EPIPE) {
			lost = 1;
			continue;
		}
		if (n < 0 && errno == EAGAIN) {
			struct pollfd p = {.fd = fd, .events = POLLIN};
			if (g_log_watch_stop)
				break;
			poll(&p, 1, 200);
			continue;
		}
		if (n <= 0)
			break;
		char *msg = kmsg_text(rec, n);
		if (msg == NULL)
			continue;
		if (is_report(msg)) {
			fprintf(out, "%s\n", msg);
			context = REPORT_CONTEXT;
		} else if (context > 0) {
			fprintf(out, "  %s\n", msg);
			--context;
		}
		fflush(out);
	}
	fclose(out);
	_exit(lost);
}

static void start_log_watcher(void)
{
	unlink(KERNEL_REPORTS);
	g_log_watcher = fork();
	if (g_log_watcher == 0)
		watch_kernel_log();
}

/* Stops the watcher and checks that it saw every record and no report. */
static void check_kernel_reports(void)
{
	static char reports[1 << 16];
	int status = -1;
	size_t i;

	if (g_log_watcher > 0) {
		kill(g_log_watcher, SIGTERM);
		if (waitpid(g_log_watcher, &status, 0) != g_log_watcher)
			status = -1;
	}
	check(g_log_watcher > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0,
	      "every kernel log record read as written", "%s (status %d)",
	      WIFEXITED(status) && WEXITSTATUS(status) == 1 ? "records overwritten before they were read"
							     : "the log watcher failed",
	      status);
	long n = read_file(KERNEL_REPORTS, reports, sizeof(reports));
	if (n < 0)
		reports[0] = '\0';
	for (i = 0; i < N_REPORTS; ++i) {
		const char *hit = strstr(reports, kReports[i]);
		char name[96];
		snprintf(name, sizeof(name), "no \"%s\" in the kernel log", kReports[i]);
		if (g_stack_dumps_expected && strcmp(kReports[i], "Call Trace") == 0)
			continue;
		if (hit == NULL) {
			check(true, name, " ");
			continue;
		}
		while (hit > reports && hit[-1] != '\n')
			--hit;
		const char *end = hit;
		int lines = 0;
		while (*end != '\0' && lines <= REPORT_CONTEXT) {
			end += strcspn(end, "\n");
			if (*end == '\n')
				++end;
			++lines;
			if (*end != ' ')
				break; /* the next report */
		}
		check(false, name, "\n%.*s", (int)(end - hit), hit);
	}
}

/* Mounts debugfs on /sys/kernel/debug when the kernel has it: true if mounted. */
static bool mount_debugfs(void)
{
	struct stat st;

	if (stat("/sys/kernel/debug", &st) != 0)
		return false;
	if (mount("debugfs", "/sys/kernel/debug", "debugfs", 0, NULL) != 0 && errno != EBUSY)
		return false;
	return true;
}

/*
 * A leak the kernel makes, not we: 6.1's __class_register keeps the name
 * kobject_set_name gave it when kset_register fails (a fault injected into
 * a class creation shows it). The class object itself is a separate report
 * (its allocation in class_create), so a class we leak is still seen.
 */
static bool kernel_own_leak(const char *block, size_t len)
{
	return memmem(block, len, "kstrdup_const", 13) != NULL &&
	       memmem(block, len, "kobject_set_name", 16) != NULL &&
	       memmem(block, len, "__class_register", 16) != NULL;
}

/*
 * After everything is unloaded: kmemleak scans twice, five seconds apart
 * (it reports an object only once it has been unreferenced through a scan
 * and is old enough), and every object it lists fails, except the kernel's
 * own above (counted). Kernels without kmemleak say so and check nothing.
 */
static void check_kmemleak(void)
{
	static char leaks[1 << 16];
	const char *path = "/sys/kernel/debug/kmemleak";
	int round, theirs = 0, ours = 0;
	const char *first = NULL, *p;
	size_t first_len = 0;
	long n = -1;

	if (!mount_debugfs() || access(path, F_OK) != 0) {
		printf("rtcvm: no kmemleak in this kernel\n");
		return;
	}
	for (round = 0; round < 2; ++round) {
		int fd = open(path, O_WRONLY | O_CLOEXEC);
		bool ok = fd >= 0 && write(fd, "scan", 4) == 4;
		if (fd >= 0)
			close(fd);
		if (!check(ok, round == 0 ? "kmemleak scan" : "kmemleak scan again", "%s", strerror(errno)))
			return;
		if (round == 0)
			sleep(5);
	}
	n = read_file(path, leaks, sizeof(leaks));
	for (p = n > 0 ? strstr(leaks, "unreferenced object") : NULL; p != NULL;) {
		const char *next = strstr(p + 1, "unreferenced object");
		size_t len = next != NULL ? (size_t)(next - p) : strlen(p);
		if (kernel_own_leak(p, len)) {
			++theirs;
		} else {
			++ours;
			if (first == NULL) {
				first = p;
				first_len = len;
			}
		}
		p = next;
	}
	if (theirs > 0)
		printf("rtcvm: kmemleak: %d objects of 6.1's __class_register (the name of a class whose "
		       "registration failed), the kernel's own leak\n", theirs);
	if (n < 0)
		check(false, "kmemleak finds no unreferenced object", "%s: %s", path, strerror((int)-n));
	else if (!check(ours == 0, "kmemleak finds no unreferenced object", "%d objects; the first:", ours))
		printf("%.*s\n", (int)first_len, first);
}

/*
 * The kernel's own verdicts, whatever the log held: the taint flags (a
 * warning, an oops, a KASAN report each set one; only out-of-tree, and on
 * kernels that check signatures unsigned, modules may have been loaded)
 * and, where lockdep runs, that it is still running (it stops at the first
 * fault it reports).
 */
static void check_kernel_state(void)
{
	static const char kTaint[] = "PFSRMBUDAWCIOELKXTN";
	const unsigned long allowed = (1ul << 12) | (1ul << 13); /* O, E */
	char buf[4096], letters[32] = "";
	unsigned long taint = 0;
	size_t bit, k = 0;

	if (read_file("/proc/sys/kernel/tainted", buf, sizeof(buf)) > 0)
		taint = strtoul(buf, NULL, 10);
	for (bit = 0; bit < sizeof(kTaint) - 1; ++bit)
		if (taint & ~allowed & (1ul << bit))
			letters[k++] = kTaint[bit];
	check((taint & ~allowed) == 0, "the kernel is tainted by nothing but our modules",
	      "tainted %lu (%s)", taint, letters);
	if (read_file("/proc/lockdep_stats", buf, sizeof(buf)) > 0) {
		const char *p = strstr(buf, "debug_locks:");
		int on = p != NULL ? atoi(p + strlen("debug_locks:")) : -1;
		check(on == 1, "lockdep still running at the end", "debug_locks %d (-1: no such line)", on);
	}
}

static void check_kernel_checkers(void)
{
	check(!g_log_full, "the test's copy of the kernel log held every line", "%zu bytes full",
	      sizeof(g_log));
	check_kmemleak();
	check_kernel_reports();
	check_kernel_state();
}

/* ---- the fault sweep: every fallible kernel call failed in turn ---- */

/*
 * rtc_sweep fails each injection site of each operation in turn and judges
 * each outcome (its exit status); what the kernel's checkers report
 * meanwhile is judged here, with the kmemleak scans after it has unloaded
 * everything.
 */
static int run_sweep(void)
{
	g_stack_dumps_expected = true;
	start_log_watcher();
	int status = run_program(RTC_SWEEP);
	check(status == 0, "the fault sweep: every outcome allowed, nothing left", "rtc_sweep exit status %d",
	      status);
	check_kernel_checkers();
	printf("%d passed, %d failed\n", g_passed, g_failed);
	return g_failed == 0 && g_passed > 0 ? 0 : 1;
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
	start_log_watcher();
	log_refresh();
	check_processor_clocks();
	check_wakeups();
	check_load_order();
	if (module_loaded("rtc") && module_loaded("cmos_clock")) {
		check_module_description();
		check_nodes();
		check_listings();
		check_ioctls();
		check_byte_order();
		check_agreement();
		check_century();
		report_figures();
		check_unprivileged();
		check_fault_params();
		check_rtcctl_cases();
		check_rtcctl_clocks();
		check_kernel_caller();
		check_kernel_caller_exit();
		check_race();
		check_scripts();
		check_stress();
		check_unload();
		check_reload();
	}
	check_kernel_checkers();

	printf("%d passed, %d failed\n", g_passed, g_failed);
	return g_failed == 0 && g_passed > 0 ? 0 : 1;
}

/* ---- the demonstration: rtcsim's story, on the real kernel ---- */

/*
 * One narration, then the lines it explains, each with the exit status it
 * must have (some show a refusal on purpose). A line is an rtcctl command
 * line, "fault MODULE PARAMETER TEXT" (a chip model's fault), or "log": the
 * framework's kernel-log lines since the last "log".
 */
struct demo_line {
	const char *line;
	int status;
};

struct demo_step {
	const char *say;
	struct demo_line lines[4];
};

static const struct demo_step kDemo[] = {
	{"The framework's two listings: every chip of the board, and the drivers loaded.\n"
	 "ghost0 names the driver no_such_driver, which is not loaded: its node exists, unbound.",
	 {{"rtcctl list", 0}}},
	{"Each chip as it came up: its time, and its three words as its driver defines them\n"
	 "(hclk: alarm bit 0 oscillator failed, bit 1 halted; tcxo: bit 0 oscillator stopped).\n"
	 "hclk and the CMOS clock have no temperature sensor: the framework answers with its own code.",
	 {{"rtcctl --device /dev/hclk0 show alarm caps", 0}, {"rtcctl --device /dev/hclk0 temp", 1},
	  {"rtcctl --device /dev/tcxo0 show alarm temp caps", 0}, {"rtcctl --device /dev/ghost0 show", 1}}},
	{"The PC's own clock chip, which the kernel's driver behind /dev/rtc0 shares:",
	 {{"rtcctl --device /dev/cmos0 show alarm caps", 0}, {"rtcctl --device /dev/cmos0 temp", 1}}},
	{"hclk0 is halted after its first power-up: clear the halt, set the time, read it back.",
	 {{"rtcctl --device /dev/hclk0 clear-halt alarm", 0},
	  {"rtcctl --device /dev/hclk0 set 2024-03-01T12:34:56.78", 0},
	  {"rtcctl --device /dev/hclk0 show", 0}}},
	{"tcxo0 from the system clock, in JSON for scripts (the chip keeps whole seconds):",
	 {{"rtcctl --device /dev/tcxo0 --json clear-halt set now show", 0}}},
	{"A glitching chip: tcxo0's next two reads return a record with a non-decimal digit.\n"
	 "The framework retries; the third attempt reads, and the log keeps the bad records.",
	 {{"fault tcxo_model garble_reads tcxo0 2", 0}, {"rtcctl --device /dev/tcxo0 show", 0}}},
	{"A chip that stops answering: three failed attempts, and the driver's -5 reaches the program as EIO.",
	 {{"fault tcxo_model fail_reads tcxo0 3 5", 0}, {"rtcctl --device /dev/tcxo0 show", 1}}},
	{"Bad input never reaches a chip:", {{"rtcctl --device /dev/hclk0 set 2023-02-30T00:00:00", 2}}},
	{"The event log, from the kernel log: channel (1 module life, 17 the clocks) and level (1 fail, 2 info):",
	 {{"log", 0}}},
};

/* The framework's and its modules' lines of the kernel log from *from on; *from moves to the end. */
static void show_log(size_t *from)
{
	static const char *const prefixes[] = {"elog", "rtc", "cmos_clock", "hclk_model", "tcxo_model",
					       "boardcfg", "diag"};

	log_refresh();
	for (const char *p = g_log + *from; *p != '\0';) {
		const char *end = strchr(p, '\n');
		int len = end != NULL ? (int)(end - p) : (int)strlen(p);
		/* The loader's taint notes carry the first module's name, not ours to show. */
		bool taint = memmem(p, (size_t)len, "taint", 5) != NULL;
		for (size_t i = 0; i < sizeof(prefixes) / sizeof(prefixes[0]) && !taint; ++i)
			if (strncmp(p, prefixes[i], strlen(prefixes[i])) == 0) {
				printf("  %.*s\n", len, p);
				break;
			}
		p += len + (end != NULL);
	}
	*from = g_log_len;
}

/* One demonstration line: its exit status (rtcctl's own, or 0/1 for the others). */
static int demo_run(const char *line, size_t *log_from)
{
	char buf[256], *argv[CTL_MAX_ARGS + 2], *save = NULL;
	int argc = 0;

	snprintf(buf, sizeof(buf), "%s", line);
	for (char *w = strtok_r(buf, " ", &save); w != NULL && argc <= CTL_MAX_ARGS; w = strtok_r(NULL, " ", &save))
		argv[argc++] = w;
	argv[argc] = NULL;
	if (argc == 0)
		return 1;
	if (strcmp(argv[0], "log") == 0) {
		show_log(log_from);
		return 0;
	}
	if (strcmp(argv[0], "fault") == 0 && argc >= 4) {
		/* The rest of the line after the parameter's name is the fault. */
		const char *text = strstr(line, argv[2]) + strlen(argv[2]) + 1;
		int r = write_param(argv[1], argv[2], text);
		printf("(written to /sys/module/%s/parameters/%s%s%s)\n", argv[1], argv[2], r ? ": " : "",
		       r ? strerror(-r) : "");
		return r == 0 ? 0 : 1;
	}
	if (strcmp(argv[0], "rtcctl") != 0)
		return 1;
	fflush(stdout);
	pid_t pid = fork();
	if (pid == 0) {
		dup2(STDOUT_FILENO, STDERR_FILENO); /* one story, in order */
		argv[0] = (char *)RTCCTL;
		char *const envp[] = {NULL};
		execve(RTCCTL, argv, envp);
		_exit(127);
	}
	int status;
	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* Loads everything, tells the story, unloads; 0 when every line ended as it should. */
static int run_demo(void)
{
	static const char *const order[] = {"elog", "diag", "boardcfg", "rtc", "cmos_clock", "hclk_model", "tcxo_model"};
	size_t log_from, i;
	int r, lines = 0, unexpected = 0;

	log_refresh();
	log_from = g_log_len;
	printf("\nrtc: the framework in a real kernel\n\nThe board (boardcfg's table parameter):\n  %s\n", BOARD_TABLE);
	printf("\nLoading elog, diag, boardcfg, rtc, then the drivers cmos_clock (the PC's CMOS clock)\n"
	       "and the sample drivers hclk and tcxo over their chip models (hclk_model, tcxo_model).\n");
	for (i = 0; i < sizeof(order) / sizeof(order[0]); ++i) {
		r = guest_load_module(g_moddir, order[i],
				      strcmp(order[i], "boardcfg") == 0 ? "table=" BOARD_TABLE : "");
		if (r != 0) {
			printf("loading %s failed: %s\n", order[i], strerror(-r));
			printf("rtcvm: demonstration failed\n");
			return 1;
		}
	}
	for (i = 0; i < sizeof(kDemo) / sizeof(kDemo[0]); ++i) {
		printf("\n%s\n", kDemo[i].say);
		for (const struct demo_line *l = kDemo[i].lines; l < kDemo[i].lines + 4 && l->line != NULL; ++l) {
			printf("$ %s\n", l->line);
			int status = demo_run(l->line, &log_from);
			++lines;
			if (status != l->status) {
				++unexpected;
				printf("(exit status %d, expected %d)\n", status, l->status);
			}
		}
	}
	time_t theirs = theirs_seconds();
	if (theirs >= 0) {
		struct tm tm;
		gmtime_r(&theirs, &tm);
		printf("\n/dev/rtc0, the kernel's own driver of the CMOS chip: %04d-%02d-%02dT%02d:%02d:%02d\n",
		       tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
	}
	static const char *const reverse[] = {"tcxo_model", "hclk_model", "cmos_clock", "rtc", "boardcfg", "diag", "elog"};
	for (i = 0; i < sizeof(reverse) / sizeof(reverse[0]); ++i) {
		r = guest_unload_module(reverse[i]);
		if (r != 0) {
			++unexpected;
			printf("unloading %s failed: %s\n", reverse[i], strerror(-r));
		}
	}
	printf("\nAll modules unloaded.\n");
	printf("rtcvm: demonstration finished, %d lines, %d unexpected\n", lines, unexpected);
	return unexpected == 0 ? 0 : 1;
}

/* ---- process 1 ---- */

static int as_init(void)
{
	const char *mode = getenv("rtcvm_mode");
	struct utsname un;
	int fd, rc;

	setvbuf(stdout, NULL, _IOLBF, 0);
	guest_mount_filesystems("rtcvm", false);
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
	if (mode != NULL && strcmp(mode, "demo") == 0)
		rc = run_demo();
	else if (mode != NULL && strcmp(mode, "sweep") == 0)
		rc = run_sweep();
	else
		rc = run_checks();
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
	bool demo = false, sweep = false;
	exit_port = false;
	while (argc > 1 && strncmp(argv[1], "--", 2) == 0) {
		if (strcmp(argv[1], "--exit-port") == 0)
			exit_port = true;
		else if (strcmp(argv[1], "--demo") == 0)
			demo = true;
		else if (strcmp(argv[1], "--sweep") == 0)
			sweep = true;
		else
			break;
		--argc;
		++argv;
	}
	if (argc < 2) {
		fprintf(stderr, "usage: rtc_e2e [--exit-port] [--demo | --sweep] MODULE_DIR [BANNER]\n");
		return 2;
	}
	g_moddir = argv[1];
	g_banner = argc > 2 && argv[2][0] != '\0' ? argv[2] : NULL;
	setvbuf(stdout, NULL, _IOLBF, 0);
	if ((demo ? run_demo() : sweep ? run_sweep() : run_checks()) == 0)
		return 0;
	if (exit_port)
		exit_through_port(1);
	return 1;
}
