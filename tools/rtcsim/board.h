// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Board tables for rtcsim: a plain text file, one chip a line,
 *
 *     # chip   driver   bus     bus-type
 *     rtc0     hclk     i2c-0   0
 *
 * read by the parser the kernel's board-configuration module uses too
 * (lib/board_parse/board_parse.h gives the rules). The table lays its records
 * out as that module does, a bus of "-" as none, and keeps them in place
 * while the framework holds pointers into them.
 */
#ifndef RTC_TOOLS_RTCSIM_BOARD_H
#define RTC_TOOLS_RTCSIM_BOARD_H

#include <optional>
#include <string>
#include <vector>

#include <rtc/rtc.h>

namespace rtcsim
{

struct BoardChip {
	std::string chip, driver, bus;
	int bus_type = 0;
	int line = 0;
	bool no_bus = false; /* the bus field was "-" */
};

/* The embedded default: two chips of the sample drivers and one whose driver is never loaded. */
extern const char kDefaultBoard[];

/*
 * Parses a board text; source names it in messages. nullopt and *error
 * ("board.txt:3: ...") for the first line refused.
 */
std::optional<std::vector<BoardChip>> ParseBoard(const std::string &text, const std::string &source,
						 std::string *error);

/* The records of a board, ending with the NULL-named record. Never moves once built. */
class BoardTable
{
      public:
	explicit BoardTable(std::vector<BoardChip> chips);
	BoardTable(const BoardTable &) = delete;
	BoardTable &operator=(const BoardTable &) = delete;

	rtc_chip_cfg *table() { return records_.data(); }
	const std::vector<BoardChip> &chips() const { return chips_; }

      private:
	std::vector<BoardChip> chips_;
	std::vector<rtc_chip_cfg> records_;
};

} // namespace rtcsim

#endif // RTC_TOOLS_RTCSIM_BOARD_H
