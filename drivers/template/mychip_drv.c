/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * mychip: the file to copy for a new chip driver. Rename "mychip", keep
 * the chip functions you need, and put your chip's bus transfers where
 * this one touches its registers. chipdrv.h does the framework's side:
 * registration, the chip slots, and the descriptor checks.
 *
 * This chip only stores what is written to it (its eight time registers
 * hold the BCD record, byte for byte): the smallest chip that lets the
 * skeleton run end to end.
 */
#include <string.h>

#include "chipdrv.h"
#include "mychip.h"

/* The hardware of one chip: here its registers, on a board its bus address. */
struct mychip {
	char name[33]; /* the board's chip name (at most 32 bytes); empty: no chip here */
	uint8_t time_regs[8];
};

static struct mychip g_chips[CHIPDRV_MAX_CHIPS];

/*
 * Finds the chip named chip_name on the board: its hardware, or NULL for
 * none. The name is copied: the record it comes from belongs to whoever
 * created the chip and may be gone by the next attach.
 */
static void *mychip_attach(const char *chip_name)
{
	struct mychip *free_chip = NULL;
	size_t len = 0;
	unsigned int i;
	for (i = 0; i < CHIPDRV_MAX_CHIPS; i++) {
		if (g_chips[i].name[0] != '\0' && strcmp(g_chips[i].name, chip_name) == 0)
			return &g_chips[i];
		if (g_chips[i].name[0] == '\0' && free_chip == NULL)
			free_chip = &g_chips[i];
	}
	if (free_chip == NULL)
		return NULL;
	while (len < sizeof free_chip->name - 1 && chip_name[len] != '\0')
		len++;
	memcpy(free_chip->name, chip_name, len);
	free_chip->name[len] = '\0';
	return free_chip;
}

/* Fills the BCD record from the chip; flag bits may stay where the chip keeps them. */
static int mychip_get_time(void *hw, rtc_time_info *bcd)
{
	struct mychip *chip = hw;
	memcpy(bcd, chip->time_regs, sizeof chip->time_regs);
	return 0;
}

/* Writes a validated BCD record, all flag bits 0; set the chip's own bits here. */
static int mychip_set_time(void *hw, const rtc_time_info *bcd)
{
	struct mychip *chip = hw;
	memcpy(chip->time_regs, bcd, sizeof chip->time_regs);
	return 0;
}

static int mychip_get_capability(void *hw, uint32_t *capability)
{
	(void)hw;
	*capability = MYCHIP_CAP_HUNDREDTHS;
	return 0;
}

/* NULL for what the chip lacks: the framework answers those calls itself. */
static const struct chipdrv_ops g_mychip_ops = {
	.attach = mychip_attach,
	.set_time = mychip_set_time,
	.get_time = mychip_get_time,
	.get_batteryalarm = NULL,
	.get_temperature = NULL,
	.clear_halt = NULL,
	.get_capability = mychip_get_capability,
};

int mychip_load(void)
{
	return chipdrv_register(MYCHIP_DRV_NAME, &g_mychip_ops);
}

int mychip_unload(void)
{
	return chipdrv_unregister();
}
