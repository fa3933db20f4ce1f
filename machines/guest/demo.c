// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The demonstration: rtcsim's story (tools/rtcsim/demo-story.txt), told
 * in the real kernel with rtcctl and the chip models' faults.
 */
#include "e2e.h"

/* ---- the demonstration: rtcsim's story, on the real kernel ---- */

/*
 * The story (tools/rtcsim/demo-story.txt) is in the machine at DEMO_STORY.
 * Its fault lines become the chip models' module parameters; its rtcctl
 * lines run /bin/rtcctl; "log" shows the framework's kernel-log lines.
 */
#define DEMO_STORY     "/etc/rtc-demo-story"
#define DEMO_MAX_WORDS 16

/* The story's chip names on this board, in the order of kDemoNames. */
static const char *g_demo_names[DEMO_N_NAMES] = {"(none)", "(none)", "(none)", "(none)"};

/* The driver named in the board table for chip, copied into drv; false when the board has no such chip. */
static bool board_driver(const char *chip, char *drv, size_t size)
{
	const char *p = GUEST_BOARD_TABLE;

	while (*p != '\0') {
		size_t chip_len = strcspn(p, ":"), rec_len = strcspn(p, ";");
		const char *d = p + chip_len + 1;
		size_t d_len = strcspn(d, ":");

		if (chip_len < rec_len && strlen(chip) == chip_len && strncmp(p, chip, chip_len) == 0) {
			snprintf(drv, size, "%.*s", (int)d_len, d);
			return true;
		}
		p += rec_len + (p[rec_len] == ';');
	}
	return false;
}

/* Fills g_demo_names from the board table: the first chip of hclk, of tcxo, of a driver never loaded. */
static void demo_names(void)
{
	static char names[DEMO_N_NAMES][40];
	const char *p = GUEST_BOARD_TABLE;

	while (*p != '\0') {
		size_t rec_len = strcspn(p, ";"), chip_len = strcspn(p, ":");
		char chip[40], drv[40];
		int k;

		snprintf(chip, sizeof(chip), "%.*s", (int)chip_len, p);
		if (board_driver(chip, drv, sizeof(drv))) {
			k = strcmp(drv, "hclk") == 0	     ? 0
			    : strcmp(drv, "tcxo") == 0	     ? 1
			    : strcmp(drv, "cmos_clock") == 0 ? -1
							     : 2;
			if (k >= 0 && g_demo_names[k] != names[k]) {
				snprintf(names[k], sizeof(names[k]), "%s", chip);
				g_demo_names[k] = names[k];
				if (k == 2) {
					snprintf(names[3], sizeof(names[3]), "%s", drv);
					g_demo_names[3] = names[3];
				}
			}
		}
		p += rec_len + (p[rec_len] == ';');
	}
}

/*
 * A fault line, "garble-reads CHIP N" or "fail-reads CHIP N [ERRNO]", written
 * as "CHIP N [ERRNO]" to the parameter of the chip's model (DRIVER_model):
 * 0, or 1 for a line the models have no parameter for.
 */
static int demo_fault(char **argv, int argc)
{
	const char *param = strcmp(argv[0], "garble-reads") == 0 ? "garble_reads"
			    : strcmp(argv[0], "fail-reads") == 0 ? "fail_reads"
								 : NULL;
	char drv[40], module[64], text[128];
	int r;

	if (param == NULL) {
		printf("(no chip model of this kernel takes \"%s\")\n", argv[0]);
		return 1;
	}
	if (argc < 3 || argc > (param[0] == 'f' ? 4 : 3) || !board_driver(argv[1], drv, sizeof(drv))) {
		printf("(not a fault of a chip of this board)\n");
		return 1;
	}
	snprintf(module, sizeof(module), "%s_model", drv);
	snprintf(text, sizeof(text), "%s %s%s%s", argv[1], argv[2], argc > 3 ? " " : "",
		 argc > 3 ? argv[3] : "");
	r = write_param(module, param, text);
	printf("(written to /sys/module/%s/parameters/%s: %s%s%s)\n", module, param, text, r ? ": " : "",
	       r ? strerror(-r) : "");
	return r == 0 ? 0 : 1;
}

