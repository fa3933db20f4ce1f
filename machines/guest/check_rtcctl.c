// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtcctl, the operator's tool, on the real device files: every command on
 * every chip (the conformance rows), its output and exit status, and its clocks
 * against the kernel's.
 */
#include "e2e.h"

/* ---- rtcctl, the operator's tool, on the real device files ---- */

#define CTL_MAX_ARGS 10

/*
 * Runs the rtcctl program at path with args (NULL-terminated, without the
 * program name); its standard output and error into out and err. The exit
 * status, 128 + the signal for a crash, or -1 when it did not run.
 */
static int run_ctl_program(const char *path, const char *const *args, char *out, size_t out_size, char *err,
			   size_t err_size)
{
	static const char out_path[] = "/tmp/rtcctl.out", err_path[] = "/tmp/rtcctl.err";
	const char *argv[CTL_MAX_ARGS + 2] = {path};
	int n = 0, status;
	pid_t pid;

	while (args[n] != NULL && n < CTL_MAX_ARGS) {
		argv[n + 1] = args[n];
		++n;
	}
	fflush(stdout);
	pid = fork();
	if (pid < 0)
		return -1;
	if (pid == 0) {
		int o = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int e = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (o < 0 || e < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(e, STDERR_FILENO) < 0)
			_exit(126);
		/* Neither the caller's environment nor a default device: every case names its own. */
		char *const envp[] = {NULL};
		execve(path, (char *const *)argv, envp);
		_exit(127);
	}
	if (waitpid(pid, &status, 0) != pid)
		return -1;
	if (guest_read_file(out_path, out, out_size) < 0)
		out[0] = '\0';
	if (guest_read_file(err_path, err, err_size) < 0)
		err[0] = '\0';
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

static int run_rtcctl(const char *const *args, char *out, size_t out_size, char *err, size_t err_size)
{
	return run_ctl_program(RTCCTL, args, out, out_size, err, err_size);
}

/* 1 when text matches the extended regular expression re, 0 when not, -1 when re is bad. */
static int matches(const char *re, const char *text)
{
	regex_t rx;
	int r;

	if (regcomp(&rx, re, REG_EXTENDED | REG_NOSUB) != 0)
		return -1;
	r = regexec(&rx, text, 0, NULL, 0) == 0;
	regfree(&rx);
	return r;
}

struct ctl_case {
	bool kernel_only;
	const char *chip; /* "": no --device */
	const char *args[CTL_MAX_ARGS + 1];
	int status;
	const char *out; /* an extended regular expression for the whole standard output */
	const char *err; /* text the standard error ends with; NULL: it stays empty */
	int json;	 /* with --json: the number of JSON objects on standard output */
};

/*
 * The rows the host's end-to-end tests run too (tests/conformance), here
 * on the real device files. hclk0 and tcxo0 have been through CLEAR_HALT
 * in the ioctl cases.
 */
static const struct ctl_case kCtlCases[] = {
#define RTC_ANYWHERE	false
#define RTC_KERNEL_ONLY true
#define RTC_ARGS(...)                                                                                        \
	{                                                                                                    \
		__VA_ARGS__                                                                                  \
	}
#define RTCCTL_CASE(where, chip, args, status, out, err, json) {where, chip, args, status, out, err, json},
#include "../../tests/conformance/rtcctl.def"
#undef RTCCTL_CASE
#undef RTC_ARGS
#undef RTC_KERNEL_ONLY
#undef RTC_ANYWHERE
};

/* A row's command line: --json first, then the chip's device file, then its commands. */
static void ctl_argv(const struct ctl_case *c, const char **argv, char *device, size_t size)
{
	int n = 0;

	if (c->json > 0)
		argv[n++] = "--json";
	if (c->chip[0] != '\0') {
		snprintf(device, size, "/dev/%s", c->chip);
		argv[n++] = "--device";
		argv[n++] = device;
	}
	for (int i = 0; c->args[i] != NULL && n < CTL_MAX_ARGS; ++i)
		argv[n++] = c->args[i];
	argv[n] = NULL;
}

/* Lines of text that each start a JSON object: what --json must print, one per command. */
static int object_lines(const char *text)
{
	int n = 0;

	for (const char *p = text; *p != '\0'; p = strchr(p, '\n') + 1) {
		if (*p != '{' || strchr(p, '\n') == NULL)
			return -1;
		++n;
	}
	return n;
}

static void ctl_name(const char *program, const char *const *argv, char *name, size_t size)
{
	size_t len = (size_t)snprintf(name, size, "%s", strrchr(program, '/') + 1);
	for (int i = 0; argv[i] != NULL && len < size; ++i)
		len += (size_t)snprintf(name + len, size - len, " %s", argv[i]);
}

static bool ends_with(const char *text, const char *tail)
{
	size_t a = strlen(text), b = strlen(tail);
	return a >= b && strcmp(text + a - b, tail) == 0;
}

/*
 * The programs the cases run: rtcctl, and where a 64-bit kernel runs 32-bit
 * programs the same rtcctl built as one (the device file's commands reach
 * the framework through the kernel's 32-bit entry then, and must answer the
 * same).
 */
static const char *const kCtlPrograms[] = {
	RTCCTL,
#ifdef __x86_64__
	RTCCTL32,
#endif
};

static void check_rtcctl_program(const char *program)
{
	static char out[16384], err[4096];

	for (size_t i = 0; i < sizeof(kCtlCases) / sizeof(kCtlCases[0]); ++i) {
		const struct ctl_case *c = &kCtlCases[i];
		const char *argv[CTL_MAX_ARGS + 1];
		char name[256], device[64];

		ctl_argv(c, argv, device, sizeof(device));
		int status = run_ctl_program(program, argv, out, sizeof(out), err, sizeof(err));
		int m = matches(c->out, out);
		int objects = c->json > 0 ? object_lines(out) : 0;

		ctl_name(program, argv, name, sizeof(name));
		bool ok = status == c->status && m == 1 && objects == c->json &&
			  (c->err == NULL ? err[0] == '\0' : ends_with(err, c->err));
		/* Exit status 2 comes with what is wrong with the input. */
		if (ok && c->status == 2)
			ok = strncmp(err, "rtcctl: set: ", 13) == 0;
		check(ok, name, "exit %d want %d; output %s\"%s\"; %d JSON objects want %d; error \"%s\"",
		      status, c->status, m < 0 ? "(bad pattern) " : "", out, objects, c->json, err);
	}
}

void check_rtcctl_cases(void)
{
	/* The rows expect running clocks, as the host's runner makes them too. */
	static const char *const chips[] = {"/dev/hclk0", "/dev/tcxo0"};

	for (size_t i = 0; i < sizeof(chips) / sizeof(chips[0]); ++i) {
		char name[64];
		int fd = open(chips[i], O_RDONLY | O_CLOEXEC);
		long r = fd >= 0 ? do_ioctl(fd, RTC_IOCTL_CLEAR_HALT, NULL) : -errno;

		if (fd >= 0)
			close(fd);
		snprintf(name, sizeof(name), "%s's halt cleared before the rows", chips[i] + 5);
		check(r == 0, name, "result %ld", r);
	}
	for (size_t i = 0; i < sizeof(kCtlPrograms) / sizeof(kCtlPrograms[0]); ++i)
		check_rtcctl_program(kCtlPrograms[i]);
}

/* A listing as rtcctl prints it: without the carriage returns and the leading blank line. */
static void plain_listing(const char *text, char *out, size_t size)
{
	size_t n = 0;

	while (*text == '\r' || *text == '\n')
		++text;
	for (; *text != '\0' && n + 1 < size; ++text)
		if (*text != '\r')
			out[n++] = *text;
	out[n] = '\0';
}

/* rtcctl's time line as seconds, or -1. */
static time_t ctl_seconds(const char *out)
{
	struct tm tm = {0};

	if (sscanf(out, "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
		   &tm.tm_sec) != 6)
		return -1;
	tm.tm_year -= 1900;
	tm.tm_mon -= 1;
	return timegm(&tm);
}

/* rtcctl against the kernel's own driver of the same chip, and the models against the kernel's clock. */
void check_rtcctl_clocks(void)
{
	static char out[4096], err[4096];
	char want[8192], plain[4096];
	time_t theirs, before, after;
	int status;

	/* list: both listings, as the framework writes them (checked byte for byte above). */
	const char *const list[] = {"list", NULL};
	status = run_rtcctl(list, out, sizeof(out), err, sizeof(err));
	plain_listing(kChipListing, want, sizeof(want));
	plain_listing(kDrvListing, plain, sizeof(plain));
	strncat(want, plain, sizeof(want) - strlen(want) - 1);
	check(status == 0 && strcmp(out, want) == 0 && err[0] == '\0', "rtcctl list shows both listings",
	      "exit %d, output \"%s\", error \"%s\"", status, out, err);

	const char *const show[] = {"--device", "/dev/cmos0", "show", NULL};
	status = run_rtcctl(show, out, sizeof(out), err, sizeof(err));
	theirs = theirs_seconds();
	check(status == 0 && theirs >= 0 && labs((long)(ctl_seconds(out) - theirs)) <= 1,
	      "rtcctl --device /dev/cmos0 show agrees with /dev/rtc0 RTC_RD_TIME",
	      "exit %d, rtcctl \"%s\" (%ld), /dev/rtc0 %ld", status, out, (long)ctl_seconds(out),
	      (long)theirs);

	/* Through our framework, back through the kernel's driver; the bound allows for the time rtcctl
	 * takes. */
	const char *const set[] = {"--device", "/dev/cmos0", "set", "2036-02-29T23:59:58.00", NULL};
	struct tm tm = {
		.tm_year = 136, .tm_mon = 1, .tm_mday = 29, .tm_hour = 23, .tm_min = 59, .tm_sec = 58};
	time_t set_to = timegm(&tm);
	before = time(NULL);
	status = run_rtcctl(set, out, sizeof(out), err, sizeof(err));
	theirs = theirs_seconds();
	after = time(NULL);
	check(status == 0 && strcmp(out, "set 2036-02-29T23:59:58.00 Friday\n") == 0 && theirs >= set_to &&
		      theirs <= set_to + (after - before) + 1,
	      "rtcctl set on cmos0 reads back through /dev/rtc0", "exit %d, \"%s\", /dev/rtc0 %ld, set %ld",
	      status, out, (long)theirs, (long)set_to);

	/* set now, on every bound chip: each then agrees with the system's time. */
	static const char *const chips[] = {"/dev/cmos0", "/dev/hclk0", "/dev/tcxo0"};
	for (size_t i = 0; i < sizeof(chips) / sizeof(chips[0]); ++i) {
		const char *const now[] = {"--device", chips[i], "set", "now", NULL};
		const char *const back[] = {"--device", chips[i], "show", NULL};
		char name[128];
		int s1 = run_rtcctl(now, out, sizeof(out), err, sizeof(err));
		int s2 = run_rtcctl(back, out, sizeof(out), err, sizeof(err));
		time_t sys = time(NULL), chip = ctl_seconds(out);

		if (i == 0)
			theirs = theirs_seconds();
		snprintf(name, sizeof(name), "rtcctl --device %s set now, show: the system's time", chips[i]);
		check(s1 == 0 && s2 == 0 && labs((long)(chip - sys)) <= 1 &&
			      (i != 0 || labs((long)(theirs - sys)) <= 1),
		      name, "exit %d and %d, chip \"%s\" (%ld), system %ld, /dev/rtc0 %ld", s1, s2, out,
		      (long)chip, (long)sys, i == 0 ? (long)theirs : 0L);
	}
}

/* The system clock as far as it can be put back after tosys: saved, plus the monotonic time since. */
struct clock_save {
	struct timespec real, mono;
};

static void clock_restore(const struct clock_save *s)
{
	struct timespec now, back = s->real;

	clock_gettime(CLOCK_MONOTONIC, &now);
	back.tv_sec += now.tv_sec - s->mono.tv_sec;
	back.tv_nsec += now.tv_nsec - s->mono.tv_nsec;
	if (back.tv_nsec < 0) {
		back.tv_nsec += 1000000000L;
		back.tv_sec -= 1;
	} else if (back.tv_nsec >= 1000000000L) {
		back.tv_nsec -= 1000000000L;
		back.tv_sec += 1;
	}
	clock_settime(CLOCK_REALTIME, &back);
}

/*
 * rtcctl as the system's clock tool, on the real system clock: tosys from a
 * chip that holds the right time (set from the system just before) puts a
 * clock set years off back within a second, compare then finds them at the
 * same second edge, and watch shows consecutive seconds. The chip is the
 * CMOS clock, which the emulator keeps from the host's clock; the chip
 * models count from the system clock and would follow it.
 */
void check_rtcctl_clock_tool(void)
{
	static char out[4096], err[4096];
	struct clock_save saved;
	int status;

	clock_gettime(CLOCK_REALTIME, &saved.real);
	clock_gettime(CLOCK_MONOTONIC, &saved.mono);
	const struct timespec off = {.tv_sec = 978307200}; /* 2001-01-01T00:00:00 */
	if (!check(clock_settime(CLOCK_REALTIME, &off) == 0, "the system clock set years off for tosys", "%s",
		   strerror(errno)))
		return;
	const char *const tosys[] = {"--device", "/dev/cmos0", "tosys", NULL};
	status = run_rtcctl(tosys, out, sizeof(out), err, sizeof(err));
	time_t sys = time(NULL);
	const char *const show[] = {"--device", "/dev/cmos0", "show", NULL};
	int s2 = run_rtcctl(show, out + 2048, sizeof(out) - 2048, err, sizeof(err));
	time_t chip = ctl_seconds(out + 2048);
	bool set = status == 0 && strncmp(out, "system clock set to ", 20) == 0 && s2 == 0 &&
		   labs((long)(chip - sys)) <= 1;
	check(set, "rtcctl tosys sets the system clock from cmos0",
	      "exit %d \"%s\" \"%s\"; chip %ld, system %ld", status, out, err, (long)chip, (long)sys);
	if (!set) {
		clock_restore(&saved);
		return;
	}

	const char *const compare[] = {"--device", "/dev/cmos0", "compare", NULL};
	double offset = 99;
	status = run_rtcctl(compare, out, sizeof(out), err, sizeof(err));
	check(status == 0 && sscanf(out, "offset %lf s", &offset) == 1 && offset >= -0.2 && offset <= 0.2,
	      "rtcctl compare after tosys: the chip and the system clock at the same edge",
	      "exit %d \"%s\" \"%s\"", status, out, err);

	const char *const watch[] = {"--device", "/dev/cmos0", "--count", "3", "watch", NULL};
	status = run_rtcctl(watch, out, sizeof(out), err, sizeof(err));
	time_t t[3] = {-1, -1, -1};
	const char *line = out;
	for (int i = 0; i < 3 && line != NULL && *line != '\0'; ++i) {
		t[i] = ctl_seconds(line);
		line = strchr(line, '\n');
		line = line != NULL ? line + 1 : NULL;
	}
	check(status == 0 && t[0] >= 0 && t[1] == t[0] + 1 && t[2] == t[1] + 1 && line != NULL &&
		      *line == '\0' && strchr(out, '(') == NULL,
	      "rtcctl watch --count 3: three consecutive seconds, no step noted", "exit %d \"%s\" \"%s\"",
	      status, out, err);
}
