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
 * totals as a diagnostic; exits 0 only when nothing failed. Each group
 * states what it needs loaded, and its fixture loads or unloads that
 * first and says so ("# fixture: ..."), and the log a group counts begins
 * with it: so the groups run in any order (rtcvm_order=reverse, or group
 * names separated by commas, on the kernel's command line or in the
 * environment) with the same verdicts.
 *
 * This file is the program: the groups, their fixtures and their order
 * (run_checks), the fault sweep, and process 1. The checks are one file per group
 * (check_clocks.c, check_lifecycle.c, check_ioctls.c, check_rtcctl.c,
 * check_kcaller.c, check_stress.c, check_bridge.c, check_hostile.c, check_kernel.c), the demonstration is
 * demo.c, and what they share (checks and their report, the kernel log,
 * files, parameters, spawning, the exit port) is harness.c, declared in
 * e2e.h; the board and the module order are board.h's.
 *
 * A check that is not part of the suite runs with machines/vm run instead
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
 * What a group of checks needs loaded, which its fixture makes so before
 * it runs, whatever the groups before it left: so a group gives the same
 * verdict alone, first, last or in any order (rtcvm_order).
 */
enum fixture {
	FIXTURE_ANY,   /* nothing of ours in particular */
	FIXTURE_NONE,  /* none of our modules: the group loads what it checks */
	FIXTURE_BOARD, /* the board's modules in order (board.h), no others of ours */
	/* The board loaded anew: chips at their first power-up, a new start's
	 * messages, the drivers listed in load order (a reload moves one last). */
	FIXTURE_FRESH,
};

static const char *const kFixtureText[] = {
	[FIXTURE_ANY] = "any modules",
	[FIXTURE_NONE] = "none of our modules loaded",
	[FIXTURE_BOARD] = "the board loaded",
	[FIXTURE_FRESH] = "the board loaded anew",
};

/* Ours but not the board's: modules the checks load for themselves. */
static const char *const kOwnModules[] = {GUEST_BRIDGE_MODULE, "rtc_kcaller", "rtc_devhog"};

/* The groups of checks, in the order they run by default, each a subtest of the report. */
static const struct {
	const char *name;
	void (*run)(void);
	enum fixture needs;
} kGroups[] = {
	{"processor_clocks", check_processor_clocks, FIXTURE_ANY},
	{"wakeups", check_wakeups, FIXTURE_ANY},
	{"load_order", check_load_order, FIXTURE_NONE},
	{"module_description", check_module_description, FIXTURE_FRESH},
	{"nodes", check_nodes, FIXTURE_BOARD},
	{"listings", check_listings, FIXTURE_FRESH},
	{"ioctls", check_ioctls, FIXTURE_FRESH},
	{"byte_order", check_byte_order, FIXTURE_BOARD},
	{"agreement", check_agreement, FIXTURE_BOARD},
	{"century", check_century, FIXTURE_FRESH},
	{"figures", report_figures, FIXTURE_BOARD},
	{"unprivileged", check_unprivileged, FIXTURE_BOARD},
	{"fault_params", check_fault_params, FIXTURE_BOARD},
	{"rtcctl_cases", check_rtcctl_cases, FIXTURE_FRESH},
	{"rtcctl_clocks", check_rtcctl_clocks, FIXTURE_FRESH},
	{"rtcctl_clock_tool", check_rtcctl_clock_tool, FIXTURE_BOARD},
	{"kernel_caller", check_kernel_caller, FIXTURE_BOARD},
	{"kernel_caller_exit", check_kernel_caller_exit, FIXTURE_BOARD},
	{"race", check_race, FIXTURE_BOARD},
	{"bridge", check_bridge, FIXTURE_BOARD},
	{"hostile", check_hostile, FIXTURE_BOARD},
	{"stress", check_stress, FIXTURE_BOARD},
	{"unload", check_unload, FIXTURE_BOARD},
	{"reload", check_reload, FIXTURE_NONE},
	{"kernel_checkers", check_kernel_checkers, FIXTURE_NONE},
};
#define N_GROUPS (sizeof(kGroups) / sizeof(kGroups[0]))

/* Appends name to the list in buf ("a b c"). */
static void list_add(char *buf, size_t size, const char *name)
{
	size_t len = strlen(buf);

	snprintf(buf + len, size - len, "%s%s", len > 0 ? " " : "", name);
}

