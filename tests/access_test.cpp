// The clock access calls by chip name, the shared three-attempt time read
// and the two register stubs.
#include <optional>

#include "rtc_fixture.h"

namespace rtc_test
{
namespace
{

constexpr int kCh = 17;

/* pattern with its one "%s" replaced by name. */
std::string Subst(const char *pattern, const std::string &name)
{
	// A pattern without "%s" comes back unchanged, as the "para invalid" texts do, so a caller can
	// pass a name whatever the step. "rtc %s set time find drv fail" with "lonely" becomes "rtc
	// lonely set time find drv fail"; an empty name leaves two spaces there.
	std::string s = pattern;
	const size_t at = s.find("%s");
	if (at != std::string::npos)
		s.replace(at, 2, name);
	return s;
}

// 12:34:56.78, Friday 1 March of year 24, in both forms.
const rtc_time_info kBin = Rec(78, 56, 34, 12, 5, 1, 3, 24);
// The same decimal digits packed one per nibble: 56 seconds is 0x38 in kBin and 0x56 here. Rec
// takes its arguments from the smallest unit up: hundredths, second, minute, hour, day of week,
// day of month, month, year.
const rtc_time_info kBcd = Rec(0x78, 0x56, 0x34, 0x12, 0x05, 0x01, 0x03, 0x24);

// These wrappers give entry points with different data types one signature, so that kCalls can
// hold them all. with_data false passes NULL for the data pointer, which is how step 0 is provoked
// with a good chip name.
int CallSetTime(const char *chip, bool with_data)
{
	return drv_rtc_set_time(chip, with_data ? &kBin : nullptr);
}
int CallGetTime(const char *chip, bool with_data)
{
	// The record is thrown away: callers of this wrapper look at the result alone, and
	// AccessGetTime checks the contents.
	rtc_time_info t{};
	return drv_rtc_get_time(chip, with_data ? &t : nullptr);
}
int CallGetAlarm(const char *chip, bool with_data)
{
	uint32_t w = 0;
	return drv_rtc_get_batteryalarm(chip, with_data ? &w : nullptr);
}
int CallGetTemperature(const char *chip, bool with_data)
{
	uint32_t w = 0;
	return drv_rtc_get_temperature(chip, with_data ? &w : nullptr);
}
// This call has no data pointer, so the flag is ignored; has_data is false in its table row to
// keep the NULL-data fault from being tried on it.
int CallClearHalt(const char *chip, bool)
{
	return drv_rtc_clear_halt(chip);
}
int CallGetCapability(const char *chip, bool with_data)
{
	uint32_t w = 0;
	return drv_rtc_get_capability(chip, with_data ? &w : nullptr);
}

/* One access call: its entry point, codes of steps 0..2 and of the missing entry point, and messages. */
struct AccessCall {
	const char *what;
	// The driver entry point's name as the fake driver knows it: it selects what Drop and Default
	// act on, and it starts each recorded call, as in "get_time:lonely".
	const char *slot;
	bool has_data;
	int (*call)(const char *chip, bool with_data);
	// Indexed by the step that fails: 0 bad parameter, 1 no such chip, 2 chip without a driver.
	int codes[3];
	// Kept apart from codes because its step number differs: set_time uses 4, its step 3 being an
	// invalid time, while the other calls use 3.
	int drv_null_code;
	const char *para, *no_chip, *no_drv, *drv_null; // "%s": the name as passed
};

// The wording is not uniform, so each row spells out its texts: clear_halt names the chip after
// "find chip", where the others put it right after "rtc".
const AccessCall kCalls[] = {
	{"set_time",
	 "set_time",
	 true,
	 CallSetTime,
	 {rtc_code(RTC_OP_SET_TIME, 0), rtc_code(RTC_OP_SET_TIME, 1), rtc_code(RTC_OP_SET_TIME, 2)},
	 rtc_code(RTC_OP_SET_TIME, 4),
	 "rtc set time para invalid",
	 "rtc %s set time find chip fail",
	 "rtc %s set time find drv fail",
	 "rtc %s set time drv null"},
	{"get_time",
	 "get_time",
	 true,
	 CallGetTime,
	 {rtc_code(RTC_OP_GET_TIME, 0), rtc_code(RTC_OP_GET_TIME, 1), rtc_code(RTC_OP_GET_TIME, 2)},
	 rtc_code(RTC_OP_GET_TIME, 3),
	 "rtc get time para invalid",
	 "rtc %s get time find chip fail",
	 "rtc %s get time find drv fail",
	 "rtc %s get time drv null"},
	{"get_batteryalarm",
	 "get_batteryalarm",
	 true,
	 CallGetAlarm,
	 {rtc_code(RTC_OP_GET_BATTERYALARM, 0), rtc_code(RTC_OP_GET_BATTERYALARM, 1),
	  rtc_code(RTC_OP_GET_BATTERYALARM, 2)},
	 rtc_code(RTC_OP_GET_BATTERYALARM, 3),
	 "rtc get alarm para invalid",
	 "rtc %s get alarm find chip fail",
	 "rtc %s get alarm find drv fail",
	 "rtc %s get alarm drv null"},
	{"get_temperature",
	 "get_temperature",
	 true,
	 CallGetTemperature,
	 {rtc_code(RTC_OP_GET_TEMPERATURE, 0), rtc_code(RTC_OP_GET_TEMPERATURE, 1),
	  rtc_code(RTC_OP_GET_TEMPERATURE, 2)},
	 rtc_code(RTC_OP_GET_TEMPERATURE, 3),
	 "rtc get temperature para invalid",
	 "rtc %s get temperature find chip fail",
	 "rtc %s get temperature find drv fail",
	 "rtc %s get temperature drv null"},
	{"clear_halt",
	 "clear_halt",
	 false,
	 CallClearHalt,
	 {rtc_code(RTC_OP_CLEAR_HALT, 0), rtc_code(RTC_OP_CLEAR_HALT, 1), rtc_code(RTC_OP_CLEAR_HALT, 2)},
	 rtc_code(RTC_OP_CLEAR_HALT, 3),
	 "rtc clear halt para invalid",
	 "rtc clear halt find chip %s fail",
	 "rtc %s clear halt find drv fail",
	 "rtc %s clear halt drv null"},
	{"get_capability",
	 "get_capability",
	 true,
	 CallGetCapability,
	 {rtc_code(RTC_OP_GET_CAPABILITY, 0), rtc_code(RTC_OP_GET_CAPABILITY, 1),
	  rtc_code(RTC_OP_GET_CAPABILITY, 2)},
	 rtc_code(RTC_OP_GET_CAPABILITY, 3),
	 "rtc get capability para invalid",
	 "rtc %s get capability find chip fail",
	 "rtc %s get capability find drv fail",
	 "rtc %s get capability drv null"},
};

// A 32-byte chip name exists, so a 33-byte name must not reach it by its prefix.
const std::string kLongChip = Name(32, 'k');

/*
 * c0 and the 32-byte chip are bound to drv0, whose get_time hands out
 * kBcd; "lonely" names a driver that never registers.
 */
class AccessTest : public BoundChipTest
{
      protected:
	AccessTest()
	    : BoundChipTest({{"c0", "drv0", "i2c-0", 0},
			     {kLongChip, "drv0", "i2c-0", 0},
			     {"lonely", "nodrv", "i2c-1", 0}},
			    "drv0")
	{
	}

