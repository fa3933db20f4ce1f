/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The hclk chips of the board. The faults belong to a single-threaded
 * harness: they are written between driver calls, never during one.
 */
#include "hclk_model.h"

CHIPBANK_MODEL(hclk, struct hclk_chip)

int hclk_fault_power_loss(const char *chip_name)
{
	struct hclk_chip *chip = hclk_chip_of(chip_name);
	if (chip == NULL)
		return CHIPBANK_ENODEV;
	hclk_chip_power_loss(chip);
	return 0;
}

int hclk_fault_osc_fail(const char *chip_name)
{
	struct hclk_chip *chip = hclk_chip_of(chip_name);
	if (chip == NULL)
		return CHIPBANK_ENODEV;
	hclk_chip_osc_fail(chip);
	return 0;
}
