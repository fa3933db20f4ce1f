// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The checks' report, in KTAP (the kernel's test output: "KTAP version 1",
 * "ok N name", "not ok N name", "# " diagnostics, a plan "1..N", subtests
 * indented four spaces a level). One reporter for every program of the
 * test machine that checks something: rtc_e2e (a subtest per group of
 * checks) and the programs it runs, which print their checks one level
 * deeper than the check that runs them (RTC_KTAP_DEPTH in their
 * environment), so that machines/ktap reads the whole console as one
 * report.
 */
#ifndef RTC_VM_KTAP_H
#define RTC_VM_KTAP_H

#include <stdbool.h>

/* Totals over the whole program, for its summary diagnostic. */
extern int g_passed, g_failed, g_skipped;

/* Starts a report (or a subtest of the current one): its version line,
 * and its plan when the number of tests is known (planned > 0). */
void ktap_begin(int planned);
/* Ends the current report: the plan, when ktap_begin had none; true when
 * none of its tests failed. */
bool ktap_end(void);
/* Ends the current report (a subtest) and reports it as one test of the
 * report around it, named name: ok when none of its tests failed. */
bool ktap_end_test(const char *name);
/* One test of the current report; fmt says why it failed. */
bool check(bool ok, const char *name, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
/* One test of the current report that did not run, and why. */
void ktap_skip(const char *name, const char *why);
/* A "# " diagnostic line at the current depth. */
void ktap_note(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* Tells a program about to start that its report is a subtest of the
 * current test (sets RTC_KTAP_DEPTH). */
void ktap_child_env(void);

#endif /* RTC_VM_KTAP_H */
