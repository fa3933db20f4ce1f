// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The clocks: the processors' clocks and wake-ups, our CMOS chip against
 * the kernel's own /dev/rtc0, the century byte, and the figures printed
 * (never asserted) of what a time read costs.
 */
#include "e2e.h"

/*
 * The kernel's clock reads the same on every processor: one process moves
 * between them and reads the monotonic clock after each move; it may not
 * go back, nor leap. The processors' counters are the clock source, so two
 * counters out of step make a read on the lagging one wrap to about 25 s
 * ahead (then back), and every comparison of a chip's time with the
 * system's becomes a matter of luck.
 */
void check_processor_clocks(void)
{
	long ncpu = sysconf(_SC_NPROCESSORS_ONLN);
	struct timespec prev = {0}, now;
	long backwards = 0, leaps = 0, moves = 0;
	char detail[160] = "";

	if (ncpu < 2) {
		check(true, "the processors' clocks agree", "one processor");
		return;
	}
	clock_gettime(CLOCK_MONOTONIC, &prev);
	for (int i = 0; i < 400; ++i) {
		cpu_set_t set;

		CPU_ZERO(&set);
		CPU_SET(i % ncpu, &set);
		if (sched_setaffinity(0, sizeof(set), &set) != 0) {
			snprintf(detail, sizeof(detail), "sched_setaffinity: %s", strerror(errno));
			break;
		}
		++moves;
		clock_gettime(CLOCK_MONOTONIC, &now);
		long long d =
			(long long)(now.tv_sec - prev.tv_sec) * 1000000000LL + (now.tv_nsec - prev.tv_nsec);
		if (d < 0 || d > 10000000000LL) {
			if (d < 0)
				++backwards;
			else
				++leaps;
			if (detail[0] == '\0')
				snprintf(detail, sizeof(detail), "on processor %d the clock moved %lld ns",
					 i % (int)ncpu, d);
		}
		prev = now;
	}
	cpu_set_t all;
	CPU_ZERO(&all);
	for (long c = 0; c < ncpu; ++c)
		CPU_SET(c, &all);
	sched_setaffinity(0, sizeof(all), &all);
	check(moves == 400 && backwards == 0 && leaps == 0, "the processors' clocks agree",
	      "%ld moves, %ld steps back, %ld leaps over 10 s; %s", moves, backwards, leaps, detail);
}

/* Runs on processor cpu only. */
static int pin_to(int cpu)
{
	cpu_set_t set;

	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	return sched_setaffinity(0, sizeof(set), &set);
}

/*
 * Wake-ups across processors leave user processes intact: pairs of
 * processes on different processors hand a byte back and forth, so every
 * hand-over is an inter-processor interrupt to a processor that is busy
 * taking exceptions of its own (system calls, the pipe's page faults).
 * Each side checks what every call gives. A process killed by a signal it
 * never earned, or a call that gives something else, is a fault of the
 * machine under the modules, which no module check could explain.
 */
void check_wakeups(void)
{
	enum { PAIRS = 2, ROUNDS = 6000 };
	long ncpu = sysconf(_SC_NPROCESSORS_ONLN);
	pid_t pids[2 * PAIRS];
	int started = 0, killed = 0, failed = 0;
	char detail[160] = "";

	if (ncpu < 2) {
		check(true, "wake-ups across processors leave processes intact", "one processor");
		return;
	}
	fflush(stdout);
	for (int p = 0; p < PAIRS; ++p) {
		int ab[2], ba[2];

		if (pipe(ab) != 0 || pipe(ba) != 0) {
			snprintf(detail, sizeof(detail), "pipe: %s", strerror(errno));
			break;
		}
		for (int side = 0; side < 2; ++side) {
			pid_t pid = fork();

			if (pid == 0) {
				int in = side == 0 ? ba[0] : ab[0], out = side == 0 ? ab[1] : ba[1];
				pid_t self = getpid();
				unsigned char c = 0;

				if (pin_to((p + side) % (int)ncpu) != 0)
					_exit(3);
				/* Side 0 sends round r and waits for it back; side 1 echoes it. */
				for (int r = 0; r < ROUNDS; ++r) {
					unsigned char want = (unsigned char)r;

					if (side == 0 && write(out, &want, 1) != 1)
						_exit(6);
					if (read(in, &c, 1) != 1 || c != want)
						_exit(4);
					if (getpid() != self)
						_exit(5);
					if (side == 1 && write(out, &c, 1) != 1)
						_exit(6);
				}
				_exit(0);
			}
			if (pid > 0)
				pids[started++] = pid;
		}
		close(ab[0]);
		close(ab[1]);
		close(ba[0]);
		close(ba[1]);
	}
	for (int i = 0; i < started; ++i) {
		int status = 0;

		waitpid(pids[i], &status, 0);
		if (WIFSIGNALED(status)) {
			++killed;
			snprintf(detail, sizeof(detail), "a process was killed by signal %d",
				 WTERMSIG(status));
		} else if (WEXITSTATUS(status) != 0) {
			++failed;
			snprintf(detail, sizeof(detail), "a process saw a wrong result (exit status %d)",
				 WEXITSTATUS(status));
		}
	}
	check(started == 2 * PAIRS && killed == 0 && failed == 0,
	      "wake-ups across processors leave processes intact",
	      "%d processes, %d killed by a signal, %d saw a wrong result; %s", started, killed, failed,
	      detail);
}

