// The board-table parser as both its users meet it: rtcsim's board files,
// one chip a line, and the kernel module's one-line "table" parameter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_parse.h"

namespace
{

// Compares the parser's results as whole values. The parser reports each field as a position and
// length in its input, so Parse copies accepted chips into this type, which owns its strings, and
// compares with the defaulted ==. The refusal test calls the parser itself, because there the
// status and the untouched output array are what counts. Both cut fields out with Text.
struct Chip {
	std::string chip, driver, bus;
	long bus_type;
	unsigned long line, record;
	bool no_bus;
	bool operator==(const Chip &) const = default;
};

// GoogleTest prints the chips of a failed comparison through this, those inside a vector too.
std::ostream &operator<<(std::ostream &os, const Chip &c)
{
	return os << c.chip << "/" << c.driver << "/" << c.bus << "/" << c.bus_type << " line " << c.line
		  << " record " << c.record << (c.no_bus ? " no bus" : "");
}

std::string Text(const std::string &text, const rtc_board_field &f)
{
	// The field is only an offset and a length, so text must be the same string that was parsed; a
	// zero length gives "".
	return text.substr(f.at, f.len);
}

/* The chips of an accepted table; a refusal fails the test. */
std::vector<Chip> Parse(const std::string &text)
{
	rtc_board_chip chips[RTC_BOARD_MAX_CHIPS];
	rtc_board_status st;
	const int n = rtc_board_parse(text.data(), text.size(), chips, &st);
	// An ASSERT cannot be used in a function that returns a value. After a refusal n is -1, the
	// loop below does not run and the result is empty.
	EXPECT_GE(n, 0) << rtc_board_error_text(st.error) << " at line " << st.line;
	std::vector<Chip> out;
	for (int i = 0; i < n; ++i)
		out.push_back({Text(text, chips[i].chip), Text(text, chips[i].driver),
			       Text(text, chips[i].bus), chips[i].bus_type, chips[i].line, chips[i].record,
			       rtc_board_bus_none(text.data(), &chips[i]) != 0});
	return out;
}

TEST(BoardParse, AFileAndAOneLineParameterAreTheSameTable)
{
	const std::vector<Chip> file = Parse("# chip driver bus type\n"
					     "cmos0  cmos_clock  isa    0\n"
					     "ghost0 no_such_driver i2c-1 3   # never bound\n");
	const std::vector<Chip> param = Parse("cmos0:cmos_clock:isa:0;ghost0:no_such_driver:i2c-1:3");
	ASSERT_EQ(file.size(), 2u);
	ASSERT_EQ(param.size(), 2u);
	// Line and record are left out of this loop, as the two layouts number them differently.
	for (size_t i = 0; i < 2; ++i) {
		EXPECT_EQ(file[i].chip, param[i].chip);
		EXPECT_EQ(file[i].driver, param[i].driver);
		EXPECT_EQ(file[i].bus, param[i].bus);
		EXPECT_EQ(file[i].bus_type, param[i].bus_type);
	}
	EXPECT_EQ(file[1], (Chip{"ghost0", "no_such_driver", "i2c-1", 3, 3, 3, false}));
	EXPECT_EQ(param[1], (Chip{"ghost0", "no_such_driver", "i2c-1", 3, 1, 2, false}));
}

TEST(BoardParse, SeparatorsCommentsAndTheEmptyBus)
{
	// Runs of separators count as one, only a lone "-" means no bus, and "010" is decimal 10.
	struct Case {
		std::string text;
		std::vector<Chip> chips;
	} cases[] = {
		{"", {}},
		{";;\n; # nothing\n", {}},
		{"a b - 1", {{"a", "b", "-", 1, 1, 1, true}}},
		{"a b -x 1", {{"a", "b", "-x", 1, 1, 1, false}}},
		{"a::b\t:c: 7;", {{"a", "b", "c", 7, 1, 1, false}}},
		// A comment runs to the end of its record: what follows a ';' is the next chip.
		{"a b c 1 # first; d e f 2",
		 {{"a", "b", "c", 1, 1, 1, false}, {"d", "e", "f", 2, 1, 2, false}}},
		{"\n\na b c -2147483648\r\n", {{"a", "b", "c", -2147483647L - 1, 3, 3, false}}},
		{"a b c 010", {{"a", "b", "c", 10, 1, 1, false}}},
		// Dots are names when they are not "." or "..".
		{"...:b:c:0;.a:b:c:0;a.:b:c:0",
		 {{"...", "b", "c", 0, 1, 1, false},
		  {".a", "b", "c", 0, 1, 2, false},
		  {"a.", "b", "c", 0, 1, 3, false}}},
		{"a b " + std::string(RTC_BOARD_BUS_MAX, 'x') + " 1",
		 {{"a", "b", std::string(RTC_BOARD_BUS_MAX, 'x'), 1, 1, 1, false}}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Parse(c.text), c.chips) << "text: " << c.text;
}

TEST(BoardParse, RefusalsNameTheLineAndTheRecord)
{
	std::string seventeen;
	for (int i = 0; i < 17; ++i)
		seventeen += "c" + std::to_string(i) + ":d:b:0;";
	const std::string long_name(33, 'n');
	// An empty field means the row does not check it. The row with a NUL byte passes its length,
	// 16, since a plain literal would end at that byte. The byte-order marks are separate literals
	// where an "a" or "b" follows, which the hex escape would otherwise swallow.
	struct Case {
		std::string text;
		rtc_board_error error;
		unsigned long line, record;
		std::string field;
	} cases[] = {
		{"a b c", RTC_BOARD_FIELDS, 1, 1, ""},
		{"a:b:c:0;a:e:f:1", RTC_BOARD_DUPLICATE, 1, 2, "a"},
		{"x y z 0\n\na b c 0x2", RTC_BOARD_BUS_TYPE, 3, 3, "0x2"},
		{"a b c 2147483648", RTC_BOARD_BUS_RANGE, 1, 1, "2147483648"},
		{"a b c 1 2", RTC_BOARD_FIELDS, 1, 1, ""},
		{long_name + " d b 0", RTC_BOARD_CHIP_NAME, 1, 1, long_name},
		{"c " + long_name + " b 0", RTC_BOARD_DRV_NAME, 1, 1, long_name},
		{seventeen, RTC_BOARD_TOO_MANY, 1, 17, "c16"},
		{"\xEF\xBB\xBF"
		 "a b c 0",
		 RTC_BOARD_BOM, 1, 1, ""},
		{std::string("a b c 0;d e\0 f 0", 16), RTC_BOARD_NUL, 1, 2, ""},
		// A mark anywhere, not only at the start: in a name it would make an invisible chip.
		{"a b c 0\n\xEF\xBB\xBF"
		 "b d e 0",
		 RTC_BOARD_BOM, 2, 2, ""},
		{"a b c 0;x\xEF\xBB\xBF d e 0", RTC_BOARD_BOM, 1, 2, ""},
		{"a b c 0 # \xEF\xBB\xBF", RTC_BOARD_BOM, 1, 1, ""},
		{"x y z 0\na/b d e 0", RTC_BOARD_FILE_NAME, 2, 2, "a/b"},
		{"/x d e 0", RTC_BOARD_FILE_NAME, 1, 1, "/x"},
		{"x y z 0;..:d:e:0", RTC_BOARD_FILE_NAME, 1, 2, ".."},
		{". d e 0", RTC_BOARD_FILE_NAME, 1, 1, "."},
		{"x y z 0\n\na b " + std::string(RTC_BOARD_BUS_MAX + 1, 'x') + " 0", RTC_BOARD_BUS_NAME, 3, 3,
		 std::string(RTC_BOARD_BUS_MAX + 1, 'x')},
	};
	for (const Case &c : cases) {
		// Zeroed so that the length check at the end of the loop means something: even where the
		// first record is good, as in "a:b:c:0;a:e:f:1", it must stay unwritten.
		rtc_board_chip chips[RTC_BOARD_MAX_CHIPS] = {};
		rtc_board_status st;
		EXPECT_EQ(rtc_board_parse(c.text.data(), c.text.size(), chips, &st), -1) << c.text;
		EXPECT_EQ(st.error, c.error) << c.text;
		EXPECT_EQ(st.line, c.line) << c.text;
		EXPECT_EQ(st.record, c.record) << c.text;
		if (!c.field.empty()) {
			EXPECT_EQ(Text(c.text, st.field), c.field) << c.text;
		}
		EXPECT_EQ(chips[0].chip.len, 0u) << "a refusal writes no record: " << c.text;
	}
}

} // namespace
