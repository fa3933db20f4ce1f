// Day of the week and the one-second carry, swept against std::chrono; the
// BCD carry's messages as the event log records them.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include <elog_host.h>
#include <rtc/rtc.h>
#include <rtc/rtc_time.h>

namespace
{

namespace chr = std::chrono;
using namespace std::chrono_literals;

using Bytes = std::array<uint8_t, 8>;

// The cast compiles only while the record is exactly eight bytes, so comparing two of these arrays
// compares each field of the records.
Bytes bytes(const rtc_time_info &t)
{
	return std::bit_cast<Bytes>(t);
}

// Binary record as y/m/d h:m:s.ms and weekday, fields signed.
std::string show(const rtc_time_info &t)
{
	// Eight signed bytes take at most four characters each, and the separators ten more: 43 bytes
	// with the terminator.
	char buf[64];
	std::snprintf(buf, sizeof(buf), "%d/%d/%d %d:%d:%d.%d wd %d", t.year, t.month, t.day_of_month, t.hour,
		      t.min, t.second, t.ms, t.day_of_week);
	return buf;
}

std::string hex(const Bytes &b)
{
	std::string s;
	char buf[4];
	for (uint8_t v : b) {
		std::snprintf(buf, sizeof(buf), "%02x ", v);
		s += buf;
	}
	return s;
}

// ISO numbering, Monday 1 to Sunday 7, which is what the records carry.
int iso_weekday(chr::sys_days d)
{
	return static_cast<int>(chr::weekday{d}.iso_encoding());
}

// The record of instant t in the century that starts with 2000.
rtc_time_info record_at(chr::sys_seconds t, int ms)
{
	// Splits the instant into its midnight and the time since then. The initialisers below are
	// positional: hundredths, second, minute, hour, weekday, day, month, year. The year is an
	// offset from 2000, so 2100 becomes 100, which still fits a signed byte.
	const auto day = chr::floor<chr::days>(t);
	const chr::year_month_day ymd{day};
	const chr::hh_mm_ss hms{t - day};
	return {
		static_cast<int8_t>(ms),
		static_cast<int8_t>(hms.seconds().count()),
		static_cast<int8_t>(hms.minutes().count()),
		static_cast<int8_t>(hms.hours().count()),
		static_cast<int8_t>(iso_weekday(day)),
		static_cast<int8_t>(static_cast<unsigned>(ymd.day())),
		static_cast<int8_t>(static_cast<unsigned>(ymd.month())),
		static_cast<int8_t>(static_cast<int>(ymd.year()) - 2000),
	};
}

TEST(CalendarWeekday, EveryDateOfTheCenturyMatchesChrono)
{
	for (chr::sys_days d = chr::year{2000} / 1 / 1; d <= chr::year{2099} / 12 / 31; d += chr::days{1}) {
		const chr::year_month_day ymd{d};
		// Passes the offset, not the full year. The weekday is the same either way: 400 Gregorian
		// years are 146097 days, exactly 20871 weeks, and 2000 is five such cycles.
		const int y = static_cast<int>(ymd.year()) - 2000;
		const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
		const int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
		ASSERT_EQ(rtc_days_of_week(y, m, dd), iso_weekday(d)) << y << "-" << m << "-" << dd;
	}
}

// Full year numbers, negative ones included, where the floor divisions matter.
TEST(CalendarWeekday, EveryDateOfFullYearsMatchesChrono)
{
	// The range covers nine 400-year cycles and one more year. The ASSERT below stops at the first
	// wrong date instead of reporting up to 1.3 million of them.
	for (chr::sys_days d = chr::year{-800} / 1 / 1; d <= chr::year{2800} / 12 / 31; d += chr::days{1}) {
		const chr::year_month_day ymd{d};
		const int y = static_cast<int>(ymd.year());
		const int m = static_cast<int>(static_cast<unsigned>(ymd.month()));
		const int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
		ASSERT_EQ(rtc_days_of_week(y, m, dd), iso_weekday(d)) << y << "-" << m << "-" << dd;
	}
}

TEST(CalendarCarryBin, MatchesChronoPlusOneSecond)
{
	// Years are offsets from 2000 here as well, so year_start(100) is the first second of 2100,
	// the open end of the sweeps through year 99.
	const auto year_start = [](int y) {
		return chr::sys_seconds{chr::sys_days{chr::year{2000 + y} / 1 / 1}};
	};
	const auto day_start = [](int y, unsigned m, unsigned d) {
		return chr::sys_seconds{chr::sys_days{chr::year{2000 + y} / m / d}};
	};
	const struct {
		const char *what;
		chr::sys_seconds from, to;
		// A step of 60s from a start at second 59 makes each carry cross a minute, and so reaches
		// all hour, day and month ends of a year without visiting each second.
		chr::seconds step;
	} kSweeps[] = {
		{"every second of 28 and 29 February, year 0", day_start(0, 2, 28), day_start(0, 3, 1), 1s},
		{"every second of 31 December, year 99", day_start(99, 12, 31), year_start(100), 1s},
		{"every minute's last second, year 0", year_start(0) + 59s, year_start(1), 60s},
		{"every minute's last second, year 1", year_start(1) + 59s, year_start(2), 60s},
		{"every minute's last second, year 24", year_start(24) + 59s, year_start(25), 60s},
		{"every minute's last second, year 98", year_start(98) + 59s, year_start(99), 60s},
		{"every minute's last second, year 99", year_start(99) + 59s, year_start(100), 60s},
	};
	for (const auto &s : kSweeps) {
		int ms = 0;
		// The hundredths run through 0 to 99 along with the time, so the carry is seen to clear
		// them from different values; the wanted record has 0.
		for (chr::sys_seconds t = s.from; t < s.to; t += s.step, ms = (ms + 1) % 100) {
			const rtc_time_info from = record_at(t, ms);
			const rtc_time_info want = record_at(t + 1s, 0);
			// Passing the end of year 99 leaves year 100 in place and fails.
			const int want_rc = want.year <= 99 ? 0 : -1;
			rtc_time_info got = from;
			const int rc = rtc_time_carry_by_second_bin(&got);
			// The record is compared before the return code, so the failing carry out of year 99
			// must also leave the right bytes: 1 January of year 100.
			ASSERT_EQ(bytes(got), bytes(want)) << s.what << ": from " << show(from) << " got "
							   << show(got) << " want " << show(want);
			ASSERT_EQ(rc, want_rc) << s.what << ": from " << show(from);
		}
	}
}

// The weekday is recomputed, and the day checked against its month, only
// when the hour changes; until then a record is carried as it stands.
TEST(CalendarCarryBin, WeekdayAndDayPutRightOnlyAtFullHour)
{
	// 1 March 2024 is a Friday, 5. The rows start with weekday 1 or 0, which survives a second or
	// minute carry and becomes 5 only at the full hour. 31 April becomes 1 May, a Wednesday, 3.
	const struct {
		const char *what;
		rtc_time_info from, want;
		int rc;
	} kCases[] = {
		{"hundredths cleared, wrong weekday kept",
		 {57, 0, 0, 12, 1, 1, 3, 24},
		 {0, 1, 0, 12, 1, 1, 3, 24},
		 0},
		{"minute turns, wrong weekday kept",
		 {0, 59, 58, 10, 1, 1, 3, 24},
		 {0, 0, 59, 10, 1, 1, 3, 24},
		 0},
		{"full hour recomputes weekday", {0, 59, 59, 10, 1, 1, 3, 24}, {0, 0, 0, 11, 5, 1, 3, 24}, 0},
		{"full hour replaces weekday 0", {0, 59, 59, 12, 0, 1, 3, 24}, {0, 0, 0, 13, 5, 1, 3, 24}, 0},
		{"full hour rolls 31 April to 1 May",
		 {0, 59, 59, 10, 2, 31, 4, 24},
		 {0, 0, 0, 11, 3, 1, 5, 24},
		 0},
		{"year 100 not validated within the minute",
		 {0, 30, 0, 12, 5, 1, 1, 100},
		 {0, 31, 0, 12, 5, 1, 1, 100},
		 0},
	};
	for (const auto &c : kCases) {
		rtc_time_info got = c.from;
		EXPECT_EQ(rtc_time_carry_by_second_bin(&got), c.rc) << c.what;
		EXPECT_EQ(bytes(got), bytes(c.want))
			<< c.what << ": got " << show(got) << " want " << show(c.want);
	}
}

TEST(CalendarCarryBin, NullIsNameTooLong)
{
	// This test has no fixture, so it clears the log itself; entries of earlier tests would spoil
	// the count.
	elog_host_clear();
	EXPECT_EQ(rtc_time_carry_by_second_bin(nullptr), -36);
	EXPECT_EQ(elog_host_count(), 0u);
}

// Clears the event log before each test, so that a count of 1 means one message from the call
// under test.
class CalendarCarryBcd : public ::testing::Test
{
      protected:
	void SetUp() override { elog_host_clear(); }