	void SetUp() override
	{
		BoundChipTest::SetUp();
		// A fatal assertion in the base SetUp returns from that function only, so without this
		// test the code below would run on a half-built fixture.
		if (HasFatalFailure())
			return;
		drv_.TimeRecords({kBcd});
		// What the start and the registration logged or called is dropped, so each test sees the
		// effects of its own calls alone.
		ClearObservations();
		drv_.ClearCalls();
		// These lookups take no reference. The pointers stay good because the chip list's
		// reference stands for as long as the chips are listed, so a test that removes a chip must
		// create its own, as AccessRemoval does.
		c0_ = rtc_chip_find_by_name("c0");
		lonely_ = rtc_chip_find_by_name("lonely");
		ASSERT_NE(c0_, nullptr);
		ASSERT_NE(lonely_, nullptr);
	}

	/* Every recorded call ran with the chip's mutex and without a spinlock. */
	void ExpectCallsUnderMutex(const std::string &context) const
	{
		// An empty list passes, so callers also check the number or names of the calls. It does
		// not suit exit, which removal and unregistration run after letting go of the chip's
		// mutex.
		for (const Call &c : drv_.Calls()) {
			EXPECT_TRUE(c.chip_mutex_held) << context << ": " << c.slot;
			EXPECT_FALSE(c.spin_held) << context << ": " << c.slot;
		}
	}

