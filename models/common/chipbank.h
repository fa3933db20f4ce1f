/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The chips of one model on the simulated board, found by the board's chip
 * name: the hardware a driver finds when it initialises a chip. A chip is
 * powered on the first time a driver asks for its name and then stays, with
 * its time and flags, until the bank is forgotten, as the hardware outlives
 * a driver reload. All chips of a bank run from one time source.
 *
 * A model's chip records are an array beside the names, at the same index;
 * CHIPBANK_MODEL below makes both and the model's board functions.
 *
 * Plain C11, no libc beyond memset and memcpy; static inline, so each model
 * carries its own copy and no symbol is shared between modules.
 */
#ifndef RTC_MODELS_CHIPBANK_H
#define RTC_MODELS_CHIPBANK_H

#include <stddef.h>
#include <string.h>

#include "chipclk.h"
#include "chipfault.h"

#define CHIPBANK_MAX_CHIPS 4 /* chips of one model a board can carry */
#define CHIPBANK_NAME_MAX  32

struct chipbank {
	void *chips; /* count records of size bytes each */
	size_t size;
	unsigned int count;
	size_t fault_at; /* where a record keeps its struct chipfault */
	/* A new chip, cleared before: powered on and running from the source. */
	void (*power_on)(void *chip, chipclk_now_fn now, void *ctx);
	/* Moves a chip to another time source without losing time. */
	void (*set_time_source)(void *chip, chipclk_now_fn now, void *ctx);
	chipclk_now_fn now;
	void *now_ctx;
	char names[CHIPBANK_MAX_CHIPS][CHIPBANK_NAME_MAX + 1]; /* empty: no chip there */
};

/* A bank over the model's array of chip records, as a static initialiser. */
#define CHIPBANK_OF(array, type, power_on_fn, set_time_source_fn)                                            \
	{                                                                                                    \
		.chips = (array), .size = sizeof((array)[0]), .count = sizeof(array) / sizeof((array)[0]),   \
		.fault_at = offsetof(type, fault), .power_on = (power_on_fn),                                \
		.set_time_source = (set_time_source_fn), .now = NULL, .now_ctx = NULL, .names = {{0}},       \
	}

static inline void *chipbank_at(const struct chipbank *b, unsigned int i)
{
	return (char *)b->chips + i * b->size;
}

/* Equal names of at most CHIPBANK_NAME_MAX bytes; no libc string call in a module. */
static inline int chipbank_name_eq(const char *a, const char *b)
{
	unsigned int i;
	for (i = 0; i <= CHIPBANK_NAME_MAX; i++) {
		if (a[i] != b[i])
			return 0;
		if (a[i] == '\0')
			return 1;
	}
	return 0;
}

/* The chip named name, or NULL when the bank has none of that name. */
static inline void *chipbank_find(const struct chipbank *b, const char *name)
{
	unsigned int i;
	if (name == NULL)
		return NULL;
	for (i = 0; i < b->count; i++)
		if (b->names[i][0] != '\0' && chipbank_name_eq(b->names[i], name))
			return chipbank_at(b, i);
	return NULL;
}

/*
 * The chip named name, powering on a new one at a free place if the bank
 * has none of that name yet; NULL when every place is taken.
 */
static inline void *chipbank_attach(struct chipbank *b, const char *name)
{
	void *chip = chipbank_find(b, name);
	unsigned int i, n = 0;
	if (chip != NULL || name == NULL)
		return chip;
	for (i = 0; i < b->count && b->names[i][0] != '\0'; i++)
		;
	if (i == b->count)
		return NULL;
	while (n < CHIPBANK_NAME_MAX && name[n] != '\0')
		n++;
	memset(b->names[i], 0, sizeof b->names[i]);
	memcpy(b->names[i], name, n);
	chip = chipbank_at(b, i);
	memset(chip, 0, b->size);
	b->power_on(chip, b->now, b->now_ctx);
	return chip;
}

