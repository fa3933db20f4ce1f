/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * Scripted read faults of a chip model, as a harness or test asks for
 * them: the next reads of the time registers fail on the bus, or come back
 * with a digit that is not decimal. Each model keeps one of these per chip
 * and spends it in its register read, so a driver meets the fault exactly
 * where it would meet a real one.
 *
 * Plain C11 without libc; static inline, so each model carries its own copy.
 */
#ifndef RTC_MODELS_CHIPFAULT_H
#define RTC_MODELS_CHIPFAULT_H

struct chipfault {
	unsigned int fail_reads;   /* time reads still to fail ... */
	int fail_err;		   /* ... with this negative errno */
	unsigned int garble_reads; /* time reads still to garble */
};

/* In a time read: the result of a read that is to fail (a negative errno), else 0. */
static inline int chipfault_take_failed_read(struct chipfault *f)
{
	if (f->fail_reads == 0)
		return 0;
	f->fail_reads--;
	return f->fail_err;
}

/* In a time read: 1 when this read is to be garbled, else 0. */
static inline int chipfault_take_garbled_read(struct chipfault *f)
{
	if (f->garble_reads == 0)
		return 0;
	f->garble_reads--;
	return 1;
}

#endif /* RTC_MODELS_CHIPFAULT_H */
