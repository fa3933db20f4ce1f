/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
#include "board_parse.h"

/* Turns a board table in text into chip records without allocating or changing the text.
   rtc_board_parse cuts the text into records, rtc_board_split cuts each record into fields, and
   the checks run on those fields in a fixed order, the first failure ending the parse through
   rtc_board_fail. Fields are offsets into the caller's text, so the text must outlive the records,
   and rtc_board_bus_none needs that same text again. */
#define RTC_BOARD_FIELD_COUNT 4

/* Between fields: blanks, and ':' for tables written on one line. */
static int rtc_board_is_separator(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == ':';
}

static int rtc_board_ends_record(char c)
{
	return c == '\n' || c == ';';
}

/* A UTF-8 byte-order mark at text[at]; a UTF-16 one comes with NUL bytes, refused as those. */
static int rtc_board_is_bom(const char *text, size_t at, size_t len)
{
	/* The length test comes first so that the two bytes after at are read only when they exist; at
	   must not exceed len, or the unsigned subtraction would wrap. */
	return len - at >= 3 && (unsigned char)text[at] == 0xEF && (unsigned char)text[at + 1] == 0xBB &&
	       (unsigned char)text[at + 2] == 0xBF;
}

/*
 * Whether a chip name can be its device file's name as given: a kernel
 * turns '/' into '!', and "." and ".." name directories.
 */
static int rtc_board_is_file_name(const char *text, const struct rtc_board_field *f)
{
	size_t i;

	for (i = 0; i < f->len; ++i)
		if (text[f->at + i] == '/')
			return 0;
	/* Needs a field of at least one byte, which rtc_board_split guarantees. For "." both tests
	   read the same byte; ".a" and "..." pass. */
	return !(f->len <= 2 && text[f->at] == '.' && text[f->at + f->len - 1] == '.');
}

static int rtc_board_same(const char *text, const struct rtc_board_field *a, const struct rtc_board_field *b)
{
	size_t i;

	if (a->len != b->len)
		return 0;
	for (i = 0; i < a->len; ++i)
		if (text[a->at + i] != text[b->at + i])
			return 0;
	return 1;
}

/*
 * A decimal integer of 32 bits, an optional sign and at least one digit;
 * leading zeros are decimal too. 0, RTC_BOARD_BUS_TYPE or RTC_BOARD_BUS_RANGE.
 */
static enum rtc_board_error rtc_board_number(const char *text, const struct rtc_board_field *f, long *value)
{
	const char *p = text + f->at, *end = text + f->at + f->len;
	unsigned long limit = 2147483647UL, v = 0;
	int negative = 0, digits = 0, overflow = 0;

	if (p < end && (*p == '-' || *p == '+')) {
		negative = *p == '-';
		++p;
	}
	if (negative)
		limit = 2147483648UL;
	/* The scan goes on after an overflow, so a long number with a stray letter in it is reported
	   as RTC_BOARD_BUS_TYPE, not as a range error. */
	for (; p < end; ++p) {
		unsigned long d;

		if (*p < '0' || *p > '9')
			return RTC_BOARD_BUS_TYPE;
		d = (unsigned long)(*p - '0');
		++digits;
		/* Tests v * 10 + d > limit without computing it, since that could wrap a 32-bit long. With
		   limit 2147483647 and v 214748364, a digit 7 gives 214748364 and is taken; a digit 8
		   gives 214748363 and overflows. */
		if (v > (limit - d) / 10)
			overflow = 1;
		else
			v = v * 10 + d;
	}
	/* Catches a sign standing alone, such as "-". */
	if (digits == 0)
		return RTC_BOARD_BUS_TYPE;
	if (overflow)
		return RTC_BOARD_BUS_RANGE;
	/* -2147483648 without an overflow of long on either side of the sign. */
	*value = negative && v != 0 ? -(long)(v - 1) - 1 : (long)v;
	return RTC_BOARD_OK;
}

static int rtc_board_fail(struct rtc_board_status *status, enum rtc_board_error error, unsigned long line,
			  unsigned long record, const struct rtc_board_field *field)
{
	status->error = error;
	status->line = line;
	status->record = record;
	/* A NULL field leaves the zeroes that rtc_board_parse stored at its start. */
	if (field != NULL)
		status->field = *field;
	return -1;
}

/* Splits one record, [at, end), into fields; the count, with at most the first four kept. */
static unsigned int rtc_board_split(const char *text, size_t at, size_t end, struct rtc_board_field *field)
{
	unsigned int n = 0;

	while (at < end) {
		size_t start;

		while (at < end && rtc_board_is_separator(text[at]))
			++at;
		/* A '#' also ends a field it touches: "0#x" is the field "0" and then a comment. */
		if (at == end || text[at] == '#')
			break;
		start = at;
		while (at < end && !rtc_board_is_separator(text[at]) && text[at] != '#')
			++at;
		if (n < RTC_BOARD_FIELD_COUNT) {
			field[n].at = start;
			field[n].len = at - start;
		}
		/* Fields past the fourth are counted but not stored, so the caller can report how many
		   there were; the count stops at 255. */
		if (n < 255)
			++n;
	}
	return n;
}