/* The time source of every chip, present and future; NULL stops time. */
static inline void chipbank_set_time_source(struct chipbank *b, chipclk_now_fn now, void *ctx)
{
	unsigned int i;
	b->now = now;
	b->now_ctx = ctx;
	for (i = 0; i < b->count; i++)
		if (b->names[i][0] != '\0')
			b->set_time_source(chipbank_at(b, i), now, ctx);
}

/* Forgets every chip, as a new board would; the time source stays. */
static inline void chipbank_forget(struct chipbank *b)
{
	memset(b->names, 0, sizeof b->names);
	memset(b->chips, 0, b->size * b->count);
}

#define CHIPBANK_ENODEV (-19)

/* The scripted faults of the chip named name, or NULL. */
static inline struct chipfault *chipbank_fault(const struct chipbank *b, const char *name)
{
	char *chip = (char *)chipbank_find(b, name);
	return chip != NULL ? (struct chipfault *)(chip + b->fault_at) : NULL;
}

/* The named chip's next n time reads fail with err: 0, or CHIPBANK_ENODEV. */
static inline int chipbank_fail_reads(const struct chipbank *b, const char *name, unsigned int n, int err)
{
	struct chipfault *f = chipbank_fault(b, name);
	if (f == NULL)
		return CHIPBANK_ENODEV;
	f->fail_reads = n;
	f->fail_err = err;
	return 0;
}

/* The named chip's next n time reads are garbled: 0, or CHIPBANK_ENODEV. */
static inline int chipbank_garble_reads(const struct chipbank *b, const char *name, unsigned int n)
{
	struct chipfault *f = chipbank_fault(b, name);
	if (f == NULL)
		return CHIPBANK_ENODEV;
	f->garble_reads = n;
	return 0;
}

/*
 * The board side every model offers, by the model's prefix and chip type,
 * over the model's own prefix_chip_power_on and prefix_chip_set_time_source:
 * prefix_model_attach, prefix_set_time_source, prefix_forget_chips,
 * prefix_chip_of, prefix_fault_fail_reads and prefix_fault_garble_reads, as
 * the model's header declares them.
 */
#define CHIPBANK_MODEL(prefix, type)                                                                         \
	static void prefix##_bank_power_on(void *chip, chipclk_now_fn now, void *ctx)                        \
	{                                                                                                    \
		prefix##_chip_power_on(chip, now, ctx);                                                      \
	}                                                                                                    \
	static void prefix##_bank_set_time_source(void *chip, chipclk_now_fn now, void *ctx)                 \
	{                                                                                                    \
		prefix##_chip_set_time_source(chip, now, ctx);                                               \
	}                                                                                                    \
	static type prefix##_bank_chips[CHIPBANK_MAX_CHIPS];                                                 \
	static struct chipbank prefix##_bank = CHIPBANK_OF(                                                  \
		prefix##_bank_chips, type, prefix##_bank_power_on, prefix##_bank_set_time_source);           \
	type *prefix##_model_attach(const char *chip_name)                                                   \
	{                                                                                                    \
		return chipbank_attach(&prefix##_bank, chip_name);                                           \
	}                                                                                                    \
	void prefix##_set_time_source(chipclk_now_fn now, void *ctx)                                         \
	{                                                                                                    \
		chipbank_set_time_source(&prefix##_bank, now, ctx);                                          \
	}                                                                                                    \
	void prefix##_forget_chips(void)                                                                     \
	{                                                                                                    \
		chipbank_forget(&prefix##_bank);                                                             \
	}                                                                                                    \
	type *prefix##_chip_of(const char *chip_name)                                                        \
	{                                                                                                    \
		return chipbank_find(&prefix##_bank, chip_name);                                             \
	}                                                                                                    \
	int prefix##_fault_fail_reads(const char *chip_name, unsigned int n, int err)                        \
	{                                                                                                    \
		return chipbank_fail_reads(&prefix##_bank, chip_name, n, err);                               \
	}                                                                                                    \
	int prefix##_fault_garble_reads(const char *chip_name, unsigned int n)                               \
	{                                                                                                    \
		return chipbank_garble_reads(&prefix##_bank, chip_name, n);                                  \
	}

#endif /* RTC_MODELS_CHIPBANK_H */
