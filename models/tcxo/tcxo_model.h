/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The tcxo chips of the simulated board (tcxo_chip.h is one chip's
 * registers): the driver finds a chip here by the board's chip name, and a
 * harness or test drives the chips' time and faults from outside, as
 * power cuts and bus trouble would.
 */
#ifndef RTC_MODELS_TCXO_MODEL_H
#define RTC_MODELS_TCXO_MODEL_H

#include "chipbank.h"
#include "tcxo_chip.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Chips the board carries; a further chip's driver init gets none (-12). */
#define TCXO_MAX_CHIPS CHIPBANK_MAX_CHIPS

/* The chip at the board position named chip_name, powered on at first use; NULL when the board is full. */
struct tcxo_chip *tcxo_model_attach(const char *chip_name);

/* The time source of every chip, present and future; NULL stops time. */
void tcxo_set_time_source(chipclk_now_fn now, void *ctx);

/* Forgets every chip, as a new board would; only while the driver is unloaded. */
void tcxo_forget_chips(void);

/* The chip behind a chip name, for register-level inspection; NULL when unknown. */
struct tcxo_chip *tcxo_chip_of(const char *chip_name);

/*
 * Faults by chip name: 0, or -19 when no driver has ever initialised such
 * a chip.
 */
/* The next n time reads fail with err (a negative errno, say -5). */
int tcxo_fault_fail_reads(const char *chip_name, unsigned int n, int err);
/* The next n time reads return a record with a non-decimal minutes digit. */
int tcxo_fault_garble_reads(const char *chip_name, unsigned int n);
/* The oscillator stops for a moment: OSF set. */
int tcxo_fault_osc_stop(const char *chip_name);
/* The die temperature from now on, in quarter degrees Celsius. */
int tcxo_fault_temperature(const char *chip_name, int quarters);

#ifdef __cplusplus
}
#endif

#endif /* RTC_MODELS_TCXO_MODEL_H */
