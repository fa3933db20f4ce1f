// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Bad input and a bounded soak from user space, run on the test machine
 * while the modules are loaded (one check of the end-to-end test: exit
 * status 0 passes).
 *
 * Bad input: tens of thousands of ioctls on every chip's device file with
 * arbitrary command numbers and arguments: a good buffer, NULL, unmapped
 * memory, a read-only page, a buffer running into an unmapped page, an
 * unaligned buffer and a kernel address (bad_args.h). Every result must be
 * one the device file may give.
 *
 * Soak: one process per bound chip issues commands on it while each chip
 * driver module (the CMOS clock's and the two chip models'), by a process
 * of its own, is unloaded and loaded again, so every unbind and bind races
 * calls in flight and the other drivers' unbinds and binds.
 * Every result must be a success, "no driver" or the framework's code for
 * a missing entry point, and afterwards every chip reads again.
 *
 * Both parts are bounded by counts, not by time: the machine is emulated,
 * and a time read sleeps 2 to 3 timer ticks.
 *
 * The board is the end-to-end test's. The kernel log is checked by the
 * end-to-end test after this program.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rtc/rtc_ioctl.h>
#include <rtc/rtc_result.h>

#include "bad_args.h"
#include "guest.h"

#define MODDIR		GUEST_MODULE_DIR
#define BAD_INPUT_CALLS 24000
#define SOAK_RELOADS	30  /* unload and load again, shared out over the drivers */
#define SOAK_MIN_CALLS	100 /* each worker goes on at least this long */

#define N_CHIPS 4
static const char *const kChips[N_CHIPS] = {"/dev/cmos0", "/dev/ghost0", "/dev/hclk0", "/dev/tcxo0"};

/* The bound chips (their device files) and their driver modules, from the board's facts. */
#define N_BOUND ((int)GUEST_N_DRIVERS)
static const char *bound_module(int i)
{
	return kGuestLoadOrder[GUEST_FIRST_DRIVER + i];
}
static const char *bound_chip(int i)
{
	static char paths[GUEST_N_DRIVERS][40];

	snprintf(paths[i], sizeof(paths[i]), "/dev/%s", kGuestDriverChips[i]);
	return paths[i];
}
static const unsigned int kCommands[] = {RTC_IOCTL_SET_TIME,	     RTC_IOCTL_GET_TIME,
					 RTC_IOCTL_GET_BATTERYALARM, RTC_IOCTL_GET_TEMPERATURE,
					 RTC_IOCTL_CLEAR_HALT,	     RTC_IOCTL_GET_CAPABILITY};

/* A small deterministic generator, so a failure repeats. */
static uint32_t g_seed = 0x2545F491u;
static uint32_t next_random(void)
{
	g_seed ^= g_seed << 13;
	g_seed ^= g_seed >> 17;
	g_seed ^= g_seed << 5;
	return g_seed;
}

/*
 * Results the device file may give a program: success; the framework's
 * own codes (no such command, missing entry point) as the return value;
 * and, as -1 with errno, no chip or driver, a failed copy or an invalid
 * record, a failed time read (-1 is EPERM), and the CMOS driver's errors.
 */
static bool allowed(long r, int err)
{
	if (r == 0 || r == RTC_CODE(RTC_OP_IOCTL, 0, 0) || r == RTC_CODE(RTC_OP_IOCTL, 1, 0))
		return true;
	if (r != -1)
		return false;
	return err == ENODEV || err == EFAULT || err == EPERM || err == EIO || err == EINVAL || err == EBUSY;
}

static int bad_input(void)
{
	struct arena a;
	if (make_arena(&a) != 0) {
		perror("rtc_stress: arena");
		return 1;
	}
	int fds[N_CHIPS];
	for (int i = 0; i < N_CHIPS; ++i) {
		fds[i] = open(kChips[i], O_RDWR);
		if (fds[i] < 0) {
			fprintf(stderr, "rtc_stress: open %s: %s\n", kChips[i], strerror(errno));
			return 1;
		}
	}
	long bad = 0, calls = 0;
	for (int i = 0; i < BAD_INPUT_CALLS; ++i) {
		uint32_t r = next_random();
		unsigned int cmd = (r & 3) ? kCommands[(r >> 2) % 6] : next_random();
		/* The set-time record must validate now and then, so the driver is reached. */
		if (cmd == RTC_IOCTL_SET_TIME && (r & 0x30) == 0) {
			const unsigned char rec[8] = {0, 0, 0, 12, 5, 1, 3, 24};
			memcpy(a.rw, rec, sizeof rec);
		}
		int chip = (r >> 8) % N_CHIPS;
		errno = 0;
		long res = ioctl(fds[chip], cmd, pick_arg(&a, r >> 12));
		int err = errno;
		++calls;
		if (!allowed(res, err)) {
			if (++bad <= 5)
				fprintf(stderr, "rtc_stress: ioctl(%s, %#x) gave %ld errno %d\n",
					kChips[chip], cmd, res, err);
		}
	}
	for (int i = 0; i < N_CHIPS; ++i)
		close(fds[i]);
	printf("rtc_stress: bad input: %ld ioctls on %d chips, %ld unexpected results\n", calls, N_CHIPS,
	       bad);
	return bad == 0 ? 0 : 1;
}

/*
 * One soak worker on one chip, until *stop and at least SOAK_MIN_CALLS:
 * reads and clear-halt; only success, "no driver" or a missing entry point
 * may come back.
 */
