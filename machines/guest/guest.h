// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Helpers shared by the programs that run in the test machine (rtc_e2e,
 * rtc_perf, rtc_stress, rtc_bridge_check, rtc_hostile, rtc_sweep): reading
 * a kernel file whole, our time record of a moment, loading and unloading modules, and mounting the
 * kernel's file systems when a program is the machine's first process.
 * Each program is its own static binary; the functions are static inline
 * so that a program that does not use one builds without a warning.
 */
#ifndef RTC_VM_GUEST_H
#define RTC_VM_GUEST_H

#include <errno.h>
#include <fcntl.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <rtc/rtc_time.h>

#include "board.h"

/* The whole file into buf (NUL-terminated): bytes read, or -errno. */
static inline long guest_read_file(const char *path, char *buf, size_t size)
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

/* The monotonic clock in seconds: since the kernel's clock started, early in its boot. */
static inline double guest_seconds(void)
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Our record of the moment s (UTC), hundredths zero. */
static inline rtc_time_info guest_info_from_seconds(time_t s)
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

/* Whether the module is loaded, or loading or going, now. */
static inline bool guest_module_loaded(const char *name)
{
	char path[128];
	struct stat st;

	snprintf(path, sizeof(path), "/sys/module/%s/initstate", name);
	return stat(path, &st) == 0;
}

/* Loads DIR/NAME.ko with the parameters params: 0 or -errno. */
static inline int guest_load_module(const char *dir, const char *name, const char *params)
{
	char path[256];
	int fd, r;

	snprintf(path, sizeof(path), "%s/%s.ko", dir, name);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	r = syscall(SYS_finit_module, fd, params, 0) == 0 ? 0 : -errno;
	close(fd);
	return r;
}

/* Writes text to a module's parameter: 0 or -errno. */
static inline int guest_write_param(const char *module, const char *param, const char *text)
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

/* Unloads the module name without waiting for its users: 0 or -errno. */
static inline int guest_unload_module(const char *name)
{
	return syscall(SYS_delete_module, name, O_NONBLOCK) == 0 ? 0 : -errno;
}

/*
 * Loads every module of the board in order; on a failure prints
 * "WHO: loading NAME failed: why" and returns its -errno.
 */
static inline int guest_load_all(const char *who, const char *dir)
{
	for (size_t i = 0; i < GUEST_N_MODULES; ++i) {
		int r = guest_load_module(dir, kGuestLoadOrder[i], guest_module_params(kGuestLoadOrder[i]));

		if (r != 0) {
			printf("%s: loading %s failed: %s\n", who, kGuestLoadOrder[i], strerror(-r));
			return r;
		}
	}
	int r = guest_load_module(dir, GUEST_BRIDGE_MODULE, "");
	if (r != 0)
		printf("%s: loading %s failed: %s\n", who, GUEST_BRIDGE_MODULE, strerror(-r));
	return r;
}

/*
 * Unloads every module of the board in reverse order, going on past a
 * failure (printed as "WHO: unloading NAME failed: why"); the number of
 * failures.
 */
static inline int guest_unload_all(const char *who)
{
	int failed = 0, r = guest_unload_module(GUEST_BRIDGE_MODULE);

	if (r != 0 && r != -ENOENT) {
		++failed;
		printf("%s: unloading %s failed: %s\n", who, GUEST_BRIDGE_MODULE, strerror(-r));
	}
	for (size_t i = 0; i < GUEST_N_MODULES; ++i) {
		int r = guest_unload_module(guest_unload_order(i));

		if (r != 0) {
			++failed;
			printf("%s: unloading %s failed: %s\n", who, guest_unload_order(i), strerror(-r));
		}
	}
	return failed;
}

/*
 * Mounts proc, sysfs and devtmpfs on /proc, /sys and /dev, creating the
 * directories. A failed mount is reported as "WHO: mount TARGET: why",
 * except, with busy_ok, one that fails because it is mounted already.
 */
static inline void guest_mount_filesystems(const char *who, bool busy_ok)
{
	static const struct {
		const char *source, *target, *type;
	} mounts[] = {
		{"proc", "/proc", "proc"},
		{"sysfs", "/sys", "sysfs"},
		{"devtmpfs", "/dev", "devtmpfs"},
	};
	size_t i;

	for (i = 0; i < sizeof(mounts) / sizeof(mounts[0]); ++i) {
		mkdir(mounts[i].target, 0755);
		if (mount(mounts[i].source, mounts[i].target, mounts[i].type, 0, NULL) != 0 &&
		    !(busy_ok && errno == EBUSY))
			printf("%s: mount %s: %s\n", who, mounts[i].target, strerror(errno));
	}
}

/*
 * Ends the machine from its first process: everything written reaches the
 * serial line first, then the power goes off. Process 1 must not end (the
 * kernel would panic), so a failed power-off is reported and waited out:
 * the host's time limit ends the run.
 */
static inline __attribute__((noreturn)) void guest_power_off(const char *who)
{
	fflush(stdout);
	tcdrain(STDOUT_FILENO);
	sync();
	reboot(RB_POWER_OFF);
	printf("%s: power-off failed: %s\n", who, strerror(errno));
	fflush(stdout);
	for (;;)
		pause();
}

/*
 * Loads every module from moddir and runs the command whose NUL-separated
 * words are in argv_file, printing "rtcvm: run exit status N" after its
 * output; 0 when the command ran, whatever its status (run.c).
 */
int guest_run(const char *moddir, const char *argv_file);

#endif /* RTC_VM_GUEST_H */
