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
 * unloads in reverse order and scans the log for warnings. Prints one line
 * per check and ends with "N passed, M failed"; exits 0 only when nothing
 * failed.
 *
 * This file is the program: the order of the checks (run_checks), the
 * fault sweep, and process 1. The checks are one file per group
 * (check_clocks.c, check_lifecycle.c, check_ioctls.c, check_rtcctl.c,
 * check_kcaller.c, check_stress.c, check_bridge.c, check_kernel.c), the demonstration is
 * demo.c, and what they share (checks and their report, the kernel log,
 * files, parameters, spawning, the exit port) is harness.c, declared in
 * e2e.h; the board and the module order are board.h's.
 *
 * A check that is not part of the suite runs with tools/vm run instead
 * (every module loaded, the program copied in with --add).
 *
 * Usage: rtc_e2e [--exit-port] [--demo | --sweep | --load] MODULE_DIR [BANNER]
 *        rtc_e2e --unload
 * --load and --unload load every module of the board in order (board.h)
 * and unload them in reverse, for the shell's /init.
 * With --exit-port a failed run also ends the machine at once through the
 * emulator's debug-exit port (0xf4, PC only), which makes the emulator exit
 * non-zero. With --demo it runs the demonstration instead of the checks:
 * rtcsim's story (tools/rtcsim/demo-story.txt, /etc/rtc-demo-story in the
 * machine), told with rtcctl and the chip models' faults in the real
 * kernel. With --sweep it
 * runs the fault sweep (run_sweep) in a kernel with fault injection.
 *
 * Started by the kernel as /init (process 1, on a machine without a shell)
 * it is the whole user space: it mounts proc, sysfs and devtmpfs, takes
 * rtcvm_mode ("test", "demo", "sweep" or "run") and rtc_banner from the environment the
 * kernel builds from its command line, runs the checks or the
 * demonstration with the modules in /lib/rtc, and powers the machine off.
 */
#include "e2e.h"

/* ---- the fault sweep: every fallible kernel call failed in turn ---- */

/*
 * With the kernel's per-task fault injection (/proc/thread-self/fail-nth,
 * failing slab allocations and user copies), an operation is run with the
 * Nth injection site failing, for N = 1, 2, ... until it succeeds with no
 * fault fired. The loader's own sites (several hundred before a module's
 * init) are part of each load's count.
 */
#define FAIL_NTH "/proc/thread-self/fail-nth"
#define SWEEP_LIMIT 3000

struct sweep_module {
	const char *name, *params;
};

/* The modules in load order, each swept with the ones before it loaded. */
static const struct sweep_module kSweepModules[] = {
	{"elog", ""},
	{"diag", ""},
	{"boardcfg", "table=" GUEST_BOARD_TABLE},
	{"rtc", ""},
	{"cmos_clock", ""},
	{"hclk_model", ""},
	{"tcxo_model", ""},
	/* Its init registers a driver and creates a chip, among its cases. */
	{"rtc_kcaller", "chip=cmos0 unbound=ghost0 driver=cmos_clock"},
};
#define N_SWEEP_MODULES (sizeof(kSweepModules) / sizeof(kSweepModules[0]))

static int write_text(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	int r = 0;

	if (fd < 0)
		return -errno;
	if (write(fd, text, strlen(text)) != (ssize_t)strlen(text))
		r = -errno;
	close(fd);
	return r;
}

/*
 * The task's injection counter, open for the whole sweep: opening it
 * between arming and reading would itself reach injection sites.
 */
static int g_fail_nth = -1;

/* Arms the Nth site for this task: 0, or -errno. */
static int fail_nth_arm(int n)
{
	char text[16];
	int len = snprintf(text, sizeof(text), "%d", n);

	return pwrite(g_fail_nth, text, (size_t)len, 0) == len ? 0 : -errno;
}

/* Whether the armed fault fired; disarms it. */
static bool fail_nth_fired(void)
{
	char buf[32];
	ssize_t n = pread(g_fail_nth, buf, sizeof(buf) - 1, 0);
	bool fired;

	buf[n > 0 ? n : 0] = '\0';
	fired = n > 0 && atoi(buf) == 0;
	if (pwrite(g_fail_nth, "0", 1, 0) != 1)
		printf("rtcvm: disarming %s: %s\n", FAIL_NTH, strerror(errno));
	return fired;
}

/* What a refused rtc load may leave: nothing. NULL when nothing is left. */
static const char *rtc_leftover(void)
{
	static const char *const paths[] = {
		"/sys/module/rtc/initstate", "/dev/cmos0", "/dev/ghost0", "/sys/class/rtc_chip",
		"/sys/kernel/rtc_chip",
	};
	char devices[4096];
	size_t i;

	for (i = 0; i < sizeof(paths) / sizeof(paths[0]); ++i)
		if (access(paths[i], F_OK) == 0)
			return paths[i];
	if (read_file("/proc/devices", devices, sizeof(devices)) > 0 && strstr(devices, " rtc_chip\n"))
		return "the rtc_chip device region";
	if (read_file("/sys/kernel/diag/registered", devices, sizeof(devices)) > 0 &&
	    strstr(devices, "rtc_chip\n"))
		return "the diagnostics registration rtc_chip";
	return NULL;
}