int rtc_board_parse(const char *text, size_t len, struct rtc_board_chip *chips,
		    struct rtc_board_status *status)
{
	/* Records gather here and reach chips only once the whole text has passed, which keeps the
	   caller's array untouched on a refusal. */
	struct rtc_board_chip found[RTC_BOARD_MAX_CHIPS];
	int count = 0, i;
	unsigned long line = 0, record = 0;
	int new_line = 1; /* the record before ended its line */
	size_t at = 0;

	status->error = RTC_BOARD_OK;
	status->line = 0;
	status->record = 0;
	status->fields = 0;
	status->other_line = 0;
	status->field.at = 0;
	status->field.len = 0;

	while (at < len) {
		struct rtc_board_field field[RTC_BOARD_FIELD_COUNT];
		struct rtc_board_chip *chip;
		enum rtc_board_error err;
		size_t end = at;
		unsigned int n;

		if (new_line)
			++line;
		++record;
		/* Comments are scanned like any other bytes, so a NUL or byte-order mark inside one is
		   refused, and a ';' inside one ends the record. */
		while (end < len && !rtc_board_ends_record(text[end])) {
			if (text[end] == '\0')
				return rtc_board_fail(status, RTC_BOARD_NUL, line, record, NULL);
			if (rtc_board_is_bom(text, end, len))
				return rtc_board_fail(status, RTC_BOARD_BOM, line, record, NULL);
			++end;
		}
		n = rtc_board_split(text, at, end, field);
		new_line = end < len && text[end] == '\n';
		at = end + 1;
		if (n == 0)
			continue;
		if (n != RTC_BOARD_FIELD_COUNT) {
			status->fields = n;
			return rtc_board_fail(status, RTC_BOARD_FIELDS, line, record, NULL);
		}
		if (field[0].len > RTC_BOARD_NAME_MAX)
			return rtc_board_fail(status, RTC_BOARD_CHIP_NAME, line, record, &field[0]);
		if (!rtc_board_is_file_name(text, &field[0]))
			return rtc_board_fail(status, RTC_BOARD_FILE_NAME, line, record, &field[0]);
		if (field[1].len > RTC_BOARD_NAME_MAX)
			return rtc_board_fail(status, RTC_BOARD_DRV_NAME, line, record, &field[1]);
		if (field[2].len > RTC_BOARD_BUS_MAX)
			return rtc_board_fail(status, RTC_BOARD_BUS_NAME, line, record, &field[2]);
		/* Runs before the limit check, so a 17th chip that repeats a name is reported as a
		   duplicate. */
		for (i = 0; i < count; ++i) {
			if (rtc_board_same(text, &found[i].chip, &field[0])) {
				status->other_line = found[i].line;
				return rtc_board_fail(status, RTC_BOARD_DUPLICATE, line, record, &field[0]);
			}
		}
		/* Must come before &found[count] is used, as the slot would lie past the array. */
		if (count == RTC_BOARD_MAX_CHIPS)
			return rtc_board_fail(status, RTC_BOARD_TOO_MANY, line, record, &field[0]);
		chip = &found[count];
		/* Writes straight into the free slot, which counts as a record only after ++count. */
		err = rtc_board_number(text, &field[3], &chip->bus_type);
		if (err != RTC_BOARD_OK)
			return rtc_board_fail(status, err, line, record, &field[3]);
		chip->chip = field[0];
		chip->driver = field[1];
		chip->bus = field[2];
		chip->line = line;
		chip->record = record;
		++count;
	}
	for (i = 0; i < count; ++i)
		chips[i] = found[i];
	return count;
}

int rtc_board_bus_none(const char *text, const struct rtc_board_chip *chip)
{
	return chip->bus.len == 1 && text[chip->bus.at] == '-';
}

const char *rtc_board_error_text(enum rtc_board_error error)
{
	switch (error) {
	case RTC_BOARD_OK:
		return "no error";
	case RTC_BOARD_FIELDS:
		return "not four fields (chip driver bus bus-type)";
	case RTC_BOARD_CHIP_NAME:
		return "chip name longer than 32 bytes";
	case RTC_BOARD_DRV_NAME:
		return "driver name longer than 32 bytes";
	case RTC_BOARD_DUPLICATE:
		return "chip name given twice";
	case RTC_BOARD_TOO_MANY:
		return "more than 16 chips";
	case RTC_BOARD_BUS_TYPE:
		return "bus type not a decimal integer";
	case RTC_BOARD_BUS_RANGE:
		return "bus type outside 32 bits";
	case RTC_BOARD_BOM:
		return "a byte-order mark";
	case RTC_BOARD_NUL:
		return "a NUL byte";
	case RTC_BOARD_FILE_NAME:
		return "chip name not a device file's name ('/', '.' or '..')";
	case RTC_BOARD_BUS_NAME:
		return "bus name longer than 115 bytes";
	}
	return "unknown error";
}
