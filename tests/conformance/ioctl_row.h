/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * A row of ioctl.def as both runners hold it, C (the test machine) and
 * C++ (the host's unit tests): include this, then the rows inside an
 * initialiser, "static const struct rtc_ioctl_row rows[] = {
 * #include "ioctl.def" };".
 */
#ifndef RTC_CONFORMANCE_IOCTL_ROW_H
#define RTC_CONFORMANCE_IOCTL_ROW_H

#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* The argument a row passes. */
enum rtc_ioctl_arg {
	RTC_ARG_BUF,	  /* a good buffer */
	RTC_ARG_NULL,	  /* none: a NULL pointer */
	RTC_ARG_BAD_TIME, /* a record with month 13 */
	RTC_ARG_NOW,	  /* the system's time as a record */
};

struct rtc_ioctl_row {
	bool kernel_only;
	const char *name;
	const char *chip;
	unsigned int cmd;
	int arg;     /* enum rtc_ioctl_arg */
	long result; /* what the program sees */
	long word;   /* for a word command that succeeds: the word, or -1 for any */
	/* A fault for the chip's model first: "MODEL PARAMETER" and the text written to it. */
	const char *fault_param;
	const char *fault;
	int bcd_lines; /* "time_bcd:" log lines the call writes (a rejected BCD record is two) */
	bool near_now; /* a time within a second of the system's clock while it was read */
};

#define RTC_ANYWHERE		      false
#define RTC_KERNEL_ONLY		      true
#define RTC_NO_FAULT		      NULL, NULL
#define RTC_FAULT(model, param, text) model " " param, text
#define RTC_IOCTL_CASE(where, name, chip, cmd, arg, result, word, fault, bcd_lines, near_now)                \
	{where, name, chip, cmd, arg, result, word, fault, bcd_lines, near_now},

#endif /* RTC_CONFORMANCE_IOCTL_ROW_H */
