// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The test's own library (the checks' report is ktap.c, reading files and
 * loading modules guest.h): the kernel log as the test reads it, module
 * parameters, the framework's codes,
 * spawning programs, and ending the machine.
 */
#include "e2e.h"

const char *g_moddir;
const char *g_banner;
/* ---- the kernel log ---- */

/* Room for the soak's event-log lines (about 3 MB) and the rest of the run. */
char g_log[8 << 20];
size_t g_log_len;
bool g_log_full;
size_t g_log_mark;

/*
 * The message of one /dev/kmsg record of n bytes in rec ("prio,seq,time,
 * flags;message\n" and continuation lines), NUL-terminated in place; NULL
 * when rec holds none.
 */
char *kmsg_text(char *rec, ssize_t n)
{
	char *msg;

	rec[n] = '\0';
	msg = strchr(rec, ';');
	if (msg == NULL)
		return NULL;
	++msg;
	msg[strcspn(msg, "\n")] = '\0';
	return msg;
}

/* Appends every record not read before to g_log, one message per line. */
void log_refresh(void)
{
	static int fd = -1;
	char rec[8192];
	ssize_t n;

	if (fd < 0)
		fd = open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return;
	for (;;) {
		n = read(fd, rec, sizeof(rec) - 1);
		if (n < 0 && errno == EPIPE)
			continue; /* records were overwritten: go on with the next */
		if (n <= 0)
			break;
		char *msg = kmsg_text(rec, n);
		if (msg == NULL)
			continue;
		size_t len = strlen(msg);
		if (g_log_len + len + 2 < sizeof(g_log)) {
			memcpy(g_log + g_log_len, msg, len);
			g_log_len += len;
			g_log[g_log_len++] = '\n';
			g_log[g_log_len] = '\0';
		} else {
			g_log_full = true;
		}
	}
}

/* From here on, the log as the checks count it is what the kernel writes next. */
void log_mark(void)
{
	log_refresh();
	g_log_mark = g_log_len;
}

/* Number of log lines since the mark containing text. */
int log_count(const char *text)
{
	int n = 0;
	const char *p = g_log + g_log_mark;

	log_refresh();
	while ((p = strstr(p, text)) != NULL) {
		++n;
		p += strlen(text);
	}
	return n;
}

/* Number of log records since the mark whose whole message is text. */
int log_records(const char *text)
{
	size_t len = strlen(text);
	int n = 0;
	const char *start = g_log + g_log_mark, *p = start;

	log_refresh();
	while ((p = strstr(p, text)) != NULL) {
		if ((p == start || p[-1] == '\n') && p[len] == '\n')
			++n;
		p += len;
	}
	return n;
}

/* ---- time ---- */

time_t info_seconds(const rtc_time_info *t)
{
	struct tm tm = {
		.tm_sec = t->second,
		.tm_min = t->min,
		.tm_hour = t->hour,
		.tm_mday = t->day_of_month,
		.tm_mon = t->month - 1,
		.tm_year = 100 + t->year,
	};
	return timegm(&tm);
}

bool info_valid(const rtc_time_info *t)
{
	return t->ms >= 0 && t->ms <= 99 && t->second >= 0 && t->second <= 59 && t->min >= 0 &&
	       t->min <= 59 && t->hour >= 0 && t->hour <= 23 && t->day_of_week >= 1 && t->day_of_week <= 7 &&
	       t->day_of_month >= 1 && t->day_of_month <= 31 && t->month >= 1 && t->month <= 12 &&
	       t->year >= 0 && t->year <= 99;
}

/* The kernel's own clock device: seconds, or -1. */
time_t theirs_seconds(void)
{
	struct rtc_time rt;
	int fd = open("/dev/rtc0", O_RDONLY | O_CLOEXEC);
	int r;

	if (fd < 0)
		return -1;
	r = ioctl(fd, RTC_RD_TIME, &rt);
	close(fd);
	if (r != 0)
		return -1;
	struct tm tm = {
		.tm_sec = rt.tm_sec,
		.tm_min = rt.tm_min,
		.tm_hour = rt.tm_hour,
		.tm_mday = rt.tm_mday,
		.tm_mon = rt.tm_mon,
		.tm_year = rt.tm_year,
	};
	return timegm(&tm);
}

/* An ioctl's result as the program sees it: >= 0, a framework code, or -errno. */
long do_ioctl(int fd, unsigned int cmd, void *arg)
{
	long r = syscall(SYS_ioctl, fd, (unsigned long)cmd, arg);

	return r == -1 ? -errno : r;
}

/* ---- the checks ---- */

/* Writes text to a module's parameter: 0 or -errno. */
int write_param(const char *module, const char *param, const char *text)
{
	return guest_write_param(module, param, text);
}

/* The exit status of path run with no arguments, or -1 when it did not run. */
int run_program(const char *path)
{
	pid_t pid;
	int status;

	ktap_child_env();
	pid = fork();

	if (pid < 0)
		return -1;
	if (pid == 0) {
		char *const argv[] = {(char *)path, NULL};
		execv(path, argv);
		_exit(127);
	}
	if (waitpid(pid, &status, 0) != pid)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* The emulator exits with status (value << 1) | 1 on a write to this port. */
void exit_through_port(int value)
{
	fflush(stdout);
	tcdrain(STDOUT_FILENO); /* the summary must reach the serial line first */
#ifdef HAVE_EXIT_PORT
	if (ioperm(0xf4, 1, 1) == 0)
		outb((unsigned char)value, 0xf4);
#else
	(void)value; /* no such port: the host reads the summary line instead */
#endif
}
