/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The tcxo chips of the board. The faults belong to a single-threaded
 * harness: they are written between driver calls, never during one.
 */
#include "tcxo_model.h"

CHIPBANK_MODEL(tcxo, struct tcxo_chip)

int tcxo_fault_osc_stop(const char *chip_name)
{
	struct tcxo_chip *chip = tcxo_chip_of(chip_name);
	if (chip == NULL)
		return CHIPBANK_ENODEV;
	tcxo_chip_osc_stop(chip);
	return 0;
}

int tcxo_fault_temperature(const char *chip_name, int quarters)
{
	struct tcxo_chip *chip = tcxo_chip_of(chip_name);
	if (chip == NULL)
		return CHIPBANK_ENODEV;
	tcxo_chip_set_temperature(chip, quarters);
	return 0;
}