/*
 * Sweeps one module's load; on return the module is loaded (unless the
 * sweep failed). Each refused load must give an errno and leave nothing;
 * a load that succeeded with a fault fired is unloaded again.
 */
static bool sweep_module_load(const struct sweep_module *m)
{
	int n, refused = 0, tolerated = 0;
	char name[96], why[160] = "";
	char state[96];

	snprintf(name, sizeof(name), "fault sweep: loading %s", m->name);
	snprintf(state, sizeof(state), "/sys/module/%s/initstate", m->name);
	for (n = 1; n <= SWEEP_LIMIT && why[0] == '\0'; ++n) {
		if (fail_nth_arm(n) != 0) {
			snprintf(why, sizeof(why), "%s: %s", FAIL_NTH, strerror(errno));
			break;
		}
		if (n % 50 == 0)
			printf("rtcvm: sweep %s: site %d\n", m->name, n); /* progress: a sweep is long */
		int r = guest_load_module(g_moddir, m->name, m->params);
		bool fired = fail_nth_fired();
		if (r == 0 && !fired) {
			printf("rtcvm: sweep %s: %d injection sites, %d loads refused, %d succeeded "
			       "despite a fault\n", m->name, n - 1, refused, tolerated);
			return check(true, name, " ");
		}
		if (r == 0) {
			++tolerated;
			int u = guest_unload_module(m->name);
			if (u != 0)
				snprintf(why, sizeof(why), "site %d: loaded despite the fault, then unload: %s",
					 n, strerror(-u));
			continue;
		}
		++refused;
		if (!fired)
			snprintf(why, sizeof(why), "site %d: refused (%s) with no fault fired", n, strerror(-r));
		else if (r >= 0 || -r >= 4096)
			snprintf(why, sizeof(why), "site %d: result %d is no errno", n, r);
		else if (access(state, F_OK) == 0)
			snprintf(why, sizeof(why), "site %d: refused (%s) but still loaded", n, strerror(-r));
		else if (strcmp(m->name, "rtc") == 0 && rtc_leftover() != NULL)
			snprintf(why, sizeof(why), "site %d: refused (%s), %s left behind", n, strerror(-r),
				 rtc_leftover());
	}
	return check(false, name, "%s", why[0] ? why : "no success within " STR(SWEEP_LIMIT) " sites");
}

/* Each of the six ioctls on a chip-model chip, every site failed in turn. */
static void sweep_ioctls(const char *chip)
{
	static const struct {
		const char *name;
		unsigned int cmd;
	} ioctls[] = {
		{"GET_TIME", RTC_IOCTL_GET_TIME},
		{"SET_TIME", RTC_IOCTL_SET_TIME},
		{"GET_BATTERYALARM", RTC_IOCTL_GET_BATTERYALARM},
		{"GET_TEMPERATURE", RTC_IOCTL_GET_TEMPERATURE},
		{"CLEAR_HALT", RTC_IOCTL_CLEAR_HALT},
		{"GET_CAPABILITY", RTC_IOCTL_GET_CAPABILITY},
	};
	char path[64];
	size_t i;

	snprintf(path, sizeof(path), "/dev/%s", chip);
	int fd = open(path, O_RDWR | O_CLOEXEC);
	if (!check(fd >= 0, "fault sweep: open the chip", "%s: %s", path, strerror(errno)))
		return;
	for (i = 0; i < sizeof(ioctls) / sizeof(ioctls[0]); ++i) {
		char name[96], why[128] = "";
		int n, faulted = 0;

		snprintf(name, sizeof(name), "fault sweep: %s %s", chip, ioctls[i].name);
		long want = -1;
		for (n = 0; n <= SWEEP_LIMIT && why[0] == '\0'; ++n) {
			union {
				rtc_time_info t;
				uint32_t word;
				unsigned char bytes[16];
			} buf;
			memset(&buf, 0, sizeof(buf));
			buf.t = info_from_seconds(time(NULL));
			/* Site 0 is the run without a fault: its result is the one wanted. */
			if (n > 0)
				fail_nth_arm(n);
			long r = do_ioctl(fd, ioctls[i].cmd, &buf);
			bool fired = n > 0 && fail_nth_fired();
			if (n == 0) {
				want = r;
				continue;
			}
			if (!fired) {
				if (r != want)
					snprintf(why, sizeof(why), "no fault: result %ld, before %ld", r, want);
				break;
			}
			++faulted;
			/* The result without the fault, or a failed allocation or user copy. */
			if (r != want && r != -EFAULT && r != -ENOMEM)
				snprintf(why, sizeof(why), "site %d: result %ld (%s)", n, r,
					 r < 0 && r > -4096 ? strerror((int)-r) : "no errno");
		}
		if (check(why[0] == '\0', name, "%s", why))
			printf("rtcvm: sweep %s %s: %d injection sites\n", chip, ioctls[i].name, faulted);
	}
	close(fd);
}

