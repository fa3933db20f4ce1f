// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The kernel caller (rtc_kcaller): its report, case by case, its exit with
 * chips and a driver still registered, and the by-name race.
 */
#include "e2e.h"

/* Each "rtc_kcaller: ok/FAIL" line is one check. */
/*
 * What the kernel caller must report, in its order: one "ok" line per case.
 * A case the module no longer runs, one more, or one in another place fails
 * here, as does any "FAIL" line.
 */
static const char *const kKcallerCases[] = {
	"get_time bound",
	"get_time agrees with system time",
	"set_time bound",
	"get_time after set_time",
	"set_time restore",
	"set_time invalid time",
	"set_time NULL time",
	"get_time NULL time",
	"get_batteryalarm bound",
	"get_temperature has no entry point",
	"clear_halt bound",
	"read_reg stub",
	"write_reg stub",
	"op 5 on ghost0",
	"op 4 on ghost0",
	"op 6 on ghost0",
	"op 7 on ghost0",
	"op 8 on ghost0",
	"op 5 on no_such_chip",
	"op 4 on no_such_chip",
	"op 6 on no_such_chip",
	"op 7 on no_such_chip",
	"op 8 on no_such_chip",
	"op 5 on NULL",
	"op 8 on NULL",
	"op 5 on a_name_of_thirty_three_characters",
	"chip_find_by_name bound",
	"chip_find_by_name unbound",
	"chip_find_by_name missing",
	"driver_find_by_name",
	"driver_find_by_name missing",
	"diag kobject",
	"device_create",
	"device_create duplicate",
	"get_time before driver",
	"driver_register",
	"driver init ran once",
	"driver_register duplicate",
	"set_time own chip",
	"driver got BCD",
	"get_time own chip",
	"get_batteryalarm own chip",
	"driver failure passed through",
	"clear_halt without entry point",
	"driver_unregister",
	"driver exit ran once",
	"driver_unregister again",
	"get_time after unregister",
	"driver_register again",
	"device_destroy returns exit result",
	"device_destroy again",
	"driver_unregister chipless",
#define RTC_CARRY_CASE(name, from, result, to, message) name,
#include "../../tests/conformance/carry.def"
#undef RTC_CARRY_CASE
};
#define N_KCALLER_CASES (sizeof(kKcallerCases) / sizeof(kKcallerCases[0]))

/* The event-log line each carry row writes ("": none), as the kernel log shows it. */
static const char *const kCarryMessages[] = {
#define RTC_CARRY_CASE(name, from, result, to, message) message,
#include "../../tests/conformance/carry.def"
#undef RTC_CARRY_CASE
};
#define N_CARRY_ROWS (sizeof(kCarryMessages) / sizeof(kCarryMessages[0]))

/* Lines "elog ch17 L1: MESSAGE" in the kernel log, for the carry rows' messages. */
static void carry_message_counts(int *counts)
{
	for (size_t i = 0; i < N_CARRY_ROWS; ++i) {
		char line[160];

		snprintf(line, sizeof(line), "elog ch17 L1: %s", kCarryMessages[i]);
		counts[i] = kCarryMessages[i][0] != '\0' ? log_count(line) : 0;
	}
}

/* Each distinct message once: as many new lines as rows that write it. */
static void check_carry_messages(const int *before)
{
	int after[N_CARRY_ROWS];

	carry_message_counts(after);
	for (size_t i = 0; i < N_CARRY_ROWS; ++i) {
		int want = 0;
		bool first = kCarryMessages[i][0] != '\0';
		char name[200];

		for (size_t j = 0; j < N_CARRY_ROWS; ++j) {
			if (strcmp(kCarryMessages[j], kCarryMessages[i]) != 0)
				continue;
			first = first && j >= i;
			++want;
		}
		if (!first)
			continue;
		snprintf(name, sizeof(name), "kernel caller: carry logs \"%s\"", kCarryMessages[i]);
		check(after[i] - before[i] == want, name, "%d new lines, want %d", after[i] - before[i],
		      want);
	}
}

/*
 * The kernel caller compares cmos0 with the system's clock; a group that
 * set the chip to a time of its own (the stress, the hostile caller) may
 * have run before, so the chip is set to the system's time first.
 */
static void set_cmos_to_system_time(void)
{
	rtc_time_info now = guest_info_from_seconds(time(NULL));
	int fd = open("/dev/cmos0", O_RDWR | O_CLOEXEC);
	long r = fd >= 0 ? do_ioctl(fd, RTC_IOCTL_SET_TIME, &now) : -errno;

	if (fd >= 0)
		close(fd);
	check(r == 0, "cmos0 set to the system's time for the kernel caller", "result %ld", r);
}