/* Whether the loaded module user uses module name (is one of its holders). */
static bool module_uses(const char *user, const char *name)
{
	char path[160];

	snprintf(path, sizeof(path), "/sys/module/%s/holders/%s", name, user);
	return access(path, F_OK) == 0;
}

#define FIXTURE_MAX_UNLOADS 16

/*
 * Unloads those of names[] that are loaded, naming them in done. A debug
 * kernel holds each unload until the module's sysfs objects are released,
 * which it delays by seconds (delayed kobject release), so unloads one
 * after another cost the sum of those delays: here they overlap where the
 * modules allow it, in waves, each wave every module of names[] that no
 * other still loaded uses, each unload in a process of its own. Each is
 * the same call as one at a time, so a module in use (by a program or by
 * a module not in names[]) fails as it would. A failed unload is a failed
 * check "fixture: unload NAME", after which no wave starts; false then.
 */
static bool fixture_unload(const char *const *names, size_t n, char *done, size_t size)
{
	bool pending[FIXTURE_MAX_UNLOADS], ok = true;
	size_t i, j;

	if (n > FIXTURE_MAX_UNLOADS)
		return check(false, "fixture: unload", "%zu modules, room for %d", n, FIXTURE_MAX_UNLOADS);
	for (i = 0; i < n; ++i)
		pending[i] = guest_module_loaded(names[i]);
	while (ok) {
		pid_t pid[FIXTURE_MAX_UNLOADS];
		int result[FIXTURE_MAX_UNLOADS];
		bool in_wave[FIXTURE_MAX_UNLOADS] = {false}, any = false;

		for (i = 0; i < n; ++i) {
			in_wave[i] = pending[i];
			for (j = 0; j < n && in_wave[i]; ++j)
				in_wave[i] = j == i || !pending[j] || !module_uses(names[j], names[i]);
		}
		for (i = 0; i < n; ++i) {
			if (!in_wave[i])
				continue;
			any = true;
			pid[i] = fork();
			if (pid[i] == 0)
				_exit(-guest_unload_module(names[i]));
			if (pid[i] < 0) /* no process for it: this one on its own, then */
				result[i] = guest_unload_module(names[i]);
		}
		if (!any)
			break;
		for (i = 0; i < n; ++i) {
			int status;

			if (!in_wave[i])
				continue;
			if (pid[i] > 0 && waitpid(pid[i], &status, 0) != pid[i])
				result[i] = -errno;
			else if (pid[i] > 0)
				result[i] = WIFEXITED(status) ? -WEXITSTATUS(status) : -ECHILD;
			pending[i] = false;
			if (result[i] == 0) {
				list_add(done, size, names[i]);
			} else {
				char what[96];

				snprintf(what, sizeof(what), "fixture: unload %s", names[i]);
				ok = check(false, what, "%s", strerror(-result[i]));
			}
		}
	}
	return ok;
}

/*
 * Makes what a group needs so, and says so as a diagnostic ("fixture:
 * NEED; unloaded ...; loaded ..."): what it takes depends on what ran
 * before, so its steps are no checks of the group's, which stay the same
 * in any order; a step that fails is a failed check "fixture: ...", and
 * false.
 */
static bool fixture(enum fixture needs, double *unloading)
{
	const char *unload[sizeof(kOwnModules) / sizeof(kOwnModules[0]) + GUEST_N_MODULES];
	char unloaded[256] = "", loaded[256] = "";
	size_t n = 0;

	*unloading = 0;
	if (needs == FIXTURE_ANY) {
		ktap_note("fixture: %s", kFixtureText[needs]);
		return true;
	}
	for (size_t i = 0; i < sizeof(kOwnModules) / sizeof(kOwnModules[0]); ++i)
		unload[n++] = kOwnModules[i];
	if (needs != FIXTURE_BOARD)
		for (size_t i = 0; i < GUEST_N_MODULES; ++i)
			unload[n++] = guest_unload_order(i);
	const double start = guest_seconds();
	bool ok = fixture_unload(unload, n, unloaded, sizeof(unloaded));
	*unloading = guest_seconds() - start;
	if (needs != FIXTURE_NONE)
		for (size_t i = 0; i < GUEST_N_MODULES && ok; ++i) {
			const char *name = kGuestLoadOrder[i];
			char what[96];

			if (guest_module_loaded(name))
				continue;
			int r = guest_load_module(g_moddir, name, guest_module_params(name));
			if (r != 0) {
				snprintf(what, sizeof(what), "fixture: load %s", name);
				ok = check(false, what, "%s", strerror(-r));
			} else {
				list_add(loaded, sizeof(loaded), name);
			}
		}
	ktap_note("fixture: %s; unloaded: %s; loaded: %s", kFixtureText[needs],
		  unloaded[0] ? unloaded : "none", loaded[0] ? loaded : "none");
	return ok;
}