/* Quiet injection: failslab and usercopy faults without a stack dump each. */
static bool sweep_setup(void)
{
	static const char *const settings[][2] = {
		{"/sys/kernel/debug/failslab/ignore-gfp-wait", "N"},
		{"/sys/kernel/debug/failslab/verbose", "0"},
		{"/sys/kernel/debug/fail_usercopy/verbose", "0"},
	};
	size_t i;

	if (!mount_debugfs())
		return false;
	for (i = 0; i < sizeof(settings) / sizeof(settings[0]); ++i)
		if (access(settings[i][0], F_OK) == 0 && write_text(settings[i][0], settings[i][1]) != 0)
			return false;
	g_fail_nth = open(FAIL_NTH, O_RDWR | O_CLOEXEC);
	return g_fail_nth >= 0 && access("/sys/kernel/debug/failslab", F_OK) == 0;
}

static int run_sweep(void)
{
	size_t i, loaded = 0;

	g_stack_dumps_expected = true;
	start_log_watcher();
	if (check(sweep_setup(), "fault injection in this kernel", "no %s or failslab", FAIL_NTH)) {
		for (i = 0; i < N_SWEEP_MODULES && sweep_module_load(&kSweepModules[i]); ++i)
			loaded = i + 1;
		if (loaded == N_SWEEP_MODULES) {
			sweep_ioctls("hclk0");
			sweep_ioctls("cmos0");
		}
		while (loaded > 0) {
			const char *m = kSweepModules[--loaded].name;
			char name[64];
			int r = guest_unload_module(m);
			snprintf(name, sizeof(name), "unload %s after the sweep", m);
			check(r == 0, name, "%s", strerror(-r));
		}
	}
	check_kernel_checkers();
	printf("%d passed, %d failed\n", g_passed, g_failed);
	return g_failed == 0 && g_passed > 0 ? 0 : 1;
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
		check_bridge();
		check_stress();
		check_unload();
		check_reload();
	}
	check_kernel_checkers();

	printf("%d passed, %d failed\n", g_passed, g_failed);
	return g_failed == 0 && g_passed > 0 ? 0 : 1;
}

/* ---- process 1 ---- */

static int as_init(void)
{
	const char *mode = getenv("rtcvm_mode");
	struct utsname un;
	int fd;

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
	g_moddir = GUEST_MODULE_DIR;
	g_banner = getenv("rtc_banner");
	if (g_banner != NULL && g_banner[0] == '\0')
		g_banner = NULL;
	/* No exit port on this machine: the verdict is the summary line alone. */
	if (mode != NULL && strcmp(mode, "demo") == 0)
		run_demo();
	else if (mode != NULL && strcmp(mode, "run") == 0)
		guest_run(g_moddir, "/etc/rtcvm_argv");
	else if (mode != NULL && strcmp(mode, "sweep") == 0)
		run_sweep();
	else
		run_checks();
	guest_power_off("rtcvm");
}

int main(int argc, char **argv)
{
	bool exit_port;

	if (getpid() == 1)
		return as_init();
	bool demo = false, sweep = false, load = false, unload = false;
	exit_port = false;
	while (argc > 1 && strncmp(argv[1], "--", 2) == 0) {
		if (strcmp(argv[1], "--exit-port") == 0)
			exit_port = true;
		else if (strcmp(argv[1], "--demo") == 0)
			demo = true;
		else if (strcmp(argv[1], "--sweep") == 0)
			sweep = true;
		else if (strcmp(argv[1], "--load") == 0)
			load = true;
		else if (strcmp(argv[1], "--unload") == 0)
			unload = true;
		else
			break;
		--argc;
		++argv;
	}
	if (unload)
		return guest_unload_all("rtc_e2e") == 0 ? 0 : 1;
	if (argc < 2) {
		fprintf(stderr,
			"usage: rtc_e2e [--exit-port] [--demo | --sweep | --load] MODULE_DIR [BANNER]\n"
			"       rtc_e2e --unload\n");
		return 2;
	}
	if (load)
		return guest_load_all("rtc_e2e", argv[1]) == 0 ? 0 : 1;
	g_moddir = argv[1];
	g_banner = argc > 2 && argv[2][0] != '\0' ? argv[2] : NULL;
	setvbuf(stdout, NULL, _IOLBF, 0);
	if ((demo ? run_demo() : sweep ? run_sweep() : run_checks()) == 0)
		return 0;
	if (exit_port)
		exit_through_port(1);
	return 1;
}
