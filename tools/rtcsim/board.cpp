// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#include "board.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace rtcsim
{

const char kDefaultBoard[] = "# chip  driver  bus     bus-type\n"
			     "rtc0    hclk    i2c-0   0\n"
			     "rtc1    tcxo    i2c-1   0\n"
			     "rtc2    xclk    spi-0   1   # no driver of this name is loaded\n";

std::optional<std::vector<BoardChip>> ParseBoard(const std::string &text, const std::string &source,
						 std::string *error)
{
	std::vector<BoardChip> chips;
	std::istringstream in(text);
	std::string line;
	for (int number = 1; std::getline(in, line); ++number) {
		auto fail = [&](const std::string &why) {
			*error = source + ":" + std::to_string(number) + ": " + why;
			return std::nullopt;
		};
		const size_t hash = line.find('#');
		if (hash != std::string::npos)
			line.erase(hash);
		std::istringstream words(line);
		std::vector<std::string> fields;
		for (std::string w; words >> w;)
			fields.push_back(w);
		if (fields.empty())
			continue;
		if (fields.size() != 4)
			return fail("expected 4 fields (chip driver bus bus-type), found " + std::to_string(fields.size()));
		errno = 0;
		char *end = nullptr;
		const long type = std::strtol(fields[3].c_str(), &end, 0);
		if (*end != '\0' || errno != 0 || type < INT_MIN || type > INT_MAX)
			return fail("bus type '" + fields[3] + "' is not an integer");
		chips.push_back({fields[0], fields[1], fields[2], static_cast<int>(type), number});
	}
	return chips;
}

BoardTable::BoardTable(std::vector<BoardChip> chips) : chips_(std::move(chips))
{
	records_.reserve(chips_.size() + 1);
	for (const BoardChip &c : chips_)
		records_.push_back({c.chip.c_str(), c.driver.c_str(), c.bus.c_str(), c.bus_type, {0, 0, 0}});
	records_.push_back({nullptr, nullptr, nullptr, 0, {0, 0, 0}});
}

} // namespace rtcsim