	rtc_desc *c0_ = nullptr;
	rtc_desc *lonely_ = nullptr;
};

class AccessSteps : public AccessTest
{
};

// Crosses every access call with every fault and checks the code, the single message, and how far
// the call got, judged by the locks, sleeps and driver calls it made.
TEST_F(AccessSteps, EachFailingStepWritesOneMessageAndNeverEntersTheDriver)
{
	// The loop treats just kNullData and kNoEntry specially; the other faults are produced
	// entirely by the chip name in their row.
	enum Fault { kNullName, kNullData, kUnknown, kTooLong, kEmpty, kUnbound, kNoEntry };
	// One byte past the limit, with the existing 32-byte name as its prefix: a lookup that cut the
	// name at 32 would find that chip and succeed. It must outlive kFaults, which keeps its
	// c_str().
	const std::string too_long = kLongChip + "k";
	const struct {
		const char *what;
		Fault fault;
		const char *chip;
		// Indexes the message patterns and, below 3, codes. An empty or overlong name counts as an
		// unknown chip, step 1; a NULL name is a bad parameter, step 0.
		int step; // 3: the missing entry point
	} kFaults[] = {
		{"NULL name", kNullName, nullptr, 0},
		{"NULL data pointer", kNullData, "c0", 0},
		{"unknown name", kUnknown, "nosuch", 1},
		{"33-byte name", kTooLong, too_long.c_str(), 1},
		{"empty name", kEmpty, "", 1},
		{"unbound chip", kUnbound, "lonely", 2},
		{"missing entry point", kNoEntry, "c0", 3},
	};
	for (const AccessCall &c : kCalls) {
		for (const auto &f : kFaults) {
			if (f.fault == kNullData && !c.has_data)
				continue;
			const std::string context = std::string(c.what) + ", " + f.what;
			ClearObservations();
			drv_.ClearCalls();
			// Registration stores the table's address in the chip, not a copy, so an entry dropped
			// here is missing for c0 at once. The saved copy is put back right after the call,
			// before any check.
			const rtc_drv_ops saved = drv_.ops();
			if (f.fault == kNoEntry)
				drv_.Drop(c.slot);
			// The host counters only accumulate, so each check compares against a value taken just
			// before the call.
			const unsigned long spins = rtc_host_spin_lock_count();
			const unsigned long sleeps = rtc_host_msleep_calls();
			const unsigned long locks_c0 = Locks(c0_), locks_lonely = Locks(lonely_);

			const int r = c.call(f.chip, f.fault != kNullData);
			drv_.ops() = saved;

			// In step order, so that f.step picks the text; the code needs the extra choice below
			// because the missing entry point has its own field.
			const char *patterns[] = {c.para, c.no_chip, c.no_drv, c.drv_null};
			const int code = f.step < 3 ? c.codes[f.step] : c.drv_null_code;
			EXPECT_EQ(r, code) << context;
			// Comparing the whole log also proves that no second line was written. A NULL name is
			// replaced by "" because a std::string cannot be built from NULL.
			EXPECT_EQ(Log(),
				  std::vector<LogLine>{Fail(Subst(patterns[f.step], f.chip ? f.chip : ""))})
				<< context;
			EXPECT_TRUE(drv_.Calls().empty()) << context;
			// get_time sleeps before each attempt, so an unchanged count shows that it gave up
			// before the first one.
			EXPECT_EQ(rtc_host_msleep_calls(), sleeps) << context;
			EXPECT_FALSE(rtc_host_mutex_is_held(&c0_->rtc_mutex)) << context;
			EXPECT_FALSE(rtc_host_mutex_is_held(&lonely_->rtc_mutex)) << context;
			// Only set_time tests its entry point with the mutex held.
			const bool takes_mutex = f.fault == kNoEntry && c.call == CallSetTime;
			EXPECT_EQ(Locks(c0_) - locks_c0, takes_mutex ? 1u : 0u) << context;
			// Even the unbound fault leaves this count alone: a chip with no driver is recognised
			// before its mutex is taken.
			EXPECT_EQ(Locks(lonely_), locks_lonely) << context;
			// Chip lookups take g_rtc_lock, so an unchanged count shows that parameters are
			// checked first. The later steps may look the chip up and are not held to this.
			if (f.step == 0) {
				EXPECT_EQ(rtc_host_spin_lock_count(), spins) << context << ": no lookup";
			}
		}
	}
}

// Takes one chip from unbound to bound and back, to show that an access call goes by the chip's
// current binding and keeps nothing from an earlier call.
TEST_F(AccessSteps, BindingIsReadAtEveryCall)
{
	FakeDriver late("nodrv");
	// get_time needs a record that decodes, or it would retry and fail instead of returning 0
	// after one driver call.
	late.TimeRecords({kBcd});
	for (const AccessCall &c : kCalls)
		EXPECT_EQ(c.call("lonely", true), c.codes[2]) << c.what << " before the driver registers";
	ASSERT_EQ(Register(late), 0);
	for (const AccessCall &c : kCalls) {
		late.ClearCalls();
		EXPECT_EQ(c.call("lonely", true), 0) << c.what << " once the driver is registered";
		EXPECT_EQ(late.CallNames(), std::vector<std::string>{std::string(c.slot) + ":lonely"})
			<< c.what;
	}
	// Cleared before unregistering, so the final list covers both the exit and the six refused
	// calls that follow it.
	late.ClearCalls();
	EXPECT_EQ(late.Unregister(), 0);
	for (const AccessCall &c : kCalls)
		EXPECT_EQ(c.call("lonely", true), c.codes[2]) << c.what << " after the driver unregistered";
	EXPECT_EQ(late.CallNames(), std::vector<std::string>{"exit:lonely"}) << "nothing but exit after it";
}

class AccessCalls : public AccessTest
{
};

TEST_F(AccessCalls, DriverResultComesBackUnchangedWithoutAMessage)
{
	for (const AccessCall &c : kCalls) {
		// Success, a negative error and a positive value: 3 must come back as 3, neither taken for
		// success by get_time's retry nor turned into an error code.
		for (const int result : {0, -5, 3}) {
			const std::string context = std::string(c.what) + " -> " + std::to_string(result);
			ClearObservations();
			drv_.ClearCalls();
			drv_.Default(c.slot, result);
			const unsigned long locks = Locks(c0_);

			EXPECT_EQ(c.call("c0", true), result) << context;
			drv_.Default(c.slot, 0);

			EXPECT_EQ(Log(), std::vector<LogLine>{}) << context;
			// A failing read is retried; everything else is one call.
			const size_t calls = c.call == CallGetTime && result != 0 ? 3 : 1;
			EXPECT_EQ(drv_.CallCount(c.slot), calls) << context;
			// The total equals the count for this entry point, so no other driver function was
			// entered on the way.
			EXPECT_EQ(drv_.Calls().size(), calls) << context;
			ExpectCallsUnderMutex(context);
			EXPECT_EQ(Locks(c0_) - locks, 1u) << context << ": one hold for the whole call";
			EXPECT_FALSE(rtc_host_mutex_is_held(&c0_->rtc_mutex)) << context;
		}
	}
	// The longest valid name reaches its chip.
	drv_.ClearCalls();
	EXPECT_EQ(drv_rtc_clear_halt(kLongChip.c_str()), 0);
	EXPECT_EQ(drv_.CallNames(), std::vector<std::string>{"clear_halt:" + kLongChip});
}

TEST_F(AccessCalls, StatusWordIsTheDriversBusinessOnly)
{
	const struct {
		const char *slot;
		// Called directly and not through the wrappers, because this test needs the address and
		// the final value of the word.
		int (*call)(const char *, uint32_t *);
	} kWordCalls[] = {
		{"get_batteryalarm", drv_rtc_get_batteryalarm},
		{"get_temperature", drv_rtc_get_temperature},
		{"get_capability", drv_rtc_get_capability},
	};
	const struct {
		const char *what;
		// False leaves the fake driver without a word to store, so whatever the caller finds
		// afterwards came from the access call or from its own preset.
		bool writes;
		uint32_t value;
		int result;
		uint32_t expected;
	} kCases[] = {
		{"written, success", true, 0xA5A5F00Du, 0, 0xA5A5F00Du},
		{"not written, failure", false, 0, -5, 0x12345678u},
		{"not written, success", false, 0, 0, 0x12345678u},
		{"written, positive result", true, 0xFEEDu, 3, 0xFEEDu},
	};
	for (const auto &w : kWordCalls) {
		for (const auto &c : kCases) {
			const std::string context = std::string(w.slot) + ", " + c.what;
			drv_.ClearCalls();
			ClearObservations();
			drv_.ClearWord(w.slot);
			if (c.writes)
				drv_.Word(w.slot, c.value);
			drv_.Default(w.slot, c.result);
			// A preset that no case writes: it turns 0 if the access call clears the word first,
			// and it survives when the driver stores nothing, even on success.
			uint32_t word = 0x12345678u;

			EXPECT_EQ(w.call("c0", &word), c.result) << context;
			drv_.Default(w.slot, 0);

			EXPECT_EQ(word, c.expected) << context << ": neither preset nor copied";
			// The driver received the caller's own pointer, so there is no intermediate word that
			// would have to be copied back on some results and not on others.
			EXPECT_EQ(drv_.WordPointers(), std::vector<const void *>{&word}) << context;
			EXPECT_EQ(Log(), std::vector<LogLine>{}) << context;
		}
	}
}

class AccessSetTime : public AccessTest
{
};

TEST_F(AccessSetTime, InvalidTimeIsRefusedBeforeTheEntryPointAndTheMutex)
{
	const struct {
		const char *what;
		rtc_time_info time;
		// Expected second message, dates as year-month-day and times as
		// hour:minute:second:hundredths. Bytes print as signed: 0xC8 is 200 - 256 = -56, and 0xFF
		// is -1.
		const char *date_line;
	} kCases[] = {
		{"month 13", Rec(78, 56, 34, 12, 5, 1, 13, 24),
		 "rtc set date [24-13-01], time [12:34:56:78], day_of_week 5"},
		{"30 February", Rec(0, 0, 0, 0, 1, 30, 2, 24),
		 "rtc set date [24-02-30], time [00:00:00:00], day_of_week 1"},
		{"year byte 0xC8", Rec(0, 0, 0, 0, 1, 1, 1, 0xC8),
		 "rtc set date [-56-01-01], time [00:00:00:00], day_of_week 1"},
		{"every field its own, hour 24", Rec(1, 2, 3, 24, 5, 6, 7, 8),
		 "rtc set date [08-07-06], time [24:03:02:01], day_of_week 5"},
		{"ms 0xFF, weekday 0", Rec(0xFF, 0, 0, 0, 0, 1, 1, 0),
		 "rtc set date [00-01-01], time [00:00:00:-1], day_of_week 0"},
	};
	for (const auto &c : kCases) {
		// Without the entry point the result must still be step 3, not 4, which fixes the order:
		// the time is validated before the driver's table is consulted.
		for (const bool has_set_time : {true, false}) {
			const std::string context =
				std::string(c.what) + (has_set_time ? "" : ", no set_time");
			ClearObservations();
			drv_.ClearCalls();
			const rtc_drv_ops saved = drv_.ops();
			if (!has_set_time)
				drv_.ops().set_time = nullptr;
			const unsigned long locks = Locks(c0_);
			// The call gets a copy, so that the byte comparison with c.time below can reveal a
			// write to the caller's record.
			const rtc_time_info time = c.time;

			EXPECT_EQ(drv_rtc_set_time("c0", &time), rtc_code(RTC_OP_SET_TIME, 3)) << context;
			drv_.ops() = saved;

			EXPECT_EQ(Log(),
				  (std::vector<LogLine>{Fail("rtc c0 set time bin to bcd check time fail"),
							Fail(c.date_line)}))
				<< context;
			EXPECT_TRUE(drv_.Calls().empty()) << context;
			EXPECT_EQ(Locks(c0_), locks) << context << ": the mutex is not taken";
			EXPECT_EQ(Bytes(time), Bytes(c.time)) << context;
		}
	}
}

TEST_F(AccessSetTime, DriverGetsTheBcdRecordAndItsResultComesBack)
{
	// A nonzero, positive result, so that a call which replaced the driver's value by 0 or by a
	// code of its own would be noticed.
	drv_.Default("set_time", 5);
	const rtc_time_info time = kBin;
	EXPECT_EQ(drv_rtc_set_time("c0", &time), 5);
	// Bytes in record order, from hundredths to year. 56 seconds arrives as 0x56; an unconverted
	// record would show 0x38.
	EXPECT_EQ(drv_.LastSetBytes(),
		  (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0x05, 0x01, 0x03, 0x24}));
	EXPECT_EQ(Bytes(time), Bytes(kBin)) << "the caller's record is never modified";
	EXPECT_EQ(drv_.CallNames(), std::vector<std::string>{"set_time:c0"});
	ExpectCallsUnderMutex("set_time");
	EXPECT_EQ(Log(), std::vector<LogLine>{});
	EXPECT_FALSE(rtc_host_mutex_is_held(&c0_->rtc_mutex));
}

class AccessGetTime : public AccessTest
{
};

/* A BCD record that does not decode, with the two dumps a failed decoding writes. */
struct BadRecord {
	rtc_time_info bcd;
	// The date line comes first in the log. Both show the raw bytes in hexadecimal, and a zero
	// prints as plain 0 without the 0x.
	LogLine date, time;
};

// Scripts the driver's results and records call by call. An attempt fails on a nonzero driver
// result, which logs nothing, or on a record that does not decode, which logs two dumps.
TEST_F(AccessGetTime, ThreeAttemptsEachAfterASleep)
{
	// Just one field is bad in each non-decimal record: here the low digit of the year, in kMsA0
	// the high digit of the hundredths.
	const BadRecord kYear9A = {
		Rec(0x00, 0x59, 0x59, 0x23, 0x07, 0x31, 0x12, 0x9A),
		Info("time_bcd: year[0x9a] month[0x12] day_of_month[0x31] day_of_week[0x7]"),
		Info("time_bcd: hour[0x23] min[0x59] second[0x59] ms[0]")};
	const BadRecord kMsA0 = {Rec(0xA0, 0x05, 0x04, 0x03, 0x02, 0x01, 0x01, 0x00),
				 Info("time_bcd: year[0] month[0x1] day_of_month[0x1] day_of_week[0x2]"),
				 Info("time_bcd: hour[0x3] min[0x4] second[0x5] ms[0xa0]")};
	// The minute's digit A is what fails. Second 0xD9 is acceptable, since its top bit is ignored:
	// 0xD9 without 0x80 is 0x59, or 59, as the "second 0xD9" case shows. The dump still prints it
	// unmasked.
	const BadRecord kMin5A = {Rec(0x11, 0xD9, 0x5A, 0x22, 0x01, 0x15, 0x06, 0x24),
				  Info("time_bcd: year[0x24] month[0x6] day_of_month[0x15] day_of_week[0x1]"),
				  Info("time_bcd: hour[0x22] min[0x5a] second[0xd9] ms[0x11]")};
	// Every digit here is decimal; the date itself does not exist, and that is refused and dumped
	// in the same way.
	const BadRecord kFeb30 = {Rec(0x00, 0x00, 0x00, 0x00, 0x01, 0x30, 0x02, 0x24),
				  Info("time_bcd: year[0x24] month[0x2] day_of_month[0x30] day_of_week[0x1]"),
				  Info("time_bcd: hour[0] min[0] second[0] ms[0]")};
	// A driver that reports success without filling the record hands on zeros: an invalid record.
	const BadRecord kUnfilled = {Rec(0, 0, 0, 0, 0, 0, 0, 0),
				     Info("time_bcd: year[0] month[0] day_of_month[0] day_of_week[0]"),
				     Info("time_bcd: hour[0] min[0] second[0] ms[0]")};
	const struct {
		const char *what;
		std::deque<int> results;
		std::deque<rtc_time_info> records; // one per call, then the last again; none: never filled
		// The last attempt decides: "bad, bad, -5" ends in -5, while "-5, 3, then bad" ends in -1
		// and logs one pair of dumps, as the two failing driver calls had no record decoded.
		int expected;
		size_t attempts;
		std::vector<LogLine> log;
		rtc_time_info time; // when expected is 0
	} kCases[] = {
		{"valid at once", {0}, {kBcd}, 0, 1, {}, kBin},
		{"fails twice, then valid", {-5, -7, 0}, {kBcd}, 0, 3, {}, kBin},
		{"bad, then valid", {0, 0}, {kMsA0.bcd, kBcd}, 0, 2, {kMsA0.date, kMsA0.time}, kBin},
		{"second 0xD9",
		 {0},
		 {Rec(0x00, 0xD9, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00)},
		 0,
		 1,
		 {},
		 Rec(0, 59, 0, 0, 1, 1, 1, 0)},
		{"three non-decimal records",
		 {0, 0, 0},
		 {kYear9A.bcd, kMsA0.bcd, kMin5A.bcd},
		 -1,
		 3,
		 {kYear9A.date, kYear9A.time, kMsA0.date, kMsA0.time, kMin5A.date, kMin5A.time}},
		{"30 February three times",
		 {0, 0, 0},
		 {kFeb30.bcd},
		 -1,
		 3,
		 {kFeb30.date, kFeb30.time, kFeb30.date, kFeb30.time, kFeb30.date, kFeb30.time}},
		{"bad, bad, -5",
		 {0, 0, -5},
		 {kYear9A.bcd, kMsA0.bcd},
		 -5,
		 3,
		 {kYear9A.date, kYear9A.time, kMsA0.date, kMsA0.time}},
		{"-5 three times", {-5, -5, -5}, {kBcd}, -5, 3, {}},
		{"-5, 3, then bad", {-5, 3, 0}, {kMin5A.bcd}, -1, 3, {kMin5A.date, kMin5A.time}},
		{"never filled",
		 {0, 0, 0},
		 {},
		 -1,
		 3,
		 {kUnfilled.date, kUnfilled.time, kUnfilled.date, kUnfilled.time, kUnfilled.date,
		  kUnfilled.time}},
	};
	for (const auto &c : kCases) {
		ClearObservations();
		drv_.ClearCalls();
		drv_.Script("get_time", c.results);
		drv_.TimeRecords(c.records);
		const unsigned long sleeps = rtc_host_msleep_calls();
		const unsigned long locks = Locks(c0_);
		// Filled with -1 so that a successful call has to write every field to match. After a
		// failure the record's contents are not checked.
		rtc_time_info time = Rec(-1, -1, -1, -1, -1, -1, -1, -1);

		EXPECT_EQ(drv_rtc_get_time("c0", &time), c.expected) << c.what;

		EXPECT_EQ(drv_.CallCount("get_time"), c.attempts) << c.what;
		EXPECT_EQ(rtc_host_msleep_calls() - sleeps, c.attempts)
			<< c.what << ": one sleep before each";
		EXPECT_EQ(Log(), c.log) << c.what;
		if (c.expected == 0) {
			EXPECT_EQ(Bytes(time), Bytes(c.time)) << c.what;
		}
		ExpectCallsUnderMutex(c.what);
		EXPECT_EQ(Locks(c0_) - locks, 1u) << c.what << ": the mutex is held across every attempt";
		EXPECT_FALSE(rtc_host_mutex_is_held(&c0_->rtc_mutex)) << c.what;
	}
}

class AccessRecheck : public AccessTest
{
};

// Unbinding clears ops under the chip's mutex. A call that found the chip
// bound and then waited for the mutex must not enter the driver after that.
TEST_F(AccessRecheck, ChipUnboundWhileWaitingForTheMutexFailsAsUnbound)
{
	for (const AccessCall &c : kCalls) {
		ClearObservations();
		drv_.ClearCalls();
		const unsigned long locks = Locks(c0_);
		int result = 0;
		// c0 must be bound again when the next pass starts, or that call would fail at its first
		// look at the binding and never wait for the mutex.
		ASSERT_TRUE(UnbindWhileCallWaits(c0_, &drv_.ops(), [&] { result = c.call("c0", true); }))
			<< c.what;

		// The same code and message as for a chip that was never bound: a caller cannot tell the
		// two apart.
		EXPECT_EQ(result, c.codes[2]) << c.what;
		EXPECT_EQ(Log(), std::vector<LogLine>{Fail(Subst(c.no_drv, "c0"))}) << c.what;
		EXPECT_TRUE(drv_.Calls().empty()) << c.what;
		EXPECT_EQ(Locks(c0_) - locks, 2u) << c.what << ": the test's hold and the caller's";
		EXPECT_FALSE(rtc_host_mutex_is_held(&c0_->rtc_mutex)) << c.what;
	}
}

class AccessRemoval : public AccessTest
{
};

// A call holds the chip it found until it returns. Removed while the call
// waits for the mutex, the chip is unbound under it: the call fails as for
// an unbound chip, and the descriptor, mutex and all, is freed only when
// the call is done with it.
TEST_F(AccessRemoval, ChipRemovedBetweenLookupAndMutexFailsAsUnboundAndIsFreedAfterTheCall)
{
	for (const AccessCall &c : kCalls) {
		// Created anew in each pass, because the removal below destroys it; the fixture's c0 and
		// lonely have to stay listed.
		ASSERT_EQ(CreateOwn("r0", "drv0"), 0) << c.what;
		ClearObservations();
		drv_.ClearCalls();
		// Taken while r0 exists. Descriptor and name share one block, so freeing the chip lowers
		// the count by exactly one.
		const long allocations = Resources().allocations;
		int result = 0;
		// The call parks before it owns the mutex, so removal can take it to unbind. References go
		// from 2, the list's and the call's, to 1 when removal ends, and to 0 when the call
		// returns.
		EXPECT_TRUE(RemoveWhileParked(
			RTC_HOST_PARK_MUTEX_LOCK, 1, [&] { result = c.call("r0", true); },
			[&] {
				EXPECT_EQ(Resources().allocations, allocations)
					<< c.what << ": the call holds it";
			}))
			<< c.what;
		EXPECT_EQ(result, c.codes[2]) << c.what;
		EXPECT_EQ(Log(), std::vector<LogLine>{Fail(Subst(c.no_drv, "r0"))}) << c.what;
		// Removal ran exit while the call was parked, and the call, finding no table once it had
		// the mutex, did not enter the driver after it.
		EXPECT_EQ(drv_.CallNames(), std::vector<std::string>{"exit:r0"}) << c.what;
		EXPECT_EQ(Resources().allocations, allocations - 1) << c.what << ": freed by the call";
	}
}

/* Not started: the stubs are called first with no module at all. */
class AccessStubs : public BoundChipTest
{
      protected:
	AccessStubs() : BoundChipTest({{"c0", "drv0", "i2c-0", 0}}, "drv0", false) {}
};

TEST_F(AccessStubs, ReturnZeroAndWriteTheirTextToTheKernelLog)
{
	const struct {
		const char *chip;
		uint32_t reg;
		bool with_value;
	} kArgs[] = {{nullptr, 0, false}, {"c0", 0x0E, true}, {"nosuch", 0xFFFFFFFFu, true}, {"", 7, false}};
	// Grows over both rounds and is never reset, because the kernel log is compared as a whole;
	// starting the module and registering the driver must therefore add nothing to it.
	std::string expected;
	// First with no module and no chip at all, then with a bound chip.
	for (const bool started : {false, true}) {
		if (started) {
			ASSERT_EQ(Start(&board_), 0);
			ASSERT_EQ(Register(drv_), 0);
			ClearObservations();
			drv_.ClearCalls();
		}
		for (const auto &a : kArgs) {
			const std::string context =
				std::string(a.chip ? a.chip : "(NULL)") + (started ? ", started" : "");
			uint32_t value = 0x5A5A5A5Au;
			const unsigned long spins = rtc_host_spin_lock_count();
			EXPECT_EQ(drv_rtc_read_reg(a.chip, a.reg, a.with_value ? &value : nullptr), 0)
				<< context;
			expected += "rtc readerg stub\n";
			EXPECT_EQ(rtc_host_printk_log(), expected) << context;
			// The newline ends the record and is not part of its stored text, so it appears in the
			// whole log above but not here.
			EXPECT_STREQ(rtc_host_printk_record(rtc_host_printk_count() - 1), "rtc readerg stub")
				<< context << ": a record of its own";
			EXPECT_EQ(drv_rtc_write_reg(a.chip, a.reg, value), 0) << context;
			expected += "rtc writereg stub\n";
			EXPECT_EQ(rtc_host_printk_log(), expected) << context;
			EXPECT_STREQ(rtc_host_printk_record(rtc_host_printk_count() - 1), "rtc writereg stub")
				<< context << ": a record of its own";
			// The name is never looked up, which is why NULL, an empty name and an unknown chip
			// give 0 just as "c0" does.
			EXPECT_EQ(rtc_host_spin_lock_count(), spins) << context << ": no lookup, no lock";
		}
	}
	// The stubs' text goes to the kernel log alone; the event log, which the other access calls
	// use for failures, stays empty.
	EXPECT_EQ(Log(), std::vector<LogLine>{});
	EXPECT_TRUE(drv_.Calls().empty());
}

} // namespace
} // namespace rtc_test