	// Exactly one failure message on the framework's channel, with this text.
	static void expect_one_message(const char *text, const std::string &context)
	{
		// These ASSERTs leave only this helper, not the calling test. They keep an entry from
		// being read when there is none.
		ASSERT_EQ(elog_host_count(), 1u) << context;
		elog_host_entry e{};
		ASSERT_EQ(elog_host_get(0, &e), 0) << context;
		EXPECT_EQ(e.channel, 17) << context;
		EXPECT_EQ(e.level, 1) << context;
		EXPECT_STREQ(e.text, text) << context;
	}
};

// The rows rtc_kcaller runs in the kernel, here against the host's event log.
struct CarryRow {
	// Names the row in failure messages and, through row_name, in the test's name.
	const char *name;
	Bytes from;
	int rc;
	Bytes want;	     // the record afterwards
	const char *message; // "": nothing logged
};

// The parentheses of RTC_BCD(...) keep the bytes together as one argument of RTC_CARRY_CASE;
// braces alone would not stop the preprocessor from splitting them at the commas.
#define RTC_BCD(...)                                                                                         \
	Bytes                                                                                                \
	{                                                                                                    \
		__VA_ARGS__                                                                                  \
	}
// Ends in a comma, so that rows written one after another form an initialiser list.
#define RTC_CARRY_CASE(name, from, rc, to, message) CarryRow{name, from, rc, to, message},
constexpr CarryRow kCarryRows[] = {
#include "conformance/carry.def"
};
#undef RTC_CARRY_CASE
#undef RTC_BCD

// GoogleTest calls this to print a parameter, so that a failure shows the row's name.
void PrintTo(const CarryRow &r, std::ostream *os)
{
	*os << r.name;
}

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the fixture's own.
class CalendarCarryRow : public CalendarCarryBcd, public ::testing::WithParamInterface<CarryRow>
{
};

TEST_P(CalendarCarryRow, CarriesOrFailsWithOneMessage)
{
	const CarryRow &c = GetParam();
	rtc_time_info t = std::bit_cast<rtc_time_info>(c.from);
	EXPECT_EQ(rtc_time_carry_by_second_bcd(&t), c.rc) << c.name;
	// Checked for failing rows as well: the carry works on local copies and writes the caller's
	// record only after its last step succeeded. Hex makes the BCD digits readable in a mismatch.
	EXPECT_EQ(hex(bytes(t)), hex(c.want)) << c.name;
	if (c.message[0] != '\0')
		expect_one_message(c.message, c.name);
	else
		EXPECT_EQ(elog_host_count(), 0u) << c.name;
}

// A row's name as a test name: letters and digits, the rest as '_'.
std::string row_name(const ::testing::TestParamInfo<CarryRow> &info)
{
	std::string s = info.param.name;
	// isalnum is undefined for negative values, hence the cast. Names that differ only in
	// punctuation end up equal here, and GoogleTest rejects duplicate names.
	for (char &ch : s)
		if (!std::isalnum(static_cast<unsigned char>(ch)))
			ch = '_';
	return s;
}

INSTANTIATE_TEST_SUITE_P(Conformance, CalendarCarryRow, ::testing::ValuesIn(kCarryRows), row_name);

// A row holds its record by value and cannot express NULL, so this case stands apart. The decoding
// step refuses the pointer, so the result is -1 with a message, not the binary carry's silent -36.
TEST_F(CalendarCarryBcd, NullLogsTheDecodeMessage)
{
	EXPECT_EQ(rtc_time_carry_by_second_bcd(nullptr), -1);
	expect_one_message(RTC_CARRY_DECODE_FAIL, "NULL record");
}

} // namespace