/*
 * One group as a subtest: its fixture, its checks, then its line in the
 * report and what it took ("# group NAME: N.N s (fixture N.N s, unloading
 * N.N s)", which machines/vm sorts into a table), so every run shows where
 * its minutes go.
 */
static void run_group(const char *name, enum fixture needs, void (*run)(void))
{
	const double start = guest_seconds();
	double unloading;

	printf("# Subtest: %s\n", name);
	ktap_begin(0);
	log_mark();
	const bool ready = fixture(needs, &unloading);
	const double fixed = guest_seconds();
	if (ready)
		run();
	ktap_end_test(name);
	ktap_note("group %s: %.1f s (fixture %.1f s, unloading %.1f s)", name, guest_seconds() - start,
		  fixed - start, unloading);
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
 * wait and says so on the console, where machines/vm looks for it
 * (MISSED_TIMER) before it trusts a failed verdict.
 */
#define TIMER_WATCH_STEP_NS 100000000L
#define TIMER_WATCH_LATE_S  5.0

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
		const double before = guest_seconds();
		nanosleep(&step, NULL);
		const double took = guest_seconds() - before;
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

/*
 * The groups to run, as indices into kGroups, from rtcvm_order (the
 * kernel's command line, or the environment): unset or "default" the
 * order of kGroups, "reverse" that order backwards, or group names
 * separated by commas. The number of groups; -1 for an unknown name.
 */
static int run_order(const char *order, size_t *idx)
{
	char names[512], *save = NULL;
	int n = 0;

	if (order == NULL || strcmp(order, "default") == 0 || strcmp(order, "reverse") == 0) {
		const bool reverse = order != NULL && strcmp(order, "reverse") == 0;

		for (size_t i = 0; i < N_GROUPS; ++i)
			idx[i] = reverse ? N_GROUPS - 1 - i : i;
		return (int)N_GROUPS;
	}
	snprintf(names, sizeof(names), "%s", order);
	for (char *name = strtok_r(names, ",", &save); name != NULL; name = strtok_r(NULL, ",", &save)) {
		size_t i = 0;

		while (i < N_GROUPS && strcmp(kGroups[i].name, name) != 0)
			++i;
		if (i == N_GROUPS || n == (int)N_GROUPS) {
			printf("rtcvm: rtcvm_order: no group \"%s\" (or too many)\n", name);
			return -1;
		}
		idx[n++] = i;
	}
	return n;
}

/* 0 when every check passed. */
static int run_checks(void)
{
	const char *order = getenv("rtcvm_order");
	size_t idx[N_GROUPS];
	const int n = run_order(order, idx);

	if (n < 0)
		return 1;
	const pid_t watch = timer_watch_start();

	kmemleak_scan_on_demand();
	log_refresh();
	ktap_begin(n);
	/* The kernel's clock as the checks begin: booting, as the kernel counts it. */
	ktap_note("boot: %.1f s", guest_seconds());
	if (order != NULL)
		ktap_note("groups in the order %s", order);
	for (int i = 0; i < n; ++i)
		run_group(kGroups[idx[i]].name, kGroups[idx[i]].needs, kGroups[idx[i]].run);
	timer_watch_stop(watch);
	return report_end();
}

/* ---- the fault sweep: every fallible kernel call failed in turn ---- */

#define RTC_SWEEP "/bin/rtc_sweep"

/*
 * rtc_sweep fails each injection site of each operation in turn and judges
 * each outcome (its exit status); the kmemleak scans after it has
 * unloaded everything are judged here, what the kernel's checkers print
 * meanwhile by machines/vm, from the console.
 */
static int run_sweep(void)
{
	ktap_begin(2);
	int status = run_program(RTC_SWEEP);
	check(status == 0, "the fault sweep: every outcome allowed, nothing left", "rtc_sweep exit status %d",
	      status);
	run_group("kernel_checkers", FIXTURE_ANY, check_kernel_checkers);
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
