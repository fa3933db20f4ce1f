/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * The board table as text, the one reading of it that rtcsim's board files
 * and the kernel's board-configuration module (its "table" parameter) share:
 * one clock chip a record, four fields,
 *
 *     # chip   driver   bus     bus-type
 *     rtc0     hclk     i2c-0   0
 *
 * Records end at a newline or ';', fields are separated by blanks or ':',
 * so "rtc0:hclk:i2c-0:0;rtc1:tcxo:i2c-1:0" is a table of two chips too (a
 * module parameter has no newlines). '#' starts a comment up to the end of
 * its record. A bus name of "-" means none (rtc_board_bus_none).
 *
 * Whatever the framework would refuse when it starts is refused here
 * instead, with the line and the record it is on: a chip or driver name
 * over 32 bytes, a chip name given twice, more chips than the framework has
 * device numbers, a bus type that is not a decimal number of 32 bits
 * ("010" is ten, "0x2" is refused); and bytes that no text holds, a
 * byte-order mark or a NUL, anywhere in the text. So is what the framework
 * would take but not serve as it was given: a chip name that cannot be a
 * device file's name ("a/b", which a kernel renames "a!b", "." and ".."),
 * and a bus name so long that the chip listing could not show every chip
 * (RTC_BOARD_BUS_MAX). A refusal leaves the caller's records as they were.
 *
 * Plain C89 without the C library: the board-configuration module builds
 * this same file.
 */
#ifndef RTC_TOOLS_COMMON_BOARD_PARSE_H
#define RTC_TOOLS_COMMON_BOARD_PARSE_H

#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stddef.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define RTC_BOARD_MAX_CHIPS 16 /* the framework's device numbers */
#define RTC_BOARD_NAME_MAX  32 /* chip and driver names have 1..32 bytes */

/*
 * The longest bus name: with it, 16 chips of the longest names and bus
 * types always fit the framework's chip listing. The listing is one page
 * (4096 bytes, a NUL included) and begins an entry only while 256 bytes of
 * headroom remain, so the 16th entry must begin before byte 3840 and end
 * by byte 4095. Its header is 18 bytes; an entry is
 * "index:(I)\r\n  chip_name:C\r\n  drv_name:D\r\n  bus_name:B\r\n  bus_type:T\r\n",
 * 63 bytes and the fields': I one digit for 0..9 and two for 10..15, C and
 * D 32, T 11 ("-2147483648"). The 15 entries before the 16th are then
 * 2090 + 15 B bytes, and 18 + 2090 + 15 B < 3840 holds for B up to 115;
 * the 16 end at 2248 + 16 B <= 4095, true for B up to 115 too.
 */
#define RTC_BOARD_BUS_MAX 115

/* A field: len bytes of the text from offset at, not NUL-terminated. */
struct rtc_board_field {
	size_t at;
	size_t len;
};

struct rtc_board_chip {
	struct rtc_board_field chip, driver, bus;
	long bus_type;	      /* -2147483648..2147483647 */
	unsigned long line;   /* 1 for the first line */
	unsigned long record; /* 1 for the first record, empty ones counted */
};

enum rtc_board_error {
	RTC_BOARD_OK = 0,
	RTC_BOARD_FIELDS,    /* not four fields; fields says how many */
	RTC_BOARD_CHIP_NAME, /* the chip name is longer than 32 bytes */
	RTC_BOARD_DRV_NAME,  /* the driver name is longer than 32 bytes */
	RTC_BOARD_DUPLICATE, /* the chip name is on other_line already */
	RTC_BOARD_TOO_MANY,  /* a chip beyond RTC_BOARD_MAX_CHIPS */
	RTC_BOARD_BUS_TYPE,  /* the bus type is not a decimal integer */
	RTC_BOARD_BUS_RANGE, /* the bus type does not fit 32 bits */
	RTC_BOARD_BOM,	     /* a byte-order mark, at the start or anywhere else */
	RTC_BOARD_NUL,	     /* a NUL byte */
	RTC_BOARD_FILE_NAME, /* the chip name is no device file's name: '/' in it, "." or ".." */
	RTC_BOARD_BUS_NAME   /* the bus name is longer than RTC_BOARD_BUS_MAX bytes */
};

struct rtc_board_status {
	enum rtc_board_error error;
	unsigned long line;	      /* where; 0 with RTC_BOARD_OK */
	unsigned long record;	      /* the record there, counted as in rtc_board_chip */
	unsigned int fields;	      /* RTC_BOARD_FIELDS: how many the line has */
	unsigned long other_line;     /* RTC_BOARD_DUPLICATE: the line naming the chip first */
	struct rtc_board_field field; /* the field at fault, where there is one */
};

/*
 * Parses len bytes of text (NUL bytes included: they are refused, not an
 * end). On success returns the number of chips and fills chips[0..n), which
 * has room for RTC_BOARD_MAX_CHIPS records; on a refusal returns -1 and
 * *status, and chips is not written. status is filled either way.
 */
int rtc_board_parse(const char *text, size_t len, struct rtc_board_chip *chips,
		    struct rtc_board_status *status);

/* 1 when the chip's bus field is "-": no bus name (NULL in the chip's record). */
int rtc_board_bus_none(const char *text, const struct rtc_board_chip *chip);

/* A short text for an error, such as "chip name longer than 32 bytes". */
const char *rtc_board_error_text(enum rtc_board_error error);

#ifdef __cplusplus
}
#endif

#endif /* RTC_TOOLS_COMMON_BOARD_PARSE_H */
