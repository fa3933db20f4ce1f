// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * A watchdog for the guest programs that load the kernel from several
 * tasks at once (rtc_bridge_check's unload test, rtc_hostile): each task
 * says when it enters and leaves a call or a module operation in a slot of
 * memory shared with the watcher; the watcher finds an operation that has
 * lasted longer than a bound, and shows the blocked tasks with their
 * kernel stacks (and asks sysrq for its list of them, in the
 * kernel log). A stalled call in the kernel cannot be interrupted from user
 * space: the watcher reports it and the program's check fails; what it does
 * to free the task (kill the tasks the stalled one waits for) is the
 * program's.
 */
#ifndef RTC_VM_WATCHDOG_H
#define RTC_VM_WATCHDOG_H

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/klog.h>
#include <time.h>
#include <unistd.h>

#include "guest.h"

/* One task's operation in progress, in memory the watcher shares. */
struct watch_slot {
	int busy_since; /* monotonic seconds plus one; 0: between operations */
	char what[160]; /* the operation, for the report */
};

/* Monotonic seconds plus one, so that 0 never means a time. */
static inline int watch_now(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (int)ts.tv_sec + 1;
}

static inline void watch_enter(struct watch_slot *s, const char *what)
{
	snprintf(s->what, sizeof(s->what), "%s", what);
	__atomic_store_n(&s->busy_since, watch_now(), __ATOMIC_RELEASE);
}

static inline void watch_leave(struct watch_slot *s)
{
	__atomic_store_n(&s->busy_since, 0, __ATOMIC_RELEASE);
}

/* The first of n slots whose operation has lasted over bound seconds, or NULL. */
static inline struct watch_slot *watch_stalled(struct watch_slot *slots, int n, int bound)
{
	int now = watch_now();

	for (int i = 0; i < n; ++i) {
		int since = __atomic_load_n(&slots[i].busy_since, __ATOMIC_ACQUIRE);
		if (since != 0 && now - since > bound)
			return &slots[i];
	}
	return NULL;
}

/*
 * The task /proc/PID/task/TID with its kernel stack, when it is in
 * uninterruptible sleep or its stack is in an RTC function (a task waiting
 * for a mutex interruptibly, as the class's readers do, sleeps in S).
 */
static inline void watch_dump_task(const char *who, const char *pid, const char *tid)
{
	char path[300], stat_text[512], stack[4096];
	const char *paren;

	snprintf(path, sizeof(path), "/proc/%s/task/%s/stat", pid, tid);
	if (guest_read_file(path, stat_text, sizeof(stat_text)) <= 0)
		return;
	paren = strrchr(stat_text, ')');
	if (paren == NULL || paren[1] != ' ')
		return;
	snprintf(path, sizeof(path), "/proc/%s/task/%s/stack", pid, tid);
	if (guest_read_file(path, stack, sizeof(stack)) < 0)
		snprintf(stack, sizeof(stack), "(no stack: %s)\n", strerror(errno));
	if (paren[2] != 'D' && strstr(stack, "rtc") == NULL)
		return;
	printf("%s: blocked task %.*s\n%s", who, (int)(paren + 1 - stat_text), stat_text, stack);
}

/*
 * sysrq-w's report from the kernel log, for kernels without /proc/PID/stack
 * (the mips machines): the lines from the last "Show Blocked State" on.
 */
static inline void watch_print_sysrq(const char *who)
{
	static char log[1 << 20];
	int n;
	char *from, *p;

	usleep(500 * 1000); /* the report is written by the writer of the trigger, but may still be reaching
			       the buffer */
	n = klogctl(3 /* SYSLOG_ACTION_READ_ALL */, log, (int)sizeof(log) - 1);
	if (n <= 0)
		return;
	log[n] = '\0';
	from = NULL;
	for (p = log; (p = strstr(p, "Show Blocked State")) != NULL; ++p)
		from = p;
	if (from == NULL)
		return;
	printf("%s: sysrq-w:\n%s", who, from);
}

/*
 * Each task (thread) blocked as watch_dump_task says, with its kernel
 * stack, on standard output under who's prefix; and sysrq-w's list of the
 * tasks in uninterruptible sleep in the kernel log.
 */
static inline void watch_dump_blocked(const char *who)
{
	DIR *d = opendir("/proc");
	struct dirent *ent;
	int fd = open("/proc/sysrq-trigger", O_WRONLY | O_CLOEXEC);

	if (fd >= 0) {
		if (write(fd, "w", 1) != 1)
			printf("%s: sysrq-w: %s\n", who, strerror(errno));
		close(fd);
	}
	while (d != NULL && (ent = readdir(d)) != NULL) {
		char path[300];
		DIR *tasks;
		struct dirent *t;

		if (ent->d_name[0] < '0' || ent->d_name[0] > '9')
			continue;
		snprintf(path, sizeof(path), "/proc/%s/task", ent->d_name);
		tasks = opendir(path);
		while (tasks != NULL && (t = readdir(tasks)) != NULL)
			if (t->d_name[0] >= '0' && t->d_name[0] <= '9')
				watch_dump_task(who, ent->d_name, t->d_name);
		if (tasks != NULL)
			closedir(tasks);
	}
	if (d != NULL)
		closedir(d);
	watch_print_sysrq(who);
	fflush(stdout);
}

#endif /* RTC_VM_WATCHDOG_H */
