// The board-table parser (lib/board_parse/board_parse.c) on arbitrary bytes.
// Properties: no crash; a refused text names a line and a record of the
// text and leaves the caller's records as they were; the same text written
// on one line, as the kernel's board-configuration module gets it (every
// newline a ';'), is the same table or refused for the same reason at the
// same record; an accepted table holds only what the
// framework takes and serves as named (names of 1..32 bytes, chip names
// that are file names: no '/', not "." or "..", a bus name of at most
// RTC_BOARD_BUS_MAX bytes, no chip twice, 16 chips at most, a 32-bit bus
// type) and no byte-order mark anywhere, round-trips (written out one chip
// a line and parsed again it is the same table), and the framework, started
// on it, creates every one of its chips and lists them all.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <bcdb_host.h>
#include <elog_host.h>
#include <rtc/rtc.h>
#include <rtc_host.h>

#include "board_parse.h"

namespace
{

void Check(bool ok)
{
	if (!ok)
		std::abort();
}

std::string Field(const char *text, const rtc_board_field &f)
{
	return std::string(text + f.at, f.len);
}

/* A field as the parser cut it: inside the text, non-empty, no separator, '#', record end or NUL. */
void CheckField(const char *text, size_t len, const rtc_board_field &f, size_t max)
{
	Check(f.at <= len && f.len <= len - f.at && f.len >= 1 && f.len <= max);
	for (size_t i = 0; i < f.len; ++i)
		Check(std::strchr(" \t\r\v\f:#\n;", text[f.at + i]) == nullptr && text[f.at + i] != '\0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const char *text = reinterpret_cast<const char *>(data);
	rtc_board_chip chips[RTC_BOARD_MAX_CHIPS], before[RTC_BOARD_MAX_CHIPS];
	std::memset(chips, 0xA5, sizeof chips);
	std::memcpy(before, chips, sizeof chips);
	rtc_board_status st;
	const int n = rtc_board_parse(text, size, chips, &st);

	std::string one_line(text, size);
	for (char &c : one_line)
		if (c == '\n')
			c = ';';
	rtc_board_chip flat[RTC_BOARD_MAX_CHIPS];
	rtc_board_status flat_st;
	Check(rtc_board_parse(one_line.data(), one_line.size(), flat, &flat_st) == n);
	Check(flat_st.error == st.error && flat_st.record == st.record && flat_st.line == (n < 0 ? 1u : 0u));
	for (int i = 0; i < n; ++i)
		Check(std::memcmp(&flat[i].chip, &chips[i].chip, 3 * sizeof(rtc_board_field)) == 0 &&
		      flat[i].bus_type == chips[i].bus_type && flat[i].record == chips[i].record &&
		      flat[i].line == 1);

	if (n < 0) {
		Check(n == -1 && st.error != RTC_BOARD_OK);
		Check(std::memcmp(chips, before, sizeof chips) == 0);
		size_t lines = 1;
		for (size_t i = 0; i + 1 < size; ++i)
			lines += data[i] == '\n';
		Check(st.line >= 1 && st.line <= lines && st.record >= st.line);
		Check(std::strlen(rtc_board_error_text(st.error)) > 0);
		return 0;
	}
	Check(st.error == RTC_BOARD_OK && n <= RTC_BOARD_MAX_CHIPS);
	Check(std::string(text, size).find("\xEF\xBB\xBF") == std::string::npos);
	// Written out under a heading, as the default board is.
	std::string written = "# chip driver bus bus-type\n";
	for (int i = 0; i < n; ++i) {
		const rtc_board_chip &c = chips[i];
		CheckField(text, size, c.chip, RTC_BOARD_NAME_MAX);
		CheckField(text, size, c.driver, RTC_BOARD_NAME_MAX);
		CheckField(text, size, c.bus, RTC_BOARD_BUS_MAX);
		const std::string chip = Field(text, c.chip);
		Check(chip.find('/') == std::string::npos && chip != "." && chip != "..");
		Check(c.bus_type >= INT32_MIN && c.bus_type <= INT32_MAX);
		Check(i == 0 || (c.line >= chips[i - 1].line && c.record > chips[i - 1].record));
		for (int j = 0; j < i; ++j)
			Check(Field(text, chips[j].chip) != Field(text, c.chip));
		written += Field(text, c.chip) + " " + Field(text, c.driver) + "\t" + Field(text, c.bus) +
			   " " + std::to_string(c.bus_type) + "\n";
	}

	rtc_board_chip back[RTC_BOARD_MAX_CHIPS];
	Check(rtc_board_parse(written.data(), written.size(), back, &st) == n);
	for (int i = 0; i < n; ++i) {
		Check(Field(written.data(), back[i].chip) == Field(text, chips[i].chip));
		Check(Field(written.data(), back[i].driver) == Field(text, chips[i].driver));
		Check(Field(written.data(), back[i].bus) == Field(text, chips[i].bus));
		Check(back[i].bus_type == chips[i].bus_type &&
		      back[i].line == static_cast<unsigned long>(i + 2) && back[i].record == back[i].line);
	}

	// The framework takes every chip of the table.
	std::vector<std::string> names;
	for (int i = 0; i < n; ++i) {
		names.push_back(Field(text, chips[i].chip));
		names.push_back(Field(text, chips[i].driver));
		names.push_back(Field(text, chips[i].bus));
	}
	std::vector<rtc_chip_cfg> table;
	for (int i = 0; i < n; ++i)
		table.push_back({names[3 * i].c_str(),
				 names[3 * i + 1].c_str(),
				 names[3 * i + 2].c_str(),
				 static_cast<int32_t>(chips[i].bus_type),
				 {0, 0, 0}});
	table.push_back({});
	rtc_host_reset();
	elog_host_clear();
	bcdb_host_set_table(table.data());
	Check(rtc_module_init() == 0);
	for (int i = 0; i < n; ++i)
		Check(rtc_chip_find_by_name(names[3 * i].c_str()) != nullptr);
	char listing[4097];
	Check(rtc_host_sysfs_read("/sys/kernel/rtc_chip/rtc_chip_list", listing, sizeof listing) >= 0);
	size_t listed = 0;
	// Entries begin after a line end; no field holds a newline.
	for (const char *p = std::strstr(listing, "\r\nindex:("); p != nullptr;
	     p = std::strstr(p + 1, "\r\nindex:("))
		++listed;
	Check(listed == static_cast<size_t>(n));
	rtc_module_exit();
	bcdb_host_set_table(nullptr);
	Check(rtc_host_leaks() == 0);
	return 0;
}
