// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The KTAP reporter (ktap.h). A report's tests are numbered from 1; a
 * report whose size is not known up front prints its plan last, which a
 * reader takes as the end of that report (a run that stops early leaves
 * it out, and machines/ktap fails it).
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "ktap.h"

#define KTAP_MAX_DEPTH 8

int g_passed, g_failed, g_skipped;

static struct {
	int number;  /* tests reported so far */
	int planned; /* 0: the plan comes at the end */
	bool failed;
} g_level[KTAP_MAX_DEPTH];
static int g_depth = -1; /* index of the current report */
static int g_base = -1;	 /* the depth the program's own report starts at */

static void indent(int depth)
{
	for (int i = 0; i < depth; ++i)
		fputs("    ", stdout);
}

void ktap_begin(int planned)
{
	if (g_base < 0) {
		const char *env = getenv("RTC_KTAP_DEPTH");

		g_base = env != NULL ? atoi(env) : 0;
		if (g_base < 0 || g_base >= KTAP_MAX_DEPTH)
			g_base = 0;
		g_depth = g_base - 1;
	}
	if (g_depth + 1 >= KTAP_MAX_DEPTH)
		return;
	++g_depth;
	g_level[g_depth].number = 0;
	g_level[g_depth].planned = planned;
	g_level[g_depth].failed = false;
	indent(g_depth);
	puts("KTAP version 1");
	if (planned > 0) {
		indent(g_depth);
		printf("1..%d\n", planned);
	}
	fflush(stdout);
}

bool ktap_end(void)
{
	if (g_depth < 0)
		return true;
	bool ok = !g_level[g_depth].failed;

	if (g_level[g_depth].planned <= 0) {
		indent(g_depth);
		printf("1..%d\n", g_level[g_depth].number);
	}
	fflush(stdout);
	--g_depth;
	return ok;
}

bool ktap_end_test(const char *name)
{
	bool ok = ktap_end();

	if (g_depth >= 0) {
		if (!ok)
			g_level[g_depth].failed = true;
		indent(g_depth);
		printf("%s %d %s\n", ok ? "ok" : "not ok", ++g_level[g_depth].number, name);
		fflush(stdout);
	}
	return ok;
}

/* The current report, started on first use. */
static int current(void)
{
	if (g_depth < 0)
		ktap_begin(0);
	return g_depth;
}

bool check(bool ok, const char *name, const char *fmt, ...)
{
	int d = current();

	if (ok) {
		++g_passed;
		indent(d);
		printf("ok %d %s\n", ++g_level[d].number, name);
	} else {
		char why[512];
		va_list ap;

		va_start(ap, fmt);
		vsnprintf(why, sizeof(why), fmt, ap);
		va_end(ap);
		++g_failed;
		for (int i = 0; i <= d; ++i)
			g_level[i].failed = true;
		indent(d);
		printf("# %s: %s\n", name, why);
		indent(d);
		printf("not ok %d %s\n", ++g_level[d].number, name);
	}
	fflush(stdout);
	return ok;
}

void ktap_skip(const char *name, const char *why)
{
	int d = current();

	++g_skipped;
	indent(d);
	printf("ok %d %s # SKIP %s\n", ++g_level[d].number, name, why);
	fflush(stdout);
}

void ktap_note(const char *fmt, ...)
{
	va_list ap;

	indent(current());
	fputs("# ", stdout);
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
	putchar('\n');
	fflush(stdout);
}

void ktap_child_env(void)
{
	char depth[12];

	snprintf(depth, sizeof(depth), "%d", current() + 1);
	setenv("RTC_KTAP_DEPTH", depth, 1);
}