/* The framework's and its modules' lines of the kernel log from *from on; *from moves to the end. */
static void show_log(size_t *from)
{
	static const char *const prefixes[] = {"elog",	     "rtc",	 "cmos_clock", "hclk_model",
					       "tcxo_model", "boardcfg", "diag"};

	log_refresh();
	for (const char *p = g_log + *from; *p != '\0';) {
		const char *end = strchr(p, '\n');
		int len = end != NULL ? (int)(end - p) : (int)strlen(p);
		/* The loader's taint notes carry the first module's name, not ours to show. */
		bool taint = memmem(p, (size_t)len, "taint", 5) != NULL;
		for (size_t i = 0; i < sizeof(prefixes) / sizeof(prefixes[0]) && !taint; ++i)
			if (strncmp(p, prefixes[i], strlen(prefixes[i])) == 0) {
				printf("  %.*s\n", len, p);
				break;
			}
		p += len + (end != NULL);
	}
	*from = g_log_len;
}

/* One demonstration line: its exit status (rtcctl's own, or 0/1 for the others). */
static int demo_run(char *line, size_t *log_from)
{
	char *argv[DEMO_MAX_WORDS + 1], *save = NULL;
	int argc = 0;

	for (char *w = strtok_r(line, " ", &save); w != NULL; w = strtok_r(NULL, " ", &save)) {
		if (argc == DEMO_MAX_WORDS)
			return 1;
		argv[argc++] = w;
	}
	argv[argc] = NULL;
	if (argc == 0)
		return 1;
	if (strcmp(argv[0], "log") == 0) {
		show_log(log_from);
		return 0;
	}
	if (strcmp(argv[0], "rtcctl") != 0)
		return demo_fault(argv, argc);
	fflush(stdout);
	pid_t pid = fork();
	if (pid == 0) {
		dup2(STDOUT_FILENO, STDERR_FILENO); /* one story, in order */
		argv[0] = (char *)RTCCTL;
		char *const envp[] = {NULL};
		execve(RTCCTL, argv, envp);
		_exit(127);
	}
	int status;
	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return -1;
	return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/* Plays the story's lines for the kernel: counts them into *lines, returns the unexpected ones. */
static int demo_play(const char *story, size_t len, int *lines, size_t *log_from)
{
	struct demo_story st = demo_story_open(story, len);
	int unexpected = 0;

	for (struct demo_item it = demo_story_next(&st); it.kind != DEMO_END; it = demo_story_next(&st)) {
		char text[512];

		if (it.kind == DEMO_BAD ||
		    demo_story_expand(it.text, it.len, g_demo_names, text, sizeof(text)) < 0) {
			printf("(story line %d is not one the kernel demonstration can play: %.*s)\n",
			       it.line, (int)it.len, it.text);
			++unexpected;
			continue;
		}
		if ((it.scope & DEMO_KERNEL) == 0)
			continue;
		if (it.kind == DEMO_SAY) {
			printf("%s%s\n", it.first ? "\n" : "", text);
			continue;
		}
		printf("$ %s\n", text);
		int status = demo_run(text, log_from);
		++*lines;
		if (status != it.status) {
			++unexpected;
			printf("(exit status %d, expected %d)\n", status, it.status);
		}
	}
	return unexpected;
}

/* Loads everything, tells the story, unloads; 0 when every line ended as it should. */
int run_demo(void)
{
	static char story[16384];
	size_t log_from;
	int lines = 0, unexpected = 0;
	long n = guest_read_file(DEMO_STORY, story, sizeof(story));

	if (n <= 0 || (size_t)n >= sizeof(story) - 1) {
		printf("demo: %s: %s\n", DEMO_STORY, n < 0 ? strerror((int)-n) : "empty or too long");
		printf("rtcvm: demonstration failed\n");
		return 1;
	}
	demo_names();
	log_refresh();
	log_from = g_log_len;
	printf("\nrtc: the framework in a real kernel\n\nThe board (boardcfg's table parameter):\n  %s\n",
	       GUEST_BOARD_TABLE);
	printf("\nLoading elog, diag, boardcfg, rtc, then the drivers cmos_clock (the PC's CMOS clock)\n"
	       "and the sample drivers hclk and tcxo over their chip models (hclk_model, tcxo_model),\n"
	       "and rtc_bridge, which gives each chip a standard RTC device as well.\n");
	if (guest_load_all("demo", g_moddir) != 0) {
		printf("rtcvm: demonstration failed\n");
		return 1;
	}
	unexpected = demo_play(story, (size_t)n, &lines, &log_from);
	time_t theirs = theirs_seconds();
	if (theirs >= 0) {
		struct tm tm;
		gmtime_r(&theirs, &tm);
		printf("\n/dev/rtc0, the kernel's own driver of the CMOS chip: "
		       "%04d-%02d-%02dT%02d:%02d:%02d\n",
		       tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
	}
	unexpected += guest_unload_all("demo");
	printf("\nAll modules unloaded.\n");
	printf("rtcvm: demonstration finished, %d lines, %d unexpected\n", lines, unexpected);
	return unexpected == 0 ? 0 : 1;
}
