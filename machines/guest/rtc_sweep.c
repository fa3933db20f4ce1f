// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The fault sweep, run in a kernel with the kernel's per-task fault
 * injection (/proc/thread-self/fail-nth, failing slab allocations and,
 * where present, user copies): each operation is run with its Nth
 * injection site failing, for N = 1, 2, ... until it runs with no fault
 * fired, and each outcome is judged:
 *   - loading each of our modules, with the ones before it loaded: the load
 *     succeeds or is refused with an errno, and a refused load leaves no
 *     module, node, class, diagnostics registration or device region;
 *   - the six ioctls on a bound chip: the result without the fault, or a
 *     failed allocation or user copy;
 *   - one chip creation and one driver registration from rtc_kcaller: done
 *     and undone, or refused with the framework's code for that operation,
 *     leaving nothing registered.
 *
 * Usage: rtc_sweep [MODULE_DIR [SHARD/SHARDS]]   (MODULE_DIR: /lib/rtc)
 *
 * A site costs seconds in a debug kernel (a refused load waits for its
 * module's delayed release), so the sites can be shared out: machine SHARD
 * of SHARDS tries the sites N with (N - 1) % SHARDS == SHARD of every
 * operation (each machine finds the operation's end itself). The shard may
 * also come from rtcvm_shard in the environment (the kernel's command
 * line), and rtcvm_sweep there chooses the operations: "loads" (the module
 * loads only), "calls" (the modules loaded without faults, then the
 * ioctls and rtc_kcaller's operations: seconds, against hours for the
 * loads) or "all" (the default). One line per operation, "rtc_sweep: OP:
 * T injection sites, ...", and at the end the same lines again, whole, as
 * "rtc_sweep: figure: OP: ..."; a failure is a "rtc_sweep: FAIL OP: ..."
 * line and exit status 1. The kernel's checkers' reports are judged by
 * the caller (rtc_e2e --sweep).
 */
#include <errno.h>
#include <stdarg.h>
#include <fcntl.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <rtc/rtc_ioctl.h>
#include <rtc/rtc_time.h>

#include "guest.h"

#define FAIL_NTH "/proc/thread-self/fail-nth"
/* No operation of ours reaches this many sites: a sweep that does is stuck. */
#define SWEEP_LIMIT 4000
#define BOARD_TABLE_PARAM                                                                                    \
	"table=cmos0:cmos_clock:isa:0;ghost0:no_such_driver:i2c-1:3;hclk0:hclk:i2c-0:0;tcxo0:tcxo:i2c-1:0"
#define KCALLER_PARAMS "/sys/module/rtc_kcaller/parameters/"

/* The framework's result codes: -(0x3A100000 + op * 0x4000 + step * 0x100 + low). */
#define CODE_BASE	   0x3A100000L
#define OP_DEVICE_CREATE   0
#define OP_DRIVER_REGISTER 2

static const char *g_moddir;
static int g_shard, g_shards = 1;
static int g_fail_nth = -1;
static int g_failures;

struct sweep_count {
	int sites;	  /* injection sites the operation reached */
	int refused;	  /* faults that made it fail, as allowed */
	int survived;	  /* faults it absorbed and succeeded anyway */
	int kernel_first; /* faults the kernel's own path took before ours ran */
};

static void fail(const char *op, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void fail(const char *op, const char *fmt, ...)
{
	char why[256];
	va_list ap;

	va_start(ap, fmt);
	vsnprintf(why, sizeof(why), fmt, ap);
	va_end(ap);
	printf("rtc_sweep: FAIL %s: %s\n", op, why);
	++g_failures;
}

/*
 * The figures, kept to be printed again at the end: the console carries
 * the kernel's warnings too (a failed vmalloc dumps its stack), and a line
 * printed while the next site runs can arrive cut in pieces between them.
 */
#define MAX_FIGURES 32
static char g_figures[MAX_FIGURES][160];
static int g_n_figures;

static void report(const char *op, const struct sweep_count *c)
{
	char line[160];
	int len = snprintf(line, sizeof(line), "%s: %d injection sites, %d refused, %d survived", op,
			   c->sites, c->refused, c->survived);

	if (c->kernel_first > 0 && len > 0 && (size_t)len < sizeof(line))
		snprintf(line + len, sizeof(line) - (size_t)len, ", %d refused by the kernel before our call",
			 c->kernel_first);
	printf("rtc_sweep: %s (shard %d of %d)\n", line, g_shard, g_shards);
	if (g_n_figures < MAX_FIGURES)
		snprintf(g_figures[g_n_figures++], sizeof(g_figures[0]), "%s", line);
}

/* Once nothing is armed any more: the figures again, whole. */
static void report_figures(void)
{
	int i;

	for (i = 0; i < g_n_figures; ++i)
		printf("rtc_sweep: figure: %s (shard %d of %d)\n", g_figures[i], g_shard, g_shards);
}

/* Whether this machine tries site n. */
static bool mine(int n)
{
	return (n - 1) % g_shards == g_shard;
}

/* Arms the Nth site for this task: 0, or -errno. */
static int arm(int n)
{
	char text[16];
	int len = snprintf(text, sizeof(text), "%d", n);

	return pwrite(g_fail_nth, text, (size_t)len, 0) == len ? 0 : -errno;
}

/*
 * Disarms; returns -1 when the armed fault fired in the operation, else
 * the sites the operation passed (armed with n, the counter is down to
 * n - passed). Reading the counter back is itself a site, a user copy,
 * after the value is taken: when that read fails, the fault fired there,
 * and the operation passed n - 1 sites without one.
 */
static int disarm(int n)
{
	char buf[32];
	ssize_t len = pread(g_fail_nth, buf, sizeof(buf) - 1, 0);
	int left;

	buf[len > 0 ? len : 0] = '\0';
	left = len > 0 ? atoi(buf) : 1;
	if (pwrite(g_fail_nth, "0", 1, 0) != 1)
		printf("rtc_sweep: disarming %s: %s\n", FAIL_NTH, strerror(errno));
	return left == 0 ? -1 : n - left;
}

/* ---- module loads ---- */

struct sweep_module {
	const char *name, *params;
};

/* In load order, each swept with the ones before it loaded. */
static const struct sweep_module kModules[] = {
	{"elog", ""},
	{"diag", ""},
	{"boardcfg", BOARD_TABLE_PARAM},
	{"rtc", ""},
	{"cmos_clock", ""},
	{"hclk_model", ""},
	{"tcxo_model", ""},
	/* Its init registers a driver and creates a chip, among its cases. */
	{"rtc_kcaller", "chip=cmos0 unbound=ghost0 driver=cmos_clock"},
};
#define N_MODULES (sizeof(kModules) / sizeof(kModules[0]))

/* What a refused load of m may leave: nothing. NULL when nothing is left. */
static const char *leftover(const struct sweep_module *m)
{
	static const char *const rtc_paths[] = {
		"/dev/cmos0",
		"/dev/ghost0",
		"/sys/class/rtc_chip",
		"/sys/kernel/rtc_chip",
	};
	static char state[96];
	char text[4096];
	size_t i;

	snprintf(state, sizeof(state), "/sys/module/%s/initstate", m->name);
	if (access(state, F_OK) == 0)
		return state;
	if (strcmp(m->name, "rtc") != 0)
		return NULL;
	for (i = 0; i < sizeof(rtc_paths) / sizeof(rtc_paths[0]); ++i)
		if (access(rtc_paths[i], F_OK) == 0)
			return rtc_paths[i];
	if (guest_read_file("/proc/devices", text, sizeof(text)) > 0 && strstr(text, " rtc_chip\n"))
		return "the rtc_chip device region";
	if (guest_read_file("/sys/kernel/diag/registered", text, sizeof(text)) > 0 &&
	    strstr(text, "rtc_chip\n"))
		return "the diagnostics registration rtc_chip";
	return NULL;
}

/*
 * The module file is opened before the site is armed: only the load
 * itself (the loader's sites and the module's init) is swept.
 */
static int load_armed(const struct sweep_module *m, int n, int *passed)
{
	char path[256];
	int fd, r;

	*passed = 0; /* not armed: judged as the run without a fault */
	snprintf(path, sizeof(path), "%s/%s.ko", g_moddir, m->name);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	arm(n);
	r = syscall(SYS_finit_module, fd, m->params, 0) == 0 ? 0 : -errno;
	*passed = disarm(n);
	close(fd);
	return r;
}

/* Sweeps one module's load (or, with sweep false, loads it); true when it ends loaded. */
static bool sweep_load(const struct sweep_module *m, bool sweep)
{
	struct sweep_count c = {0};
	char op[64];
	int n;

	snprintf(op, sizeof(op), "load %s", m->name);
	if (!sweep) {
		int r = guest_load_module(g_moddir, m->name, m->params);
		if (r != 0)
			fail(op, "without a fault: %s", strerror(-r));
		return r == 0;
	}
	for (n = 1; n <= SWEEP_LIMIT; ++n) {
		int passed, r;

		if (!mine(n))
			continue;
		r = load_armed(m, n, &passed);
		if (passed >= 0) { /* no fault fired: the end */
			c.sites = passed;
			if (r != 0) {
				fail(op, "refused (%s) with no fault fired", strerror(-r));
				return false;
			}
			report(op, &c);
			return true;
		}
		if (r == 0) {
			int u;

			++c.survived;
			u = guest_unload_module(m->name);
			if (u != 0) {
				fail(op, "site %d: loaded despite the fault, then unload: %s", n,
				     strerror(-u));
				return false;
			}
			continue;
		}
		++c.refused;
		const char *left = leftover(m);
		if (r >= 0 || -r >= 4096) {
			fail(op, "site %d: result %d is no errno", n, r);
			return false;
		}
		if (left != NULL) {
			fail(op, "site %d: refused (%s), %s left behind", n, strerror(-r), left);
			return false;
		}
		if (n % 50 < g_shards)
			printf("rtc_sweep: %s: site %d\n", op, n); /* progress: a sweep is long */
	}
	fail(op, "no run without a fault within %d sites", SWEEP_LIMIT);
	return false;
}

/* ---- the six ioctls ---- */

static const struct {
	const char *name;
	unsigned int cmd;
} kIoctls[] = {
	{"GET_TIME", RTC_IOCTL_GET_TIME},
	{"SET_TIME", RTC_IOCTL_SET_TIME},
	{"GET_BATTERYALARM", RTC_IOCTL_GET_BATTERYALARM},
	{"GET_TEMPERATURE", RTC_IOCTL_GET_TEMPERATURE},
	{"CLEAR_HALT", RTC_IOCTL_CLEAR_HALT},
	{"GET_CAPABILITY", RTC_IOCTL_GET_CAPABILITY},
};

/*
 * One ioctl with site n armed (0: none); *passed as disarm gives it. A
 * time set is the chip's own, read before the sweep.
 */
static rtc_time_info g_chip_time;

static long ioctl_armed(int fd, unsigned int cmd, int n, int *passed)
{
	union {
		rtc_time_info t;
		uint32_t word;
		unsigned char bytes[16];
	} buf;
	long r;

	memset(&buf, 0, sizeof(buf));
	buf.t = g_chip_time;
	if (n > 0)
		arm(n);
	r = syscall(SYS_ioctl, fd, (unsigned long)cmd, &buf);
	if (r == -1)
		r = -errno;
	*passed = n > 0 ? disarm(n) : 0;
	return r;
}

static void sweep_ioctls(const char *chip)
{
	char path[64];
	size_t i;

	snprintf(path, sizeof(path), "/dev/%s", chip);
	int fd = open(path, O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		fail("ioctls", "%s: %s", path, strerror(errno));
		return;
	}
	if (syscall(SYS_ioctl, fd, (unsigned long)RTC_IOCTL_GET_TIME, &g_chip_time) != 0) {
		fail("ioctls", "%s: reading its time: %s", path, strerror(errno));
		close(fd);
		return;
	}
	for (i = 0; i < sizeof(kIoctls) / sizeof(kIoctls[0]); ++i) {
		struct sweep_count c = {0};
		char op[64];
		int n, passed;
		bool ended = false;

		snprintf(op, sizeof(op), "%s %s", chip, kIoctls[i].name);
		/* Without a fault first: the result every survived fault must give. */
		long want = ioctl_armed(fd, kIoctls[i].cmd, 0, &passed);
		for (n = 1; n <= SWEEP_LIMIT && !ended; ++n) {
			if (!mine(n))
				continue;
			long r = ioctl_armed(fd, kIoctls[i].cmd, n, &passed);
			if (passed >= 0) {
				ended = true;
				c.sites = passed;
				if (r != want)
					fail(op, "no fault: result %ld, before %ld", r, want);
			} else if (r == want) {
				++c.survived;
			} else if (r == -EFAULT || r == -ENOMEM) {
				++c.refused;
			} else {
				fail(op, "site %d: result %ld (%s)", n, r,
				     r < 0 && r > -4096 ? strerror((int)-r) : "no errno");
				break;
			}
		}
		if (ended)
			report(op, &c);
		else if (n > SWEEP_LIMIT)
			fail(op, "no run without a fault within %d sites", SWEEP_LIMIT);
	}
	close(fd);
}

/* ---- one chip creation and one driver registration from the kernel ---- */

static int kcaller_op(const char *what, int n, int *passed, long *result)
{
	char text[32];
	int fd = open(KCALLER_PARAMS "sweep_op", O_WRONLY | O_CLOEXEC);
	int r;

	if (fd < 0)
		return -errno;
	if (n > 0)
		arm(n);
	r = write(fd, what, strlen(what)) == (ssize_t)strlen(what) ? 0 : -errno;
	*passed = n > 0 ? disarm(n) : 0;
	close(fd);
	if (guest_read_file(KCALLER_PARAMS "sweep_result", text, sizeof(text)) <= 0)
		return r != 0 ? r : -EIO;
	*result = strtol(text, NULL, 10);
	return r;
}

/* Whether code is the framework's code for op (any step, any low byte). */
static bool code_of(long code, int op)
{
	long v = -code - CODE_BASE;

	return code < 0 && v >= 0 && v / 0x4000 == op;
}

static void sweep_kcaller_op(const char *what, int op_code, const char *node)
{
	struct sweep_count c = {0};
	char op[64];
	int n, passed;
	long result = 0;

	snprintf(op, sizeof(op), "rtc_kcaller %s", what);
	for (n = 1; n <= SWEEP_LIMIT; ++n) {
		if (!mine(n))
			continue;
		result = 0x7fffffff; /* no result read */
		int w = kcaller_op(what, n, &passed, &result);
		if (passed >= 0) {
			c.sites = passed;
			if (w != 0 || result != 0)
				fail(op, "no fault: write %s, result %ld", strerror(-w), result);
			else
				report(op, &c);
			return;
		}
		if (w != 0) {
			/* The parameter's write path failed before the framework was called. */
			if (w != -ENOMEM && w != -EFAULT) {
				fail(op, "site %d: write refused with %s", n, strerror(-w));
				return;
			}
			++c.kernel_first;
		} else if (result == 0) {
			++c.survived;
		} else if (code_of(result, op_code)) {
			++c.refused;
		} else {
			fail(op, "site %d: result %ld (%#lx)%s", n, result, (unsigned long)result,
			     result == 1 ? ": refused but left registered" : "");
			return;
		}
		if (node != NULL && access(node, F_OK) == 0) {
			fail(op, "site %d: %s left behind", n, node);
			return;
		}
	}
	fail(op, "no run without a fault within %d sites", SWEEP_LIMIT);
}

static void sweep_kcaller(void)
{
	int passed, r;
	long result = 0;

	r = guest_load_module(g_moddir, "rtc_kcaller", "sweep=1");
	if (r != 0) {
		fail("rtc_kcaller", "load sweep=1: %s", strerror(-r));
		return;
	}
	r = kcaller_op("prepare", 0, &passed, &result);
	if (r != 0 || result != 0) {
		fail("rtc_kcaller", "prepare: write %s, result %ld", strerror(-r), result);
	} else {
		sweep_kcaller_op("create", OP_DEVICE_CREATE, "/dev/ks0");
		sweep_kcaller_op("register", OP_DRIVER_REGISTER, NULL);
		r = kcaller_op("finish", 0, &passed, &result);
		if (r != 0 || result < 0)
			fail("rtc_kcaller", "finish: write %s, result %ld", strerror(-r), result);
	}
	r = guest_unload_module("rtc_kcaller");
	if (r != 0)
		fail("rtc_kcaller", "unload: %s", strerror(-r));
}

/* ---- the whole sweep ---- */

/* Quiet injection: failslab and usercopy faults without a stack dump each. */
static bool setup(void)
{
	static const char *const settings[][2] = {
		{"/sys/kernel/debug/failslab/ignore-gfp-wait", "N"},
		{"/sys/kernel/debug/failslab/verbose", "0"},
		{"/sys/kernel/debug/fail_usercopy/verbose", "0"},
	};
	size_t i;

	if (mount("debugfs", "/sys/kernel/debug", "debugfs", 0, NULL) != 0 && errno != EBUSY)
		return false;
	for (i = 0; i < sizeof(settings) / sizeof(settings[0]); ++i) {
		int fd = open(settings[i][0], O_WRONLY | O_CLOEXEC);
		if (fd < 0) {
			if (errno == ENOENT)
				continue; /* usercopy faults are not in every kernel */
			return false;
		}
		bool ok =
			write(fd, settings[i][1], strlen(settings[i][1])) == (ssize_t)strlen(settings[i][1]);
		close(fd);
		if (!ok)
			return false;
	}
	g_fail_nth = open(FAIL_NTH, O_RDWR | O_CLOEXEC);
	return g_fail_nth >= 0 && access("/sys/kernel/debug/failslab", F_OK) == 0;
}

static bool parse_shard(const char *text)
{
	char *end;
	long i = strtol(text, &end, 10), k;

	if (end == text || *end != '/')
		return false;
	text = end + 1;
	k = strtol(text, &end, 10);
	if (end == text || *end != '\0' || k < 1 || k > 64 || i < 0 || i >= k)
		return false;
	g_shard = (int)i;
	g_shards = (int)k;
	return true;
}

int main(int argc, char **argv)
{
	const char *shard = argc > 2 ? argv[2] : getenv("rtcvm_shard");
	const char *which = getenv("rtcvm_sweep");
	size_t i, loaded = 0;
	bool loads, calls;

	setvbuf(stdout, NULL, _IOLBF, 0);
	if (argc > 3 || (shard != NULL && shard[0] != '\0' && !parse_shard(shard))) {
		fprintf(stderr, "usage: rtc_sweep [MODULE_DIR [SHARD/SHARDS]] (0 <= SHARD < SHARDS <= 64)\n");
		return 2;
	}
	g_moddir = argc > 1 ? argv[1] : "/lib/rtc";
	if (which == NULL || which[0] == '\0')
		which = "all";
	loads = strcmp(which, "all") == 0 || strcmp(which, "loads") == 0;
	calls = strcmp(which, "all") == 0 || strcmp(which, "calls") == 0;
	if (!loads && !calls) {
		fprintf(stderr, "rtc_sweep: rtcvm_sweep is all, loads or calls, not '%s'\n", which);
		return 2;
	}
	if (!setup()) {
		printf("rtc_sweep: FAIL no fault injection in this kernel (%s or failslab): %s\n", FAIL_NTH,
		       strerror(errno));
		return 1;
	}
	/* rtc_kcaller's load runs its cases; it is unloaded again for its single operations. */
	for (i = 0; i < N_MODULES && sweep_load(&kModules[i], loads); ++i)
		loaded = i + 1;
	if (loaded == N_MODULES && calls) {
		int r = guest_unload_module("rtc_kcaller");
		if (r != 0)
			fail("rtc_kcaller", "unload after its load: %s", strerror(-r));
		--loaded;
		sweep_ioctls("hclk0");
		sweep_ioctls("cmos0");
		sweep_kcaller();
	}
	while (loaded > 0) {
		const char *m = kModules[--loaded].name;
		int r = guest_unload_module(m);
		if (r != 0)
			fail("unload", "%s after the sweep: %s", m, strerror(-r));
	}
	fflush(stdout);
	sleep(2); /* the console drains the last operation's lines first */
	report_figures();
	printf("rtc_sweep: %s, %d failures (shard %d of %d)\n", g_failures ? "FAIL" : "done", g_failures,
	       g_shard, g_shards);
	return g_failures == 0 ? 0 : 1;
}
