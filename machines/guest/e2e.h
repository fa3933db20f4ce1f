// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * What the files of the end-to-end test share (rtc_e2e.c, harness.c and
 * one check_*.c per group of checks, demo.c): the headers, the names of the
 * machine's programs, and each file's entry points.
 */
#ifndef RTC_VM_E2E_H
#define RTC_VM_E2E_H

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
#include <sys/prctl.h>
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
#include <rtc/rtc_result.h>
#include <rtc/rtc_time.h>

#include "guest.h"
#include "ktap.h"
#include "../../tools/rtcsim/demo_story.h"

/* The case tables leave out the fields a case does not use: zero, NULL, false. */
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#define NOBODY 65534
/* A number macro as text: the errno values differ between processors. */
#define STR_(x) #x
#define STR(x)	STR_(x)
#define RTCCTL	"/bin/rtcctl"
/* The same rtcctl as a 32-bit program, where the kernel runs those (x86_64). */
#define RTCCTL32	 "/bin/rtcctl32"
#define RTC_STRESS	 "/bin/rtc_stress"
#define RTC_BRIDGE_CHECK "/bin/rtc_bridge_check"

/* The driver modules, in load order, and the chip each one drives. */
static const char *const *const kDrivers = kGuestLoadOrder + GUEST_FIRST_DRIVER;
static const char *const *const kDriverChips = kGuestDriverChips;
#define N_DRIVERS GUEST_N_DRIVERS

/* The module directory and the build's banner, from the command line or the kernel's. */
extern const char *g_moddir;
extern const char *g_banner;
extern char g_log[8 << 20];
extern size_t g_log_len;
extern bool g_log_full;
/* Where the current group of checks began in g_log: log_count and
 * log_records count from there, so that a check judges what it caused
 * whatever ran before it. */
extern size_t g_log_mark;
extern const char kChipListing[];
extern const char kDrvListing[];

/* harness.c */
/* A gzip member in[] inflated into out[]: its length, or -1 for a damaged or too long member. */
long gunzip(const unsigned char *in, size_t in_len, unsigned char *out, size_t out_len);
char *kmsg_text(char *rec, ssize_t n);
void log_refresh(void);
void log_mark(void);
int log_count(const char *text);
int log_records(const char *text);
time_t info_seconds(const rtc_time_info *t);
bool info_valid(const rtc_time_info *t);
time_t theirs_seconds(void);
long do_ioctl(int fd, unsigned int cmd, void *arg);
int write_param(const char *module, const char *param, const char *text);
int run_program(const char *path);
void exit_through_port(int value);

/* check_clocks.c */
void check_processor_clocks(void);
void check_wakeups(void);
void check_agreement(void);
void check_century(void);
void report_figures(void);

/* check_lifecycle.c */
void check_load_order(void);
void check_module_description(void);
void check_nodes(void);
void check_listings(void);
void check_unprivileged(void);
void check_unload(void);
void check_reload(void);

/* check_ioctls.c */
void check_ioctls(void);
void check_byte_order(void);
void check_fault_params(void);

/* check_rtcctl.c */
void check_rtcctl_cases(void);
void check_rtcctl_clocks(void);
void check_rtcctl_clock_tool(void);

/* check_stress.c */
void check_stress(void);

/* check_bridge.c */
void check_bridge(void);

/* check_hostile.c */
void check_hostile(void);

/* check_kcaller.c */
void check_kernel_caller(void);
void check_kernel_caller_exit(void);
void check_race(void);

/* check_kernel.c */
bool mount_debugfs(void);
void kmemleak_scan_on_demand(void);
void check_kernel_checkers(void);

/* demo.c */
int run_demo(void);

#endif /* RTC_VM_E2E_H */
