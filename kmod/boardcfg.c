// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The board-configuration module as the rtc framework meets it: the board's
 * clock-chip table, given at load time as the parameter "table", parsed
 * once and kept unchanged until unload (rtc keeps pointers into it, and the
 * kernel keeps this module loaded while rtc is).
 *
 * One chip per record: chip name, driver name, bus name, bus type. Records
 * are separated by newlines or ';', fields by blanks or ':', so both
 *     cmos0 cmos_clock isa 0
 *     ghost0 no_such_driver i2c-1 3
 * and "cmos0:cmos_clock:isa:0;ghost0:no_such_driver:i2c-1:3" work; a '#'
 * starts a comment up to the end of the record; a bus name of "-" is NULL.
 * Without the parameter the board has no table (bcdb_get_rtc_cfg gives
 * NULL); with an empty one, a table of no chips.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/string.h>

#include <bcdb.h>
#include <rtc/rtc.h>

#define BOARDCFG_MAX_CHIPS 32

static char *table;
module_param(table, charp, 0444);
MODULE_PARM_DESC(table, "clock chips: \"chip drv bus type\" records, separated by newlines or ';'");

static char *boardcfg_text;             /* the parsed copy; the records point into it */
static struct rtc_chip_cfg *boardcfg_chips;

struct rtc_chip_cfg *bcdb_get_rtc_cfg(void)
{
	return boardcfg_chips;
}
EXPORT_SYMBOL(bcdb_get_rtc_cfg);

static bool boardcfg_is_field_sep(char c)
{
	return c == ' ' || c == '\t' || c == ':';
}

/* Splits one record in place into at most max fields; returns the count. */
static int boardcfg_fields(char *rec, char **field, int max)
{
	int n = 0;

	while (*rec != '\0') {
		while (boardcfg_is_field_sep(*rec))
			*rec++ = '\0';
		if (*rec == '\0')
			break;
		if (n == max)
			return max + 1;
		field[n++] = rec;
		while (*rec != '\0' && !boardcfg_is_field_sep(*rec))
			++rec;
	}
	return n;
}

static int boardcfg_parse(char *text, struct rtc_chip_cfg *chips)
{
	int count = 0, line = 0;
	char *rec;

	while ((rec = strsep(&text, ";\n")) != NULL) {
		char *field[4];
		char *hash = strchr(rec, '#');
		int n, err;

		++line;
		if (hash != NULL)
			*hash = '\0';
		n = boardcfg_fields(rec, field, 4);
		if (n == 0)
			continue;
		if (n != 4) {
			pr_err("boardcfg: record %d: want chip, driver, bus and bus type, got %d fields\n",
			       line, n);
			return -EINVAL;
		}
		if (count == BOARDCFG_MAX_CHIPS) {
			pr_err("boardcfg: more than %d chips\n", BOARDCFG_MAX_CHIPS);
			return -E2BIG;
		}
		chips[count].chip_name = field[0];
		chips[count].drv_name = field[1];
		chips[count].bus_name = strcmp(field[2], "-") == 0 ? NULL : field[2];
		err = kstrtos32(field[3], 0, &chips[count].bus_type);
		if (err != 0) {
			pr_err("boardcfg: record %d: bus type \"%s\" is no number\n", line, field[3]);
			return err;
		}
		++count;
	}
	return count;
}

static int __init boardcfg_init(void)
{
	int count;

	if (table == NULL) {
		pr_info("boardcfg: no clock-chip table\n");
		return 0;
	}
	boardcfg_text = kstrdup(table, GFP_KERNEL);
	boardcfg_chips = kcalloc(BOARDCFG_MAX_CHIPS + 1, sizeof(*boardcfg_chips), GFP_KERNEL);
	if (boardcfg_text == NULL || boardcfg_chips == NULL) {
		count = -ENOMEM;
		goto fail;
	}
	count = boardcfg_parse(boardcfg_text, boardcfg_chips);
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