void check_kernel_caller(void)
{
	int carry_before[N_CARRY_ROWS];

	set_cmos_to_system_time();
	log_refresh();
	carry_message_counts(carry_before);
	int r = guest_load_module(g_moddir, "rtc_kcaller", "chip=cmos0 unbound=ghost0 driver=cmos_clock");
	const char *p;
	size_t n = 0;

	check(r == 0, "load rtc_kcaller", "%s", strerror(-r));
	log_refresh();
	for (p = g_log + g_log_mark; (p = strstr(p, "rtc_kcaller: ")) != NULL;) {
		const char *end = strchr(p, '\n'), *report = p + 13;
		int len = end != NULL ? (int)(end - p) : (int)strlen(p);
		bool ok = strncmp(report, "ok ", 3) == 0;
		char line[256];

		p += len;
		if (!ok && strncmp(report, "FAIL ", 5) != 0)
			continue; /* the summary lines, judged below */
		const char *name = report + (ok ? 3 : 5);
		int name_len = len - 13 - (ok ? 3 : 5);
		const char *want = n < N_KCALLER_CASES ? kKcallerCases[n] : NULL;

		snprintf(line, sizeof(line), "kernel caller: ok %s", want != NULL ? want : "(no more cases)");
		if (want == NULL)
			check(false, line, "one report more: %.*s", len - 13, report);
		else
			check(ok && (int)strlen(want) == name_len &&
				      strncmp(name, want, (size_t)name_len) == 0,
			      line, "reported as: %.*s", len - 13, report);
		++n;
	}
	for (; n < N_KCALLER_CASES; ++n) {
		char line[256];

		snprintf(line, sizeof(line), "kernel caller: ok %s", kKcallerCases[n]);
		check(false, line, "not reported");
	}
	char done[96];
	snprintf(done, sizeof(done), "rtc_kcaller: done, %zu cases, 0 failures", N_KCALLER_CASES);
	check(log_count(done) == 1, "kernel caller finished", "no \"%s\" in the kernel log", done);
	/* One record each: a kernel that holds a text without a line end back
	 * would merge the two, or show the second only after a later message. */
	check(log_records("rtc readerg stub") == 1 && log_records("rtc writereg stub") == 1,
	      "register stubs write their text to the kernel log, one record each",
	      "%d and %d whole records (%d and %d lines containing them)", log_records("rtc readerg stub"),
	      log_records("rtc writereg stub"), log_count("rtc readerg stub"),
	      log_count("rtc writereg stub"));
	check_carry_messages(carry_before);
	check(log_count("elog ch17 L1: rtc no_such_chip get time find chip fail") == 1,
	      "access failures logged on channel 17", "message missing");
	r = guest_unload_module("rtc_kcaller");
	check(r == 0, "unload rtc_kcaller", "%s", strerror(-r));
}

/* Both listings; one that cannot be read shows as empty. */
static void read_listings(char *chips, char *drivers, size_t size)
{
	if (guest_read_file("/sys/kernel/rtc_chip/rtc_chip_list", chips, size) < 0)
		chips[0] = '\0';
	if (guest_read_file("/sys/kernel/rtc_chip/rtc_drv_list", drivers, size) < 0)
		drivers[0] = '\0';
}

/*
 * A kernel-caller run that stops part way leaves its own chip (whose record
 * lives in the module) and driver registered; unloading the module must take
 * them along, or the next listing, and rtc's stop, read the module's freed
 * memory.
 */
void check_kernel_caller_exit(void)
{
	static const struct {
		const char *params;
		bool driver; /* its driver registered and bound as well */
	} cases[] = {
		{"stop_after=1", false},
		{"stop_after=2", true},
	};
	char chips[4096], drivers[4096], name[128];
	size_t i;

	for (i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
		int r = guest_load_module(g_moddir, "rtc_kcaller", cases[i].params);
		bool listed;

		snprintf(name, sizeof(name), "rtc_kcaller %s loads, its chip%s listed", cases[i].params,
			 cases[i].driver ? " and driver" : "");
		read_listings(chips, drivers, sizeof(chips));
		listed = strstr(chips, "chip_name:kc0\r\n") != NULL &&
			 (strstr(drivers, "drv_name:kc_mem\r\n") != NULL) == cases[i].driver;
		check(r == 0 && listed && access("/dev/kc0", F_OK) == 0, name, "load %s, listed %d",
		      strerror(-r), listed);

		r = guest_unload_module("rtc_kcaller");
		snprintf(name, sizeof(name), "unloading rtc_kcaller %s removes what it made",
			 cases[i].params);
		read_listings(chips, drivers, sizeof(chips));
		check(r == 0 && strstr(chips, "kc0") == NULL && strstr(drivers, "kc_mem") == NULL &&
			      access("/dev/kc0", F_OK) != 0,
		      name, "unload %s; chips \"%s\", drivers \"%s\"", strerror(-r), chips, drivers);
	}
}

/*
 * The kernel caller again, as the by-name race check: its threads call by
 * name while chips and a driver come and go. The kernel's checkers judge
 * it (their reports, on the console, by machines/vm); here only that it ran
 * to its end.
 */
void check_race(void)
{
	int before = log_count("rtc_kcaller: race done, 300 rounds");
	int r = guest_load_module(g_moddir, "rtc_kcaller", "chip=cmos0 race_rounds=300");

	check(r == 0, "load rtc_kcaller race_rounds=300", "%s", strerror(-r));
	check(log_count("rtc_kcaller: race done, 300 rounds") == before + 1 &&
		      log_count("rtc_kcaller: FAIL race") == 0,
	      "by-name calls race chip and driver removal", "no \"race done\" line, or a failed step");
	r = guest_unload_module("rtc_kcaller");
	check(r == 0, "unload rtc_kcaller after the race", "%s", strerror(-r));
}
