// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The kernel-side benchmark, run by `machines/vm bench` as the machine's first
 * process (the kernel starts it through rdinit=/bin/rtc_perf). It mounts
 * proc, sysfs and devtmpfs, loads the modules from /lib/rtc with two chips
 * bound to the CMOS clock driver (cmos0, cmos1) and the benchmark floor
 * (rtc_floor), measures and powers off.
 *
 * It prints "figure:" lines and never judges them:
 *   - the kernel's HZ, from the resolution of CLOCK_MONOTONIC_COARSE (the
 *     coarse clock advances once per tick, so its resolution is one jiffy);
 *   - the latency of one GET_TIME on cmos0, each call timed alone, with the
 *     rtc module's sleep=range and sleep=msleep alternating call by call
 *     (the parameter is written between calls, outside the timing), and a
 *     bare 1 ms nanosleep of this program for reference: min, median, p90,
 *     p99, max;
 *   - the cost per call of GET_CAPABILITY on /dev/cmos0 against the
 *     kernel's own RTC device answering RTC_IRQP_READ (its periodic-interrupt
 *     rate: one word out under the device's mutex, the same command on
 *     every kernel from 4.4 on) on /dev/rtc0 and against the floor,
 *     /dev/rtc_floor of the rtc_floor module (a mutex, one indirect call to
 *     a driver entry point, a 4-byte copy), in interleaved batches, with a
 *     bare system call (getppid) under all three; the ratios of the medians;
 *   - GET_CAPABILITY from 1 thread, 2 threads on their own chips and 2 on
 *     one chip, with a user-space loop and getppid on 1 and 2 threads as
 *     the controls.
 *
 * Before measuring, as process 1, it checks that the floor is sound (see
 * check_floor), and the floor's word against ours: a floor that is not
 * gives figures that mean nothing, so then it says FAIL and not "done".
 *
 * Usage: rtc_perf [MODULE_DIR]   (default /lib/rtc)
 * As process 1 it powers the machine off when done; otherwise it expects
 * the modules loaded and leaves them so.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/rtc.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <rtc/rtc_ioctl.h>
#include <rtc/rtc_time.h>

#include "guest.h"

#define BOARD_TABLE "cmos0:cmos_clock:isa:0;cmos1:cmos_clock:isa:0"
#define SLEEP_PARAM "/sys/module/rtc/parameters/sleep"

/* Sizes: together well under a minute of the emulated machine's time. */
#define LAT_CALLS	400  /* per sleep mode */
#define COST_ROUNDS	101  /* interleaved rounds, one batch of each series */
#define COST_BATCH	2000 /* calls per batch */
#define SCALE_WINDOWS	3    /* per configuration */
#define SCALE_WINDOW_MS 400

static const char *g_moddir = GUEST_MODULE_DIR;
static bool g_failed;

/* Reports a failed precondition of the figures; the run then never says "done". */
static void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void fail(const char *fmt, ...)
{
	va_list ap;

	printf("rtc_perf: FAIL ");
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	printf("\n");
	g_failed = true;
}

static double now_ns(void)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static int cmp_double(const void *a, const void *b)
{
	double x = *(const double *)a, y = *(const double *)b;

	return x < y ? -1 : x > y;
}

/* Sorts v; the value at fraction q (nearest rank). */
static double quantile(double *v, int n, double q)
{
	int i = (int)(q * n + 0.999999) - 1;

	qsort(v, (size_t)n, sizeof(*v), cmp_double);
	if (i < 0)
		i = 0;
	if (i >= n)
		i = n - 1;
	return v[i];
}

