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
 * unloads in reverse order and scans the log for warnings. Reports in KTAP
 * (ktap.h), a subtest per group of checks (kGroups), and ends with the
 * totals as a diagnostic; exits 0 only when nothing failed.
 *
 * This file is the program: the order of the checks (run_checks), the
 * fault sweep, and process 1. The checks are one file per group
 * (check_clocks.c, check_lifecycle.c, check_ioctls.c, check_rtcctl.c,
 * check_kcaller.c, check_stress.c, check_bridge.c, check_hostile.c, check_kernel.c), the demonstration is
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

/*
 * The groups of checks, in the order they run, each a subtest of the
 * report; needs_rtc: runs only when the load order group left rtc and
 * cmos_clock loaded, reported as skipped otherwise.
 */
static const struct {
	const char *name;
	void (*run)(void);
	bool needs_rtc;
} kGroups[] = {
	{"processor_clocks", check_processor_clocks, false},
	{"wakeups", check_wakeups, false},
	{"load_order", check_load_order, false},
	{"module_description", check_module_description, true},
	{"nodes", check_nodes, true},
	{"listings", check_listings, true},
	{"ioctls", check_ioctls, true},
	{"byte_order", check_byte_order, true},
	{"agreement", check_agreement, true},
	{"century", check_century, true},
	{"figures", report_figures, true},
	{"unprivileged", check_unprivileged, true},
	{"fault_params", check_fault_params, true},
	{"rtcctl_cases", check_rtcctl_cases, true},
	{"rtcctl_clocks", check_rtcctl_clocks, true},
	{"rtcctl_clock_tool", check_rtcctl_clock_tool, true},
	{"kernel_caller", check_kernel_caller, true},
	{"kernel_caller_exit", check_kernel_caller_exit, true},
	{"race", check_race, true},
	{"bridge", check_bridge, true},
	{"hostile", check_hostile, true},
	{"stress", check_stress, true},
	{"unload", check_unload, true},
	{"reload", check_reload, true},
	{"kernel_checkers", check_kernel_checkers, false},
};

/* One group as a subtest: its checks, then its line in the report. */
static void run_group(const char *name, void (*run)(void))
{
	printf("# Subtest: %s\n", name);
	ktap_begin(0);
	run();
	ktap_end_test(name);
}

/* The report's end: the totals as a diagnostic; 0 when every check passed. */
static int report_end(void)
{
	ktap_note("%d passed, %d failed, %d skipped", g_passed, g_failed, g_skipped);
	return ktap_end() && g_passed > 0 ? 0 : 1;
}

/*
 * The emulated mips board now and then misses one processor's timer event:
 * every timer of that processor then waits until its 32-bit counter comes
 * round again (25.8 s), and a check that sleeps there meanwhile (rtctest's
 * read loop, rtcctl's edges) fails for the emulator's fault, not the
 * module's. One sleeper a processor, 100 ms at a time, sees every such
 * wait and says so on the console, where tools/vm looks for it
 * (MISSED_TIMER) before it trusts a failed verdict.
 */
#define TIMER_WATCH_STEP_NS 100000000L
#define TIMER_WATCH_LATE_S  5.0

static double monotonic_seconds(void)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void timer_watch(long cpu)
{
	const struct timespec step = {.tv_nsec = TIMER_WATCH_STEP_NS};
	cpu_set_t set;

	prctl(PR_SET_PDEATHSIG, SIGKILL);
	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	if (sched_setaffinity(0, sizeof(set), &set) != 0)
		_exit(0);
	for (;;) {
		const double before = monotonic_seconds();
		nanosleep(&step, NULL);
		const double took = monotonic_seconds() - before;
		if (took > TIMER_WATCH_LATE_S)
			printf("rtcvm: processor %ld missed a timer event: a 100 ms sleep took %.1f s\n", cpu,
			       took);
	}
}

/* The watch's first process (the others die with it), or -1. */
static pid_t timer_watch_start(void)
{
	const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
	const pid_t pid = fork();

	if (pid != 0)
		return pid;
	for (long cpu = 1; cpu < cpus; ++cpu)
		if (fork() == 0)
			timer_watch(cpu);
	timer_watch(0);
	_exit(0);
}

static void timer_watch_stop(pid_t pid)
{
	if (pid <= 0)
		return;
	kill(pid, SIGKILL);
	waitpid(pid, NULL, 0);
}

/* 0 when every check passed. */
static int run_checks(void)
{
	const size_t n = sizeof(kGroups) / sizeof(kGroups[0]);

	int rtc_up = -1; /* as the load order left it: later groups unload and reload */
	const pid_t watch = timer_watch_start();

	log_refresh();
	ktap_begin((int)n);
	for (size_t i = 0; i < n; ++i) {
		if (kGroups[i].needs_rtc && rtc_up < 0)
			rtc_up = guest_module_loaded("rtc") && guest_module_loaded("cmos_clock");
		if (kGroups[i].needs_rtc && !rtc_up)
			ktap_skip(kGroups[i].name, "rtc or cmos_clock was not loaded");
		else
			run_group(kGroups[i].name, kGroups[i].run);
	}
	timer_watch_stop(watch);
	return report_end();
}

/* ---- the fault sweep: every fallible kernel call failed in turn ---- */

#define RTC_SWEEP "/bin/rtc_sweep"

/*
 * rtc_sweep fails each injection site of each operation in turn and judges
 * each outcome (its exit status); the kmemleak scans after it has
 * unloaded everything are judged here, what the kernel's checkers print
 * meanwhile by tools/vm, from the console.
 */
static int run_sweep(void)
{
	ktap_begin(2);
	int status = run_program(RTC_SWEEP);
	check(status == 0, "the fault sweep: every outcome allowed, nothing left", "rtc_sweep exit status %d",
	      status);
	run_group("kernel_checkers", check_kernel_checkers);
	return report_end();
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