static int soak_worker(const char *chip, unsigned int seed, volatile const int *stop, long *calls)
{
	g_seed ^= seed * 0x9E3779B9u;
	unsigned char buf[8];
	long bad = 0, n = 0;
	while (n < SOAK_MIN_CALLS || !*stop) {
		int fd = open(chip, O_RDWR);
		if (fd < 0) {
			fprintf(stderr, "rtc_stress: soak: open %s after %ld calls: %s\n", chip, n,
				strerror(errno));
			return 2;
		}
		unsigned int cmd = kCommands[1 + next_random() % 5]; /* reads and clear-halt */
		errno = 0;
		long r = ioctl(fd, cmd, buf);
		/* The CMOS and hclk chips have no temperature sensor: that entry point is missing. */
		if (!(r == 0 || (r == -1 && (errno == ENODEV || errno == EBUSY)) ||
		      r == RTC_CODE(RTC_OP_IOCTL, 1, 0))) {
			if (++bad <= 3)
				fprintf(stderr, "rtc_stress: soak: ioctl(%s, %#x) gave %ld errno %d\n", chip,
					cmd, r, errno);
		}
		close(fd);
		++n;
	}
	*calls = n;
	return bad == 0 ? 0 : 1;
}

/* How many of the SOAK_RELOADS driver d of the bound ones takes: every N_BOUND-th. */
static int soak_reloads_of(int d)
{
	return (SOAK_RELOADS - d + N_BOUND - 1) / N_BOUND;
}

/*
 * Driver d's share of the reloads, unloaded and loaded again in turn; the
 * number of failed unloads and loads. Each driver has a process of its
 * own: a debug kernel holds every unload seconds for the module's delayed
 * kobject release, which one driver's reloads after another's would add
 * up. Each driver still goes and comes back as often under its worker's
 * calls, and now also while another driver goes or comes.
 */
static int reload_driver(int d)
{
	const char *module = bound_module(d);
	int errors = 0;

	for (int i = 0; i < soak_reloads_of(d); ++i) {
		int u = guest_unload_module(module);
		/* A file the workers hold open pins nothing of the driver: unloading must work. */
		if (u != 0) {
			++errors;
			fprintf(stderr, "rtc_stress: unload %s: %s\n", module, strerror(-u));
		}
		int l = guest_load_module(MODDIR, module, "");
		if (l != 0) {
			++errors;
			fprintf(stderr, "rtc_stress: load %s: %s\n", module, strerror(-l));
		}
	}
	return errors;
}

static int soak(void)
{
	/* Shared with the workers: the stop flag, and what each did. */
	struct shared {
		int stop;
		long calls[N_BOUND];
	} *sh = mmap(NULL, sizeof(*sh), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (sh == MAP_FAILED) {
		perror("rtc_stress: shared page");
		return 1;
	}
	pid_t pids[N_BOUND];
	fflush(stdout);
	for (int i = 0; i < N_BOUND; ++i) {
		pids[i] = fork();
		if (pids[i] == 0)
			_exit(soak_worker(bound_chip(i), (unsigned int)i + 1, &sh->stop, &sh->calls[i]));
	}
	int reloads = 0, reload_errors = 0;
	pid_t reloaders[N_BOUND];
	for (int d = 0; d < N_BOUND; ++d) {
		reloaders[d] = fork();
		if (reloaders[d] == 0)
			_exit(reload_driver(d));
		if (reloaders[d] < 0) {
			++reload_errors;
			perror("rtc_stress: a reloading process");
		}
	}
	for (int d = 0; d < N_BOUND; ++d) {
		int status = 0;
		if (reloaders[d] <= 0)
			continue;
		if (waitpid(reloaders[d], &status, 0) != reloaders[d] || !WIFEXITED(status)) {
			++reload_errors;
			fprintf(stderr, "rtc_stress: reloading %s did not end\n", bound_module(d));
			continue;
		}
		reload_errors += WEXITSTATUS(status);
		reloads += soak_reloads_of(d);
	}
	__atomic_store_n(&sh->stop, 1, __ATOMIC_SEQ_CST);
	int failed_workers = 0;
	long calls = 0;
	for (int i = 0; i < N_BOUND; ++i) {
		int status = 0;
		if (waitpid(pids[i], &status, 0) != pids[i]) {
			fprintf(stderr, "rtc_stress: soak: waiting for the worker on %s: %s\n", bound_chip(i),
				strerror(errno));
			++failed_workers;
			continue;
		}
		if (WIFSIGNALED(status))
			fprintf(stderr, "rtc_stress: soak: the worker on %s was killed by signal %d\n",
				bound_chip(i), WTERMSIG(status));
		else if (WEXITSTATUS(status) != 0)
			fprintf(stderr, "rtc_stress: soak: the worker on %s failed (exit status %d)\n",
				bound_chip(i), WEXITSTATUS(status));
		failed_workers += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
		calls += sh->calls[i];
	}
	/* Bound again: every chip answers. */
	int unreadable = 0;
	for (int i = 0; i < N_BOUND; ++i) {
		int fd = open(bound_chip(i), O_RDWR);
		unsigned char rec[8];
		long after = fd >= 0 ? ioctl(fd, RTC_IOCTL_GET_TIME, rec) : -1;
		if (fd >= 0)
			close(fd);
		if (after != 0) {
			++unreadable;
			fprintf(stderr, "rtc_stress: %s does not read after the soak: %ld errno %d\n",
				bound_chip(i), after, errno);
		}
	}
	printf("rtc_stress: soak: %d workers, %ld commands, %d driver reloads, %d reload errors, "
	       "%d workers saw an unexpected result, %d chips unreadable after\n",
	       N_BOUND, calls, reloads, reload_errors, failed_workers, unreadable);
	munmap(sh, sizeof(*sh));
	return reload_errors == 0 && failed_workers == 0 && unreadable == 0 ? 0 : 1;
}

int main(void)
{
	int a = bad_input();
	int b = soak();
	return a == 0 && b == 0 ? 0 : 1;
}