/* Our chip and the kernel's device read the same emulated clock. */
void check_agreement(void)
{
	rtc_time_info ours;
	int fd = open("/dev/cmos0", O_RDONLY | O_CLOEXEC);
	long r = fd >= 0 ? do_ioctl(fd, RTC_IOCTL_GET_TIME, &ours) : -errno;
	time_t theirs = theirs_seconds();

	check(r == 0 && theirs >= 0 && labs((long)(info_seconds(&ours) - theirs)) <= 1,
	      "cmos0 GET_TIME agrees with /dev/rtc0 RTC_RD_TIME", "result %ld, ours %ld, theirs %ld", r,
	      r == 0 ? (long)info_seconds(&ours) : 0L, (long)theirs);

	/* A time far from now, set through us and read back through the kernel's driver. */
	rtc_time_info set = {0, 7, 6, 5, 0, 4, 3, 37};
	time_t want = info_seconds(&set);
	set = guest_info_from_seconds(want);
	r = fd >= 0 ? do_ioctl(fd, RTC_IOCTL_SET_TIME, &set) : -EBADF;
	theirs = theirs_seconds();
	check(r == 0 && theirs >= want && theirs <= want + 1,
	      "SET_TIME on cmos0 reads back through /dev/rtc0", "result %ld, set %ld, read %ld", r,
	      (long)want, (long)theirs);
	rtc_time_info back;
	r = fd >= 0 ? do_ioctl(fd, RTC_IOCTL_GET_TIME, &back) : -EBADF;
	check(r == 0 && back.day_of_week == set.day_of_week && info_seconds(&back) >= want &&
		      info_seconds(&back) <= want + 1,
	      "GET_TIME after SET_TIME gives the time and weekday set",
	      "result %ld, weekday %d want %d, seconds %ld want %ld", r, back.day_of_week, set.day_of_week,
	      (long)info_seconds(&back), (long)want);

	/* Back to the system's time, which the kernel took from the chip at boot. */
	set = guest_info_from_seconds(time(NULL));
	r = fd >= 0 ? do_ioctl(fd, RTC_IOCTL_SET_TIME, &set) : -EBADF;
	theirs = theirs_seconds();
	check(r == 0 && labs((long)(theirs - time(NULL))) <= 1, "clock restored to system time",
	      "result %ld, chip %ld, system %ld", r, (long)theirs, (long)time(NULL));
	if (fd >= 0)
		close(fd);
}

/* ---- figures (printed, never asserted: the machine is emulated and shared) ---- */

/* A byte of CMOS memory through /dev/port (index port 0x70, data port 0x71): 0 or -errno. */
static int cmos_byte(int port, unsigned char index, unsigned char *value, bool write)
{
	ssize_t n = pwrite(port, &index, 1, 0x70);

	if (n == 1)
		n = write ? pwrite(port, value, 1, 0x71) : pread(port, value, 1, 0x71);
	return n == 1 ? 0 : n < 0 ? -errno : -EIO;
}

/*
 * The century byte the firmware declares: the FADT's century field (byte
 * 108, in every revision of the table); 0 without an ACPI table or from a
 * shorter one. *revision gets the table's revision (byte 8), 0 without one.
 */
static unsigned char fadt_century(unsigned char *revision)
{
	unsigned char fadt[109];
	int fd = open("/sys/firmware/acpi/tables/FACP", O_RDONLY | O_CLOEXEC);
	ssize_t n = fd >= 0 ? pread(fd, fadt, sizeof(fadt), 0) : -1;

	if (fd >= 0)
		close(fd);
	*revision = n >= 9 ? fadt[8] : 0;
	return n == (ssize_t)sizeof(fadt) ? fadt[108] : 0;
}

/*
 * The CMOS driver writes a century byte only where the board declares one
 * (ACPI FADT); elsewhere byte 0x32 is the firmware's and must survive a set.
 * A century the record cannot mean (19) is planted there just before the
 * time is set through cmos0, and read back after. The emulator's clock
 * keeps its century in 0x32 on every board and takes it from there when a
 * set ends (a read of the byte gives the clock's century again), so the
 * byte is put back and the time set once more afterwards.
 */
