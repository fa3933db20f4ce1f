/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The chip slots shared by the sample chip drivers: a fixed table, one
 * slot per chip, found by the chip's name and bound to its descriptor. A
 * slot keeps the chip's name, the descriptor it is bound to and the
 * scripted faults of the test hooks; the driver keeps its chip models in
 * an array of its own beside the slots, at the same index:
 *
 *	static struct chipslot g_slots[MYCHIP_MAX_CHIPS];
 *	static struct mychip_chip g_chips[MYCHIP_MAX_CHIPS];
 *
 * A slot outlives the binding, as the hardware outlives a driver reload:
 * init finds or claims the slot, exit only lets go of the descriptor.
 *
 * Plain C11, no libc beyond memset and memcpy. Every function is static
 * inline, so each driver carries its own copy and no symbol is shared
 * between modules.
 */
#ifndef RTC_DRIVERS_CHIPSLOT_H
#define RTC_DRIVERS_CHIPSLOT_H

#include <string.h>

#include <rtc/rtc.h>

#define CHIPSLOT_ENODEV (-19) /* not a chip the driver has initialised */
#define CHIPSLOT_ENOMEM (-12) /* every slot is taken */
#define CHIPSLOT_NAME_MAX 32

struct chipslot {
	char name[CHIPSLOT_NAME_MAX + 1]; /* empty: free */
	const struct rtc_desc *desc;      /* bound descriptor, or NULL */
	unsigned int fail_reads;          /* time reads still to fail ... */
	int fail_err;                     /* ... with this result */
	unsigned int garble_reads;        /* time reads still to garble */
};

/* Equal names of at most CHIPSLOT_NAME_MAX bytes; no libc string call in a module. */
static inline int chipslot_name_eq(const char *a, const char *b)
{
	unsigned int i;
	for (i = 0; i <= CHIPSLOT_NAME_MAX; i++) {
		if (a[i] != b[i])
			return 0;
		if (a[i] == '\0')
			return 1;
	}
	return 0;
}

static inline int chipslot_in_use(const struct chipslot *s)
{
	return s->name[0] != '\0';
}

/* The index of the slot named name, or CHIPSLOT_ENODEV. */
static inline int chipslot_by_name(const struct chipslot *slots, unsigned int count, const char *name)
{
	if (name == NULL)
		return CHIPSLOT_ENODEV;
	unsigned int i;
	for (i = 0; i < count; i++)
		if (chipslot_in_use(&slots[i]) && chipslot_name_eq(slots[i].name, name))
			return (int)i;
	return CHIPSLOT_ENODEV;
}

/* The index of the slot bound to desc, or CHIPSLOT_ENODEV. */
static inline int chipslot_of(const struct chipslot *slots, unsigned int count, const struct rtc_desc *desc)
{
	unsigned int i;
	for (i = 0; i < count; i++)
		if (slots[i].desc == desc)
			return (int)i;
	return CHIPSLOT_ENODEV;
}

/*
 * The index of the slot named name, claiming a free one if there is none:
 * then *claimed is 1 (the driver sets up the chip at that index), else 0.
 * CHIPSLOT_ENOMEM when every slot is taken. The caller binds the slot.
 */
static inline int chipslot_claim(struct chipslot *slots, unsigned int count, const char *name, int *claimed)
{
	*claimed = 0;
	int i = chipslot_by_name(slots, count, name);
	if (i >= 0)
		return i;
	unsigned int j;
	for (j = 0; j < count && i < 0; j++)
		if (!chipslot_in_use(&slots[j]))
			i = (int)j;
	if (i < 0)
		return CHIPSLOT_ENOMEM;
	struct chipslot *s = &slots[i];
	memset(s, 0, sizeof *s);
	unsigned int n = 0;
	while (n < CHIPSLOT_NAME_MAX && name[n] != '\0')
		n++;
	memcpy(s->name, name, n);
	*claimed = 1;
	return i;
}

/* Lets go of desc's binding, keeping the slot: 0, or CHIPSLOT_ENODEV. */
static inline int chipslot_unbind(struct chipslot *slots, unsigned int count, const struct rtc_desc *desc)
{
	int i = chipslot_of(slots, count, desc);
	if (i < 0)
		return i;
	slots[i].desc = NULL;
	return 0;
}

/* ---- scripted faults, for the drivers' test hooks ---- */

/* The named chip's next n time reads fail with err: 0, or CHIPSLOT_ENODEV. */
static inline int chipslot_fail_reads(struct chipslot *slots, unsigned int count, const char *name,
				      unsigned int n, int err)
{
	int i = chipslot_by_name(slots, count, name);
	if (i < 0)
		return i;
	slots[i].fail_reads = n;
	slots[i].fail_err = err;
	return 0;
}

/* The named chip's next n time reads are garbled: 0, or CHIPSLOT_ENODEV. */
static inline int chipslot_garble_reads(struct chipslot *slots, unsigned int count, const char *name,
					unsigned int n)
{
	int i = chipslot_by_name(slots, count, name);
	if (i < 0)
		return i;
	slots[i].garble_reads = n;
	return 0;
}

/* In a time read: 1 and the result in *err when this read is to fail, else 0. */
static inline int chipslot_take_failed_read(struct chipslot *s, int *err)
{
	if (s->fail_reads == 0)
		return 0;
	s->fail_reads--;
	*err = s->fail_err;
	return 1;
}

/* In a time read: 1 when this read is to be garbled, else 0. */
static inline int chipslot_take_garbled_read(struct chipslot *s)
{
	if (s->garble_reads == 0)
		return 0;
	s->garble_reads--;
	return 1;
}

#endif /* RTC_DRIVERS_CHIPSLOT_H */