static double median(double *v, int n)
{
	qsort(v, (size_t)n, sizeof(*v), cmp_double);
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

static long do_ioctl(int fd, unsigned long cmd, void *arg)
{
	return ioctl(fd, cmd, arg) == 0 ? 0 : -errno;
}

/* ---- the machine ---- */

/* The benchmark's parameters for a module: its own board, the sleep it measures first. */
static const char *perf_params(const char *name)
{
	if (strcmp(name, "boardcfg") == 0)
		return "table=" BOARD_TABLE;
	return strcmp(name, "rtc") == 0 ? "sleep=range" : "";
}

/*
 * The floor must be sound before its figures mean anything. rtc_kcaller's
 * stop_after=2 leaves its own chip kc0 bound to its own driver, kc_mem,
 * which has no get-capability entry; its unload removes kc0. A floor on kc0
 * must refuse the missing entry (EOPNOTSUPP) rather than call it, and once
 * kc0 is removed under it, answer ENODEV from the descriptor that its own
 * open of kc0's device file still holds, never touch freed memory (which
 * the debug kernels report on the console, and machines/vm judges there).
 */
static void check_floor(void)
{
	uint32_t word = 0;
	long first = 0, after = 0;
	int fd = -1, r, u;

	r = guest_load_module(g_moddir, "rtc_kcaller", "stop_after=2");
	if (r != 0) {
		fail("floor: loading rtc_kcaller stop_after=2: %s", strerror(-r));
		return;
	}
	r = guest_load_module(g_moddir, "rtc_floor", "chip=kc0");
	if (r == 0) {
		fd = open("/dev/rtc_floor", O_RDONLY | O_CLOEXEC);
		first = fd < 0 ? -errno : do_ioctl(fd, RTC_IOCTL_GET_CAPABILITY, &word);
	}
	u = guest_unload_module("rtc_kcaller");
	if (fd >= 0 && u == 0)
		after = do_ioctl(fd, RTC_IOCTL_GET_CAPABILITY, &word);
	if (fd >= 0)
		close(fd);
	if (r != 0)
		fail("floor: loading rtc_floor chip=kc0 (driver kc_mem, no get-capability entry): %s",
		     strerror(-r));
	else if (first != -EOPNOTSUPP)
		fail("floor: GET_CAPABILITY on kc0, whose driver has no entry: %s, want %s",
		     first == 0 ? "success" : strerror((int)-first), strerror(EOPNOTSUPP));
	else if (u != 0)
		fail("floor: unloading rtc_kcaller (removes kc0) with the floor on kc0: %s", strerror(-u));
	else if (after != -ENODEV)
		fail("floor: GET_CAPABILITY once kc0 is removed under the floor: %s, want %s",
		     after == 0 ? "success" : strerror((int)-after), strerror(ENODEV));
	else
		printf("rtc_perf: floor: kc0 without the entry: %s; kc0 removed under it: %s\n",
		       strerror(EOPNOTSUPP), strerror(ENODEV));
	if (r == 0 && (r = guest_unload_module("rtc_floor")) != 0)
		fail("floor: unloading rtc_floor after kc0: %s", strerror(-r));
}

/*
 * The framework's own modules in the machine's order (board.h), then the
 * benchmark's drivers: the CMOS clock for both chips, then, once it has
 * passed its check, the floor.
 */
static bool setup_machine(void)
{
	static const char *const drivers[] = {"cmos_clock", "rtc_floor"};
	const size_t n = GUEST_FIRST_DRIVER + sizeof(drivers) / sizeof(drivers[0]);
	size_t i;

	guest_mount_filesystems("rtc_perf", true);
	for (i = 0; i < n; ++i) {
		const char *name =
			i < GUEST_FIRST_DRIVER ? kGuestLoadOrder[i] : drivers[i - GUEST_FIRST_DRIVER];
		int r;

		if (strcmp(name, "rtc_floor") == 0) {
			check_floor();
			if (g_failed)
				return false;
		}
		r = guest_load_module(g_moddir, name, perf_params(name));

		if (r != 0 && r != -EEXIST) {
			printf("rtc_perf: loading %s failed: %s\n", name, strerror(-r));
			return false;
		}
	}
	return true;
}

static void report_machine(void)
{
	struct utsname u;
	struct timespec coarse, fine;

	uname(&u);
	clock_getres(CLOCK_MONOTONIC_COARSE, &coarse);
	clock_getres(CLOCK_MONOTONIC, &fine);
	printf("figure: machine: kernel %s %s, %ld processors\n", u.release, u.machine,
	       sysconf(_SC_NPROCESSORS_ONLN));
	printf("figure: HZ %.0f (tick %ld us, from the resolution of CLOCK_MONOTONIC_COARSE); "
	       "CLOCK_MONOTONIC resolution %ld ns\n",
	       1e9 / ((double)coarse.tv_sec * 1e9 + (double)coarse.tv_nsec),
	       (long)(coarse.tv_sec * 1000000 + coarse.tv_nsec / 1000), (long)fine.tv_nsec);
	/* What every call and return costs on this processor model (x86: thunks). */
	static const char *const vulns[] = {"spectre_v2", "retbleed"};
	for (size_t i = 0; i < sizeof(vulns) / sizeof(vulns[0]); ++i) {
		char path[96], buf[256] = "";
		int fd;
		ssize_t n;

		snprintf(path, sizeof(path), "/sys/devices/system/cpu/vulnerabilities/%s", vulns[i]);
		fd = open(path, O_RDONLY | O_CLOEXEC);
		if (fd < 0)
			continue;
		n = read(fd, buf, sizeof(buf) - 1);
		close(fd);
		if (n > 0) {
			buf[n] = '\0';
			buf[strcspn(buf, "\n")] = '\0';
			printf("figure: machine: %s mitigation: %s\n", vulns[i], buf);
		}
	}
}

/* ---- latency of a time read ---- */

static bool set_sleep_mode(const char *mode)
{
	int fd = open(SLEEP_PARAM, O_WRONLY | O_CLOEXEC);
	ssize_t n;

	if (fd < 0)
		return false;
	n = write(fd, mode, strlen(mode));
	close(fd);
	return n == (ssize_t)strlen(mode);
}

/*
 * Every measurement, in the order taken and before a summary sorts them,
 * on one line that docs/plots reads for a distribution; the summary
 * lines stay as they were for the readers of their fields.
 */
static void print_samples(const char *tag, const char *unit, const double *v, int n)
{
	int i;

	printf("figure: samples %s %s:", tag, unit);
	for (i = 0; i < n; ++i)
		printf(" %.1f", v[i]);
	printf("\n");
}

static void print_latency(const char *tag, const char *what, double *us, int n)
{
	double lo, med, p90, p99, hi;

	print_samples(tag, "us", us, n);
	lo = quantile(us, n, 0.0);
	med = median(us, n);
	p90 = quantile(us, n, 0.90);
	p99 = quantile(us, n, 0.99);
	hi = quantile(us, n, 1.0);

	printf("figure: %s, %d calls, us: min %.1f median %.1f p90 %.1f p99 %.1f max %.1f "
	       "(median %.2f x the 1 ms limit)\n",
	       what, n, lo, med, p90, p99, hi, med / 1000.0);
}

static void bench_latency(int fd)
{
	static double range_us[LAT_CALLS], msleep_us[LAT_CALLS], nano_us[LAT_CALLS];
	static const char *const modes[] = {"range", "msleep"};
	const struct timespec ms = {0, 1000000};
	int i, m, failed = 0;

	if (!set_sleep_mode("range") || !set_sleep_mode("msleep")) {
		printf("figure: latency: %s is not writable: %s\n", SLEEP_PARAM, strerror(errno));
		return;
	}
	for (i = 0; i < LAT_CALLS; ++i) {
		for (m = 0; m < 2; ++m) {
			rtc_time_info t;
			double a, b;

			set_sleep_mode(modes[m]);
			a = now_ns();
			if (do_ioctl(fd, RTC_IOCTL_GET_TIME, &t) != 0)
				++failed;
			b = now_ns();
			(m == 0 ? range_us : msleep_us)[i] = (b - a) / 1000.0;
		}
		{
			double a = now_ns(), b;

			nanosleep(&ms, NULL);
			b = now_ns();
			nano_us[i] = (b - a) / 1000.0;
		}
	}
	set_sleep_mode("range");
	print_latency("range", "latency GET_TIME cmos0, sleep=range (usleep_range 1000..1050 us)", range_us,
		      LAT_CALLS);
	print_latency("msleep", "latency GET_TIME cmos0, sleep=msleep (msleep(1), whole ticks)", msleep_us,
		      LAT_CALLS);
	print_latency("nanosleep", "latency nanosleep(1 ms) in user space alone (timer slack 50 us)", nano_us,
		      LAT_CALLS);
	if (failed)
		printf("figure: latency: %d GET_TIME calls failed\n", failed);
}

/* ---- our get-capability against the kernel's RTC_IRQP_READ and the floor ---- */

/* The series of the cost comparison, in the order a round starts with. */
enum { SER_OURS, SER_KERNEL, SER_FLOOR, SER_BARE, SER_COUNT };

static const char *ser_names[SER_COUNT] = {
	"GET_CAPABILITY on /dev/cmos0 (ours)            ",
	"RTC_IRQP_READ on /dev/rtc0 (kernel's)          ",
	"GET_CAPABILITY on /dev/rtc_floor (the floor)   ",
	"getppid, a bare system call                    ",
};

/* The series as the "figure: samples" lines name them, one word each. */
static const char *ser_tags[SER_COUNT] = {"cost-ours", "cost-kernel", "cost-floor", "cost-bare"};

/* n calls of series s on fd; false when one fails. */
static bool cost_batch(int s, int fd, int n)
{
	int i;

	for (i = 0; i < n; ++i) {
		if (s == SER_KERNEL) {
			unsigned long rate;

			if (ioctl(fd, RTC_IRQP_READ, &rate) != 0)
				return false;
		} else if (s == SER_BARE) {
			syscall(SYS_getppid);
		} else {
			uint32_t cap;

			if (ioctl(fd, RTC_IOCTL_GET_CAPABILITY, &cap) != 0)
				return false;
		}
	}
	return true;
}

/* The median of ours over the median of another series, and the per-round ratios' spread. */
static void print_ratio(const char *what, double mo, double mx, double *ratio, int n)
{
	double lo = quantile(ratio, n, 0.0), hi = quantile(ratio, n, 1.0);

	printf("figure: cost ratio ours / %s: %.3f (median of per-round ratios %.3f, range "
	       "%.3f..%.3f)\n",
	       what, mo / mx, median(ratio, n), lo, hi);
}

static void bench_cost(int fd)
{
	static double ns[SER_COUNT][COST_ROUNDS], vs_kernel[COST_ROUNDS], vs_floor[COST_ROUNDS];
	uint32_t cap = 0, floor_word = 0;
	unsigned long rate = 0;
	int rtc0 = open("/dev/rtc0", O_RDONLY | O_CLOEXEC), r, k;
	int floor_fd = open("/dev/rtc_floor", O_RDONLY | O_CLOEXEC);
	int fds[SER_COUNT];
	double med[SER_COUNT];
	long ir;

	if (rtc0 < 0 || floor_fd < 0) {
		printf("figure: cost: %s does not open: %s\n", rtc0 < 0 ? "/dev/rtc0" : "/dev/rtc_floor",
		       strerror(errno));
		goto out;
	}
	ir = do_ioctl(fd, RTC_IOCTL_GET_CAPABILITY, &cap);
	if (ir != 0) {
		printf("figure: cost: GET_CAPABILITY on cmos0 fails: %s\n", strerror((int)-ir));
		goto out;
	}
	ir = do_ioctl(floor_fd, RTC_IOCTL_GET_CAPABILITY, &floor_word);
	if (ir != 0) {
		printf("figure: cost: GET_CAPABILITY on rtc_floor fails: %s\n", strerror((int)-ir));
		goto out;
	}
	if (floor_word != cap) {
		fail("floor: its word 0x%x is not cmos0's capability 0x%x", floor_word, cap);
		goto out;
	}
	ir = do_ioctl(rtc0, RTC_IRQP_READ, &rate);
	if (ir != 0) {
		printf("figure: cost: RTC_IRQP_READ on this kernel's rtc0 fails: %s\n", strerror((int)-ir));
		goto out;
	}
	printf("figure: cost: cmos0 capability 0x%x; rtc_floor word 0x%x; rtc0 RTC_IRQP_READ rate %lu\n", cap,
	       floor_word, rate);
	fds[SER_OURS] = fd;
	fds[SER_KERNEL] = rtc0;
	fds[SER_FLOOR] = floor_fd;
	fds[SER_BARE] = -1;
	/*
	 * One untimed batch each, then every series once per round; each round
	 * starts with the next series, so none always runs first or after the
	 * same neighbour.
	 */
	for (k = 0; k < SER_COUNT; ++k)
		cost_batch(k, fds[k], COST_BATCH);
	for (r = 0; r < COST_ROUNDS; ++r) {
		for (k = 0; k < SER_COUNT; ++k) {
			int s = (r + k) % SER_COUNT;
			double a = now_ns();
			bool ok = cost_batch(s, fds[s], COST_BATCH);
			double b = now_ns();

			if (!ok) {
				printf("figure: cost: an ioctl failed in round %d\n", r);
				goto out;
			}
			ns[s][r] = (b - a) / COST_BATCH;
		}
		vs_kernel[r] = ns[SER_OURS][r] / ns[SER_KERNEL][r];
		vs_floor[r] = ns[SER_OURS][r] / ns[SER_FLOOR][r];
	}
	for (k = 0; k < SER_COUNT; ++k)
		print_samples(ser_tags[k], "ns", ns[k], COST_ROUNDS);
	printf("figure: cost per call, median of %d interleaved batches of %d, ns (lowest..highest "
	       "batch):\n",
	       COST_ROUNDS, COST_BATCH);
	for (k = 0; k < SER_COUNT; ++k) {
		med[k] = median(ns[k], COST_ROUNDS);
		printf("figure:   %s %.0f (%.0f..%.0f)\n", ser_names[k], med[k],
		       quantile(ns[k], COST_ROUNDS, 0.0), quantile(ns[k], COST_ROUNDS, 1.0));
	}
	print_ratio("kernel's", med[SER_OURS], med[SER_KERNEL], vs_kernel, COST_ROUNDS);
	print_ratio("floor", med[SER_OURS], med[SER_FLOOR], vs_floor, COST_ROUNDS);
	printf("figure: above the bare system call: ours %.0f ns, kernel's %.0f ns, floor %.0f ns; "
	       "ours / kernel's %.3f, ours / floor %.3f\n",
	       med[SER_OURS] - med[SER_BARE], med[SER_KERNEL] - med[SER_BARE], med[SER_FLOOR] - med[SER_BARE],
	       (med[SER_OURS] - med[SER_BARE]) / (med[SER_KERNEL] - med[SER_BARE]),
	       (med[SER_OURS] - med[SER_BARE]) / (med[SER_FLOOR] - med[SER_BARE]));
out:
	if (rtc0 >= 0)
		close(rtc0);
	if (floor_fd >= 0)
		close(floor_fd);
}

/* ---- scaling over threads ---- */

struct worker {
	pthread_t thread;
	int fd;		/* -1: the control loop, -2: getppid */
	atomic_int *go; /* 0 wait, 1 run, 2 stop */
	unsigned long long calls;
	bool failed;
};

static void *worker_main(void *arg)
{
	struct worker *w = arg;
	unsigned long long n = 0;
	volatile uint32_t sink = 0;

	while (atomic_load(w->go) == 0)
		;
	while (atomic_load_explicit(w->go, memory_order_relaxed) == 1) {
		int i;

		for (i = 0; i < 64; ++i) {
			if (w->fd >= 0) {
				uint32_t cap;

				if (ioctl(w->fd, RTC_IOCTL_GET_CAPABILITY, &cap) != 0)
					w->failed = true;
			} else if (w->fd == -2) {
				syscall(SYS_getppid);
			} else {
				/* Work that shares nothing: about one system call's worth. */
				uint32_t x = sink;
				int k;

				for (k = 0; k < 200; ++k)
					x = x * 1103515245u + 12345u;
				sink = x;
			}
		}
		n += 64;
	}
	w->calls = n;
	return NULL;
}

/* Calls per second of nthreads on the given files: median of the windows. */
static double run_scaling(int nthreads, const int *fds)
{
	double rate[SCALE_WINDOWS];
	int win, i;

	for (win = 0; win < SCALE_WINDOWS; ++win) {
		struct worker w[8];
		atomic_int go = 0;
		struct timespec len = {SCALE_WINDOW_MS / 1000, (SCALE_WINDOW_MS % 1000) * 1000000L};
		unsigned long long total = 0;

		for (i = 0; i < nthreads; ++i) {
			w[i] = (struct worker){.fd = fds[i], .go = &go};
			pthread_create(&w[i].thread, NULL, worker_main, &w[i]);
		}
		double a = now_ns();

		atomic_store(&go, 1);
		nanosleep(&len, NULL);
		atomic_store(&go, 2);
		double b = now_ns();

		for (i = 0; i < nthreads; ++i) {
			pthread_join(w[i].thread, NULL);
			total += w[i].calls;
			if (w[i].failed)
				printf("figure: scaling: an ioctl failed\n");
		}
		rate[win] = (double)total / ((b - a) / 1e9);
	}
	return median(rate, SCALE_WINDOWS);
}

static void bench_scaling(int fd0, int fd1)
{
	const int own[2] = {fd0, fd1}, one[2] = {fd0, fd0}, ctl[2] = {-1, -1}, sys[2] = {-2, -2};
	double r1 = run_scaling(1, own), r2 = run_scaling(2, own), r2one = run_scaling(2, one);
	double c1 = run_scaling(1, ctl), c2 = run_scaling(2, ctl);
	double s1 = run_scaling(1, sys), s2 = run_scaling(2, sys);

	printf("figure: scaling GET_CAPABILITY, median of %d windows of %d ms:\n", SCALE_WINDOWS,
	       SCALE_WINDOW_MS);
	printf("figure:   1 thread           %10.0f calls/s  1.00 x\n", r1);
	printf("figure:   2 threads, own chip %9.0f calls/s  %.2f x\n", r2, r2 / r1);
	printf("figure:   2 threads, one chip %9.0f calls/s  %.2f x\n", r2one, r2one / r1);
	printf("figure:   control loop, 1 thread %6.0f loops/s  1.00 x\n", c1);
	printf("figure:   control loop, 2 threads %5.0f loops/s  %.2f x\n", c2, c2 / c1);
	printf("figure:   control getppid, 1 thread  %7.0f calls/s  1.00 x\n", s1);
	printf("figure:   control getppid, 2 threads %7.0f calls/s  %.2f x\n", s2, s2 / s1);
}

int main(int argc, char **argv)
{
	bool init = getpid() == 1;
	int fd0, fd1;

	if (argc > 1)
		g_moddir = argv[1];
	setvbuf(stdout, NULL, _IOLBF, 0);
	if (init && !setup_machine())
		goto done;
	printf("rtc_perf: start\n");
	report_machine();
	fd0 = open("/dev/cmos0", O_RDWR | O_CLOEXEC);
	fd1 = open("/dev/cmos1", O_RDWR | O_CLOEXEC);
	if (fd0 < 0 || fd1 < 0) {
		printf("rtc_perf: /dev/cmos0 or /dev/cmos1 does not open: %s\n", strerror(errno));
		goto done;
	}
	bench_latency(fd0);
	bench_cost(fd0);
	bench_scaling(fd0, fd1);
	close(fd0);
	close(fd1);
	if (!g_failed)
		printf("rtc_perf: done\n");
done:
	fflush(stdout);
	if (init)
		guest_power_off("rtc_perf");
	return 0;
}
