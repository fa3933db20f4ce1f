// Time record: BCD conversion of bytes and records, validation, leap years
// and month lengths, swept against slow references and std::chrono.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include <rtc/rtc_time.h>

namespace
{

namespace chr = std::chrono;

using Bytes = std::array<uint8_t, 8>;
using Field = int8_t rtc_time_info::*;

Bytes bytes(const rtc_time_info &t)
{
	// Compiles only while the record is exactly eight trivially copyable bytes, so a padded or
	// larger struct stops the build here.
	return std::bit_cast<Bytes>(t);
}

rtc_time_info record(const Bytes &b)
{
	return std::bit_cast<rtc_time_info>(b);
}

std::string hex(const rtc_time_info &t)
{
	std::string s;
	// Two hex digits, the space and the terminator. Comparing these strings checks all eight bytes
	// at once and prints both records on failure.
	char buf[4];
	for (uint8_t b : bytes(t)) {
		std::snprintf(buf, sizeof(buf), "%02x ", b);
		s += buf;
	}
	return s;
}

// The chip register map as the data sheets draw it: which bits are flags,
// whether there is a tens digit, which digits must be decimal.
struct RefField {
	const char *name;
	Field field;
	uint8_t flag_bits;
	bool has_tens;
	// False where the bits left after the flags cannot reach a tens digit of 10: seconds keep
	// three bits, so at most 7.
	bool tens_decimal;
	bool units_decimal;
	int lo, hi; // binary range
};

constexpr RefField kRefFields[] = {
	{"ms", &rtc_time_info::ms, 0x00, true, true, true, 0, 99},
	{"second", &rtc_time_info::second, 0x80, true, false, true, 0, 59},
	{"min", &rtc_time_info::min, 0x80, true, false, true, 0, 59},
	{"hour", &rtc_time_info::hour, 0xC0, true, false, true, 0, 23},
	{"day_of_week", &rtc_time_info::day_of_week, 0xF8, false, false, false, 1, 7},
	{"day_of_month", &rtc_time_info::day_of_month, 0xC0, true, false, true, 1, 31},
	{"month", &rtc_time_info::month, 0xE0, true, false, true, 1, 12},
	{"year", &rtc_time_info::year, 0x00, true, true, true, 0, 99},
};

// Slow decoder: strip the flags, then split the rest by division.
int ref_decode(const RefField &f, uint8_t byte)
{
	const int kept = byte & ~f.flag_bits & 0xFF;
	// The weekday is a plain number of three bits: 0xF9 keeps 1, and 0xF8 keeps 0, which then
	// fails the range.
	if (!f.has_tens)
		return kept;
	const int tens = kept / 16;
	const int units = kept % 16;
	// A decimal but too large value is returned as it is, for the caller to range-check: second
	// 0x65 gives 65, while 0x5A has units 10 and gives -1.
	if ((f.tens_decimal && tens > 9) || (f.units_decimal && units > 9))
		return -1;
	return tens * 10 + units;
}

// Decimal digits read back as hexadecimal are the BCD byte.
uint8_t ref_encode(int value)
{
	// 42 becomes the text "42", read as 0x42. Holds for 0..99 only; 100 would be cut from 0x100 to
	// 0.
	return static_cast<uint8_t>(std::stoi(std::to_string(value), nullptr, 16));
}

// Every field away from its limits, and a day that every month has while
// December lets the day of the month run to 31.
constexpr rtc_time_info kBin = {42, 17, 38, 9, 3, 15, 12, 24};
// The same moment as kBin, field for field, so changing one field in both still leaves the other
// seven a matching pair.
const rtc_time_info kBcd = record({0x42, 0x17, 0x38, 0x09, 0x03, 0x15, 0x12, 0x24});

rtc_time_info with(rtc_time_info t, Field f, int value)
{
	// The cast keeps the low eight bits, so a raw register byte such as 0xF9 survives in the
	// signed field, and -1 is stored as 0xFF.
	t.*f = static_cast<int8_t>(value);
	return t;
}

// 0xA5 can come from neither conversion: it is not a BCD byte, and as a signed value it is -91,
// outside 0..99 and not -1. A byte still holding it was not written.
const rtc_time_info kUntouched = record({0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5});

TEST(TimeBcdByte, BcdToBinEveryByte)
{
	// The counter is an int because a uint8_t would wrap at 0xFF and never end the loop.
	for (int b = 0; b <= 0xFF; ++b) {
		char text[3];
		std::snprintf(text, sizeof(text), "%02x", b);
		// The letters a to f sort after '9', so this holds just when both digits are decimal; the
		// text is then read as a decimal number, "59" giving 59.
		const bool decimal = text[0] <= '9' && text[1] <= '9';
		const int want = decimal ? std::stoi(text) : -1;
		EXPECT_EQ(rtc_bcd_to_bin(static_cast<uint8_t>(b)), want) << "byte 0x" << text;
	}
}

TEST(TimeBcdByte, BinToBcdEveryByte)
{
	for (int v = 0; v <= 0xFF; ++v) {
		const int want = v < 100 ? ref_encode(v) : 0xFF;
		EXPECT_EQ(rtc_bin_to_bcd(static_cast<uint8_t>(v)), want) << "value " << v;
	}
}

TEST(TimeBcdDecode, EveryByteOfEveryFieldMatchesReference)
{
	for (const RefField &f : kRefFields) {
		for (int b = 0; b <= 0xFF; ++b) {
			const rtc_time_info in = with(kBcd, f.field, b);
			rtc_time_info out = kUntouched;
			const int rc = rtc_time_bcd_to_bin(&in, &out);

			const int value = ref_decode(f, static_cast<uint8_t>(b));
			const int want_rc = value >= f.lo && value <= f.hi ? 0 : -1;
			// The decoded digits are expected even when the call fails; a value of -1 stands here
			// as the byte 0xFF.
			const rtc_time_info want = with(kBin, f.field, value);
			ASSERT_EQ(hex(out), hex(want)) << f.name << " byte " << b;
			ASSERT_EQ(rc, want_rc) << f.name << " byte " << b;
		}
	}
}

TEST(TimeBcdDecode, DocumentedBytes)
{
	// Flag bits are dropped before the digits are read: 0xD9 without bit 7 is 0x59, 0x63 without
	// bits 7 and 6 is 0x23, and 0x92 without bits 7 to 5 is 0x12.
	const struct {
		const char *what;
		Field field;
		uint8_t byte;
		int value;
		int rc;
	} kCases[] = {
		{"second flag bit", &rtc_time_info::second, 0xD9, 59, 0},
		{"hour flag bits", &rtc_time_info::hour, 0x63, 23, 0},
		{"month flag bits", &rtc_time_info::month, 0x92, 12, 0},
		{"weekday keeps bits 2..0", &rtc_time_info::day_of_week, 0xF9, 1, 0},
		{"second tens 6", &rtc_time_info::second, 0x65, 65, -1},
		{"minute units 10", &rtc_time_info::min, 0x5A, -1, -1},
		{"ms tens 10", &rtc_time_info::ms, 0xA0, -1, -1},
		{"year units 10", &rtc_time_info::year, 0x9A, -1, -1},
	};
	for (const auto &c : kCases) {
		const rtc_time_info in = with(kBcd, c.field, c.byte);
		rtc_time_info out = kUntouched;
		EXPECT_EQ(rtc_time_bcd_to_bin(&in, &out), c.rc) << c.what;
		EXPECT_EQ(out.*c.field, c.value) << c.what;
	}
}

TEST(TimeBcdDecode, DigitsOfAnImpossibleDateAreWrittenAndFail)
{
	rtc_time_info in = kBcd;
	// 30 February: each field is within its own range, so only the month's length can reject it.
	in.day_of_month = 0x30;
	in.month = 0x02;
	rtc_time_info out = kUntouched;
	EXPECT_EQ(rtc_time_bcd_to_bin(&in, &out), -1);
	EXPECT_EQ(hex(out),
		  hex(with(with(kBin, &rtc_time_info::day_of_month, 30), &rtc_time_info::month, 2)));
}

TEST(TimeBcdDecode, NullPointers)
{
	rtc_time_info out = kUntouched;
	EXPECT_EQ(rtc_time_bcd_to_bin(nullptr, &out), -1);
	EXPECT_EQ(hex(out), hex(kUntouched));
	EXPECT_EQ(rtc_time_bcd_to_bin(&kBcd, nullptr), -1);
}

TEST(TimeBcdEncode, EveryValidValueOfEveryField)
{
	for (const RefField &f : kRefFields) {
		for (int v = f.lo; v <= f.hi; ++v) {
			// The rest of kBin stays valid for every v: day 31 falls in December, and day 15
			// exists in each month.
			const rtc_time_info in = with(kBin, f.field, v);
			rtc_time_info out = kUntouched;
			ASSERT_EQ(rtc_time_bin_to_bcd(&in, &out), 0) << f.name << " " << v;
			ASSERT_EQ(hex(out), hex(with(kBcd, f.field, ref_encode(v)))) << f.name << " " << v;
		}
	}
}

TEST(TimeBcdEncode, InvalidRecordLeavesOutputUntouched)
{
	// One case for each way to fail: above a field's range, a day beyond its month, and the 0xFF
	// that decoding leaves for non-decimal digits.
	const struct {
		const char *what;
		rtc_time_info in;
	} kCases[] = {
		{"year 100", with(kBin, &rtc_time_info::year, 100)},
		{"31 April", with(with(kBin, &rtc_time_info::month, 4), &rtc_time_info::day_of_month, 31)},
		{"ms 0xFF", with(kBin, &rtc_time_info::ms, -1)},
	};
	for (const auto &c : kCases) {
		rtc_time_info out = kUntouched;
		EXPECT_EQ(rtc_time_bin_to_bcd(&c.in, &out), -1) << c.what;
		// Validation comes before the first write, so a rejected record leaves no half-converted
		// output.
		EXPECT_EQ(hex(out), hex(kUntouched)) << c.what;
	}

	rtc_time_info out = kUntouched;
	EXPECT_EQ(rtc_time_bin_to_bcd(nullptr, &out), -1);
	EXPECT_EQ(hex(out), hex(kUntouched));
	EXPECT_EQ(rtc_time_bin_to_bcd(&kBin, nullptr), -1);
}

TEST(TimeCheck, Null)
{
	EXPECT_EQ(rtc_check_time(nullptr), -1);
}

// Every signed value of each field in turn, 0xFF included.
TEST(TimeCheck, EveryValueOfEveryField)
{
	for (const RefField &f : kRefFields) {
		for (int v = INT8_MIN; v <= INT8_MAX; ++v) {
			const rtc_time_info t = with(kBin, f.field, v);
			// With the other seven fields valid, the result depends on this field's range alone.
			EXPECT_EQ(rtc_check_time(&t), v >= f.lo && v <= f.hi ? 0 : -1) << f.name << " " << v;
		}
	}
}

// Months 0 and 13 and days 0 and 32 included; chrono rejects them too.
TEST(TimeCheck, EveryDateOfTheCenturyMatchesChrono)
{
	for (int y = 0; y <= 99; ++y) {
		for (unsigned m = 0; m <= 13; ++m) {
			for (unsigned d = 0; d <= 32; ++d) {
				const bool ok = chr::year_month_day{
					chr::year{2000 + y}, chr::month{m},
					chr::day{d}}.ok();
				// The weekday stays 3 for every date, since the check tests only its range 1..7
				// and not whether it agrees with the date.
				rtc_time_info t = kBin;
				t.year = static_cast<int8_t>(y);
				t.month = static_cast<int8_t>(m);
				t.day_of_month = static_cast<int8_t>(d);
				ASSERT_EQ(rtc_check_time(&t), ok ? 0 : -1) << y << "-" << m << "-" << d;
			}
		}
	}
}

// A year number and 2000 + it share a calendar, so chrono's own years
// stand for the record's years 0..99 as well as for full years.
TEST(TimeCalendarRules, MonthLengthMatchesChronoForEveryYear)
{
	for (int y = static_cast<int>(chr::year::min()); y <= static_cast<int>(chr::year::max()); ++y) {
		for (unsigned m = 1; m <= 12; ++m) {
			const chr::year_month_day_last last{chr::year{y}, chr::month_day_last{chr::month{m}}};
			// A chrono day converts explicitly to unsigned only, hence the two casts.
			ASSERT_EQ(rtc_days_one_month(static_cast<int32_t>(m), y),
				  static_cast<int>(static_cast<unsigned>(last.day())))
				<< y << "-" << m;
		}
	}
}

TEST(TimeCalendarRules, MonthLengthOutsideTheYear)
{
	// Below 8 the odd months get 31 days, from 8 up the even ones: 13 gives 30, 14 gives 31. The
	// remainder of -1 by 2 is -1, still nonzero, so -1 counts as odd.
	const struct {
		int32_t month;
		int days;
	} kCases[] = {
		{0, 30},  {13, 30}, {14, 31},	     {15, 30},	      {100, 31},
		{-1, 31}, {-2, 30}, {INT32_MIN, 30}, {INT32_MAX, 30},
	};
	for (const auto &c : kCases) {
		// Leap years 0 and 400 and common years 1 and 100: the year must matter to February alone.
		for (int32_t year : {0, 1, 100, 400}) {
			EXPECT_EQ(rtc_days_one_month(c.month, year), c.days)
				<< "month " << c.month << " year " << year;
		}
	}
}

TEST(TimeCalendarRules, LeapYearMatchesChrono)
{
	for (int y = static_cast<int>(chr::year::min()); y <= static_cast<int>(chr::year::max()); ++y) {
		ASSERT_EQ(rtc_is_leapyear(y), chr::year{y}.is_leap() ? 1 : 0) << y;
	}
	EXPECT_EQ(rtc_is_leapyear(INT32_MIN), 1); // a multiple of 4 but not of 100
	// Both ends lie outside chrono's year range, so the expected values are written out; INT32_MAX
	// is odd and so no leap year.
	EXPECT_EQ(rtc_is_leapyear(INT32_MAX), 0);
}

} // namespace
