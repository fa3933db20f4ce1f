// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The board-configuration module as the rtc framework meets it: the board's
 * clock-chip table, given at load time as the parameter "table", parsed
 * once and kept unchanged until unload (rtc keeps pointers into it, and the
 * kernel keeps this module loaded while rtc is).
 *
 * The table's text is read by the board-table parser that rtcsim's board
 * files use too (lib/board_parse/board_parse.h, built into this module), so a
 * table means the same in both and is refused for the same reasons:
 *     cmos0 cmos_clock isa 0
 *     ghost0 no_such_driver i2c-1 3
 * and "cmos0:cmos_clock:isa:0;ghost0:no_such_driver:i2c-1:3" are the same
 * table; a bus name of "-" is NULL. A table the parser refuses makes the
 * module refuse to load, naming the record and the reason. Without the
 * parameter the board has no table (bcdb_get_rtc_cfg gives NULL); with an
 * empty one, a table of no chips.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/string.h>

#include <bcdb.h>
#include <rtc/rtc.h>

#include "board_parse.h"

static char *table;
module_param(table, charp, 0444);
MODULE_PARM_DESC(
	table,
	"clock chips: \"chip drv bus type\" records, separated by newlines or ';', fields by blanks or ':'");

static char *boardcfg_text; /* the parsed copy; the records point into it */
static struct rtc_chip_cfg *boardcfg_chips;

struct rtc_chip_cfg *bcdb_get_rtc_cfg(void)
{
	return boardcfg_chips;
}
EXPORT_SYMBOL(bcdb_get_rtc_cfg);

static int boardcfg_errno(enum rtc_board_error error)
{
	switch (error) {
	case RTC_BOARD_TOO_MANY:
		return -E2BIG;
	case RTC_BOARD_BUS_RANGE:
		return -ERANGE;
	default:
		return -EINVAL;
	}
}

/*
 * Parses text into chips (room for RTC_BOARD_MAX_CHIPS, and as many parsed
 * records to work in), cutting the text into the records' strings in
 * place: the count, or a negative errno.
 */
static int boardcfg_parse(char *text, struct rtc_chip_cfg *chips, struct rtc_board_chip *parsed)
{
	struct rtc_board_status st;
	int count = rtc_board_parse(text, strlen(text), parsed, &st);
	int i;

	if (count < 0) {
		if (st.error == RTC_BOARD_FIELDS)
			pr_err("boardcfg: record %lu: want chip, driver, bus and bus type, got %u fields\n",
			       st.record, st.fields);
		else
			pr_err("boardcfg: record %lu: %s\n", st.record, rtc_board_error_text(st.error));
		return boardcfg_errno(st.error);
	}
	for (i = 0; i < count; ++i) {
		const struct rtc_board_chip *c = &parsed[i];

		chips[i].chip_name = text + c->chip.at;
		chips[i].drv_name = text + c->driver.at;
		chips[i].bus_name = rtc_board_bus_none(text, c) ? NULL : text + c->bus.at;
		chips[i].bus_type = (s32)c->bus_type;
	}
	/* Only now: each field ends where a separator, a '#' or the text's end was. */
	for (i = 0; i < count; ++i) {
		text[parsed[i].chip.at + parsed[i].chip.len] = '\0';
		text[parsed[i].driver.at + parsed[i].driver.len] = '\0';
		text[parsed[i].bus.at + parsed[i].bus.len] = '\0';
	}
	return count;
}

static int __init boardcfg_init(void)
{
	struct rtc_board_chip *parsed;
	int count;

	if (table == NULL) {
		pr_info("boardcfg: no clock-chip table\n");
		return 0;
	}
	boardcfg_text = kstrdup(table, GFP_KERNEL);
	boardcfg_chips = kcalloc(RTC_BOARD_MAX_CHIPS + 1, sizeof(*boardcfg_chips), GFP_KERNEL);
	/* Off the stack: the parser keeps a table of its own there already. */
	parsed = kcalloc(RTC_BOARD_MAX_CHIPS, sizeof(*parsed), GFP_KERNEL);
	count = -ENOMEM;
	if (boardcfg_text != NULL && boardcfg_chips != NULL && parsed != NULL)
		count = boardcfg_parse(boardcfg_text, boardcfg_chips, parsed);
	kfree(parsed);
	if (count < 0)
		goto fail;
	/* kcalloc left the record after the last chip zeroed: its chip_name ends the table. */
	pr_info("boardcfg: %d clock chips\n", count);
	return 0;
fail:
	kfree(boardcfg_chips);
	kfree(boardcfg_text);
	boardcfg_chips = NULL;
	return count;
}

static void __exit boardcfg_exit(void)
{
	kfree(boardcfg_chips);
	kfree(boardcfg_text);
}

module_init(boardcfg_init);
module_exit(boardcfg_exit);
MODULE_DESCRIPTION("Board configuration: the clock-chip table");
MODULE_LICENSE("Dual BSD/GPL");
