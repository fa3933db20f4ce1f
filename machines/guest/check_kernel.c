// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The kernel's checkers, as far as the machine itself can judge them:
 * kmemleak's report and the kernel's state after the run. What a checker
 * prints is judged on the host, from the serial console (machines/vm): the
 * console gets every record at warning level and above as it is written,
 * whereas a reader of /dev/kmsg in here loses records whenever the ring
 * overtakes it, which a busy host decides.
 */
#include "e2e.h"

/* Mounts debugfs on /sys/kernel/debug when the kernel has it: true if mounted. */
bool mount_debugfs(void)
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

#define KMEMLEAK "/sys/kernel/debug/kmemleak"

/*
 * kmemleak's own thread scans all of memory a minute after boot and every
 * ten minutes after, each scan seconds of a processor in the x86_64 debug
 * kernel, taken from the checks. The verdict is check_kmemleak's scans after everything
 * is unloaded, which see every leak an earlier scan would (a leaked
 * object stays unreferenced, and old enough), so the thread is stopped
 * and memory scanned on demand alone. Kernels without kmemleak: nothing.
 */
void kmemleak_scan_on_demand(void)
{
	if (!mount_debugfs() || access(KMEMLEAK, F_OK) != 0)
		return;
	int fd = open(KMEMLEAK, O_WRONLY | O_CLOEXEC);
	bool ok = fd >= 0 && write(fd, "scan=off", 8) == 8;

	if (fd >= 0)
		close(fd);
	if (!ok)
		printf("rtcvm: kmemleak: scan=off: %s\n", strerror(errno));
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
	const char *path = KMEMLEAK;
	int round, theirs = 0, ours = 0;
	const char *first = NULL, *p;
	size_t first_len = 0;
	long n = -1;

	if (!mount_debugfs() || access(path, F_OK) != 0) {
		printf("rtcvm: no kmemleak in this kernel\n");
		return;
	}
	for (round = 0; round < 2; ++round) {
		const double start = guest_seconds();
		int fd = open(path, O_WRONLY | O_CLOEXEC);
		bool ok = fd >= 0 && write(fd, "scan", 4) == 4;
		if (fd >= 0)
			close(fd);
		if (!check(ok, round == 0 ? "kmemleak scan" : "kmemleak scan again", "%s", strerror(errno)))
			return;
		/* A scan walks all of memory: in a debug kernel it is one of the run's costs. */
		ktap_note("kmemleak scan %d: %.1f s", round + 1, guest_seconds() - start);
		if (round == 0)
			sleep(5);
	}
	n = guest_read_file(path, leaks, sizeof(leaks));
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
		       "registration failed), the kernel's own leak\n",
		       theirs);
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

	if (guest_read_file("/proc/sys/kernel/tainted", buf, sizeof(buf)) > 0)
		taint = strtoul(buf, NULL, 10);
	for (bit = 0; bit < sizeof(kTaint) - 1; ++bit)
		if (taint & ~allowed & (1ul << bit))
			letters[k++] = kTaint[bit];
	check((taint & ~allowed) == 0, "the kernel is tainted by nothing but our modules", "tainted %lu (%s)",
	      taint, letters);
	if (guest_read_file("/proc/lockdep_stats", buf, sizeof(buf)) > 0) {
		const char *p = strstr(buf, "debug_locks:");
		int on = p != NULL ? atoi(p + strlen("debug_locks:")) : -1;
		check(on == 1, "lockdep still running at the end", "debug_locks %d (-1: no such line)", on);
	}
}

/*
 * The checkers a debug kernel's verdicts rest on, by configuration symbol:
 * a checker that is not built in reports nothing, so the run would pass
 * for want of a report. Where the processor may lack the checker, the
 * second symbol says when it is due (MIPS has no KASAN). The debug
 * machines say so on the command line (rtcvm_checkers=1), and the kernel
 * they booted is read back from /proc/config.gz: a kernel configured
 * without one fails here, whatever its build meant to hold.
 */
static const struct {
	const char *symbol, *where, *what;
} kCheckers[] = {
	{"CONFIG_PROVE_LOCKING", NULL, "lock order and lock state (lockdep)"},
	{"CONFIG_DEBUG_ATOMIC_SLEEP", NULL, "sleeping in atomic context"},
	{"CONFIG_DEBUG_LIST", NULL, "list corruption"},
	{"CONFIG_DEBUG_OBJECTS_WORK", NULL, "work item misuse"},
	{"CONFIG_DEBUG_OBJECTS_TIMERS", NULL, "timer misuse"},
	{"CONFIG_DEBUG_KMEMLEAK", NULL, "leaks"},
	{"CONFIG_FAILSLAB", NULL, "failed slab allocations on demand"},
	{"CONFIG_FAULT_INJECTION_DEBUG_FS", NULL, "fault injection switched from debugfs"},
	{"CONFIG_PANIC_ON_OOPS", NULL, "an oops ends the machine"},
	{"CONFIG_KASAN", "CONFIG_HAVE_ARCH_KASAN", "out-of-bounds and use-after-free"},
};

/* True when the configuration text has "SYMBOL=y" as a line of its own. */
static bool config_has(const char *config, const char *symbol)
{
	size_t len = strlen(symbol);
	const char *p;

	for (p = config; (p = strstr(p, symbol)) != NULL; p += len)
		if ((p == config || p[-1] == '\n') && strncmp(p + len, "=y\n", 3) == 0)
			return true;
	return false;
}

#define CHECKERS_CONFIGURED "the kernel has every checker the verdicts rest on"

static void check_checkers_configured(void)
{
	static unsigned char gz[1 << 18];
	static char config[1 << 21];
	char missing[512] = "";
	size_t i, used = 0;
	long n, len = -1;

	const char *asked = getenv("rtcvm_checkers");
	if (asked == NULL || strcmp(asked, "1") != 0)
		return;
	n = guest_read_file("/proc/config.gz", (char *)gz, sizeof(gz));
	if (n > 0)
		len = gunzip(gz, (size_t)n, (unsigned char *)config, sizeof(config) - 1);
	if (len < 0) {
		check(false, CHECKERS_CONFIGURED, "/proc/config.gz: %s",
		      n < 0 ? strerror((int)-n) : "not a gzip member that inflates");
		return;
	}
	config[len] = '\0';
	for (i = 0; i < sizeof(kCheckers) / sizeof(kCheckers[0]); ++i) {
		if (kCheckers[i].where != NULL && !config_has(config, kCheckers[i].where))
			continue;
		if (!config_has(config, kCheckers[i].symbol) && used < sizeof(missing))
			used += (size_t)snprintf(missing + used, sizeof(missing) - used, "\n  %s (%s)",
						 kCheckers[i].symbol, kCheckers[i].what);
	}
	check(used == 0, CHECKERS_CONFIGURED, "missing:%s", missing);
}

void check_kernel_checkers(void)
{
	check_checkers_configured();
	check(!g_log_full, "the test's copy of the kernel log held every line", "%zu bytes full",
	      sizeof(g_log));
	check_kmemleak();
	check_kernel_state();
}
