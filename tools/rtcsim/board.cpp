// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#include "board.h"

#include "board_parse.h"

namespace rtcsim
{

// Turns a board text into the chip records the framework takes. ParseBoard leaves the reading to
// rtc_board_parse, which reports fields as positions in the text; they are copied out as strings,
// or a refusal is put into words by Why. BoardTable then takes over those strings and builds C
// records that point into them, so it must outlive every user of its table.
const char kDefaultBoard[] = "# chip  driver  bus     bus-type\n"
			     "rtc0    hclk    i2c-0   0\n"
			     "rtc1    tcxo    i2c-1   0\n"
			     "rtc2    xclk    spi-0   1   # no driver of this name is loaded\n";

namespace
{

std::string FieldText(const std::string &text, const rtc_board_field &f)
{
	// The field must come from a parse of this same text: substr throws when the position lies
	// past the end.
	return text.substr(f.at, f.len);
}

/* The reason for a refusal, in the words of the README's board section. */
std::string Why(const std::string &text, const rtc_board_status &st)
{
	const std::string field = FieldText(text, st.field);
	switch (st.error) {
	case RTC_BOARD_FIELDS:
		return "expected 4 fields (chip driver bus bus-type), found " + std::to_string(st.fields);
	case RTC_BOARD_CHIP_NAME:
	case RTC_BOARD_DRV_NAME:
		return std::string(st.error == RTC_BOARD_CHIP_NAME ? "chip" : "driver") + " name '" + field +
		       "' is " + std::to_string(field.size()) + " bytes long: names have 1 to " +
		       std::to_string(RTC_BOARD_NAME_MAX);
	case RTC_BOARD_FILE_NAME:
		return "chip name '" + field + "' cannot be its device file's name (/dev/" + field +
		       "): no '/', and not '.' or '..'";
	case RTC_BOARD_BUS_NAME:
		return "bus name '" + field + "' is " + std::to_string(field.size()) +
		       " bytes long: bus names have at most " + std::to_string(RTC_BOARD_BUS_MAX) +
		       ", so that the chip listing shows every chip";
	case RTC_BOARD_DUPLICATE:
		return "chip name '" + field + "' is already on line " + std::to_string(st.other_line);
	case RTC_BOARD_TOO_MANY:
		return "a " + std::to_string(RTC_BOARD_MAX_CHIPS + 1) +
		       "th chip: the framework has device numbers for " + std::to_string(RTC_BOARD_MAX_CHIPS);
	case RTC_BOARD_BUS_TYPE:
		return "bus type '" + field + "' is not an integer (decimal digits, optionally signed)";
	case RTC_BOARD_BUS_RANGE:
		return "bus type '" + field + "' is not an integer of 32 bits (-2147483648..2147483647)";
	case RTC_BOARD_BOM:
	case RTC_BOARD_NUL:
		return std::string(rtc_board_error_text(st.error)) + ": the board table is plain text";
	case RTC_BOARD_OK:
		break;
	}
	// Reached by RTC_BOARD_OK and by any error without a case above, which then gets the parser's
	// own wording.
	return rtc_board_error_text(st.error);
}

} // namespace

std::optional<std::vector<BoardChip>> ParseBoard(const std::string &text, const std::string &source,
						 std::string *error)
{
	rtc_board_chip parsed[RTC_BOARD_MAX_CHIPS];
	rtc_board_status st;
	const int n = rtc_board_parse(text.data(), text.size(), parsed, &st);
	// Only a negative count is a refusal; a count of 0 goes on and returns an empty vector, not
	// nullopt.
	if (n < 0) {
		*error = source + ":" + std::to_string(st.line) + ": " + Why(text, st);
		return std::nullopt;
	}
	std::vector<BoardChip> chips;
	for (int i = 0; i < n; ++i) {
		const rtc_board_chip &c = parsed[i];
		// The bus string keeps the field as written, even for a chip without a bus; no_bus carries
		// that fact to BoardTable.
		chips.push_back({FieldText(text, c.chip), FieldText(text, c.driver), FieldText(text, c.bus),
				 static_cast<int>(c.bus_type), static_cast<int>(c.line),
				 rtc_board_bus_none(text.data(), &c) != 0});
	}
	return chips;
}

// The strings reach their final place in chips_ before any pointer to them is taken. Changing or
// reallocating chips_ later would leave the records dangling, as a short string may keep its bytes
// inside the string object itself.
BoardTable::BoardTable(std::vector<BoardChip> chips) : chips_(std::move(chips))
{
	records_.reserve(chips_.size() + 1);
	// The reference matters: c_str() of a loop copy would dangle after each round.
	for (const BoardChip &c : chips_)
		records_.push_back({c.chip.c_str(),
				    c.driver.c_str(),
				    c.no_bus ? nullptr : c.bus.c_str(),
				    c.bus_type,
				    {0, 0, 0}});
	// table() hands out a bare pointer without a count, so this NULL chip name is what marks the
	// end and must stay last. Three chips make four records.
	records_.push_back({nullptr, nullptr, nullptr, 0, {0, 0, 0}});
}

} // namespace rtcsim
