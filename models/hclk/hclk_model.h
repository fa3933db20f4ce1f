/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The hclk chips of the simulated board (hclk_chip.h is one chip's
 * registers): the driver finds a chip here by the board's chip name, and a
 * harness or test drives the chips' time and faults from outside, as
 * power cuts and bus trouble would.
 */
#ifndef RTC_MODELS_HCLK_MODEL_H
#define RTC_MODELS_HCLK_MODEL_H

#include "chipbank.h"
#include "hclk_chip.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Chips the board carries; a further chip's driver init gets none (-12). */
#define HCLK_MAX_CHIPS CHIPBANK_MAX_CHIPS

/* The chip at the board position named chip_name, powered on at first use; NULL when the board is full. */
struct hclk_chip *hclk_model_attach(const char *chip_name);

/* The time source of every chip, present and future; NULL stops time. */
void hclk_set_time_source(chipclk_now_fn now, void *ctx);

/* Forgets every chip, as a new board would; only while the driver is unloaded. */
void hclk_forget_chips(void);

/* The chip behind a chip name, for register-level inspection; NULL when unknown. */
struct hclk_chip *hclk_chip_of(const char *chip_name);

/*
 * Faults by chip name: 0, or -19 when no driver has ever initialised such
 * a chip.
 */
/* The next n time reads fail with err (a negative errno, say -5). */
int hclk_fault_fail_reads(const char *chip_name, unsigned int n, int err);
/* The next n time reads return a record with a non-decimal minutes digit. */
int hclk_fault_garble_reads(const char *chip_name, unsigned int n);
/* The main supply fails and comes back: HT set. */
int hclk_fault_power_loss(const char *chip_name);
/* The oscillator stops for a moment: OF set. */
int hclk_fault_osc_fail(const char *chip_name);

#ifdef __cplusplus
}
#endif

#endif /* RTC_MODELS_HCLK_MODEL_H */