void check_century(void)
{
	unsigned char revision, declared = fadt_century(&revision), probe = declared != 0 ? declared : 0x32;
	unsigned char before = 0, planted, after = 0, ctrl = 0;
	char line[96];
	rtc_time_info now;
	int port = open("/dev/port", O_RDWR | O_CLOEXEC);
	int fd = open("/dev/cmos0", O_RDONLY | O_CLOEXEC);
	long r;

	if (declared != 0)
		snprintf(line, sizeof(line),
			 "cmos_clock: century in CMOS byte 0x%02x, as the ACPI FADT declares", declared);
	else
		snprintf(line, sizeof(line), "cmos_clock: no century byte declared, CMOS memory left alone");
	printf("rtcvm: ACPI FADT revision %u, century byte %#x\n", revision, declared);
	check(log_count(line) >= 1,
	      declared != 0 ? "cmos_clock takes the FADT's century byte"
			    : "cmos_clock finds no declared century byte",
	      "no \"%s\" in the kernel log", line);
	if (!check(port >= 0 && fd >= 0 && cmos_byte(port, probe, &before, false) == 0 &&
			   cmos_byte(port, 0x0B, &ctrl, false) == 0,
		   "CMOS memory readable through /dev/port", "%s", strerror(errno))) {
		if (port >= 0)
			close(port);
		if (fd >= 0)
			close(fd);
		return;
	}
	planted = (ctrl & 0x04) ? 19 : 0x19;
	r = do_ioctl(fd, RTC_IOCTL_GET_TIME, &now);
	cmos_byte(port, probe, &planted, true);
	if (r == 0)
		r = do_ioctl(fd, RTC_IOCTL_SET_TIME, &now);
	cmos_byte(port, probe, &after, false);
	if (declared != 0) {
		unsigned char want = (ctrl & 0x04) ? 20 : 0x20;

		snprintf(line, sizeof(line), "SET_TIME writes the century to FADT byte 0x%02x", declared);
		check(r == 0 && after == want, line, "result %ld, byte %#x want %#x", r, after, want);
	} else {
		check(r == 0 && after == planted,
		      "SET_TIME leaves CMOS byte 0x32 alone without a declared century",
		      "result %ld, byte %#x, planted %#x", r, after, planted);
	}
	cmos_byte(port, probe, &before, true);
	now = guest_info_from_seconds(time(NULL));
	r = do_ioctl(fd, RTC_IOCTL_SET_TIME, &now);
	after = 0;
	cmos_byte(port, probe, &after, false);
	check(r == 0 && after == before && labs((long)(theirs_seconds() - time(NULL))) <= 1,
	      "CMOS byte and clock restored after the century check", "result %ld, byte %#x want %#x", r,
	      after, before);
	close(port);
	close(fd);
}

static long elapsed_us(const struct timespec *a, const struct timespec *b)
{
	return (b->tv_sec - a->tv_sec) * 1000000L + (b->tv_nsec - a->tv_nsec) / 1000L;
}

static int cmp_long(const void *a, const void *b)
{
	long x = *(const long *)a, y = *(const long *)b;

	return (x > y) - (x < y);
}

#define FIGURE_ROUNDS 25

/*
 * What one time read costs on this kernel, against what a sleep of the same
 * 1 ms costs when it is a high-resolution timer (as a sleep for a tight
 * range is in the kernel): the framework sleeps 1 ms before each read, and
 * the kernel's msleep rounds that up to whole timer ticks (two ticks at
 * least, 20 ms at HZ=100).
 */
void report_figures(void)
{
	long read_us[FIGURE_ROUNDS], sleep_us[FIGURE_ROUNDS];
	const struct timespec ms = {0, 1000000};
	struct timespec a, b;
	rtc_time_info t;
	int fd = open("/dev/cmos0", O_RDONLY | O_CLOEXEC);
	int i, n = 0;

	if (fd < 0)
		return;
	for (i = 0; i < FIGURE_ROUNDS; ++i) {
		clock_gettime(CLOCK_MONOTONIC, &a);
		long r = do_ioctl(fd, RTC_IOCTL_GET_TIME, &t);
		clock_gettime(CLOCK_MONOTONIC, &b);
		if (r == 0)
			read_us[n++] = elapsed_us(&a, &b);
		clock_gettime(CLOCK_MONOTONIC, &a);
		nanosleep(&ms, NULL);
		clock_gettime(CLOCK_MONOTONIC, &b);
		sleep_us[i] = elapsed_us(&a, &b);
	}
	close(fd);
	qsort(read_us, (size_t)n, sizeof(long), cmp_long);
	qsort(sleep_us, FIGURE_ROUNDS, sizeof(long), cmp_long);
	if (n > 0)
		printf("figure: cmos0 GET_TIME over %d reads: min %ld us, median %ld us, max %ld us\n", n,
		       read_us[0], read_us[n / 2], read_us[n - 1]);
	printf("figure: 1 ms high-resolution sleep over %d: min %ld us, median %ld us, max %ld us\n",
	       FIGURE_ROUNDS, sleep_us[0], sleep_us[FIGURE_ROUNDS / 2], sleep_us[FIGURE_ROUNDS - 1]);
}
