// The sample drivers' chip models at register level, where the framework
// relies on them (flag bits beside the time digits, the halt state, the
// century bits), the drivers running against the real framework, and the
// device-file rows of the conformance suite on the test machine's chips.
#include <cerrno>
#include <ctime>

#include <hclk.h>
#include <hclk_model.h>
#include <mychip.h>
#include <tcxo.h>
#include <tcxo_model.h>

#include <rtc/rtc_ioctl.h>
#include <rtc/rtc_result.h>

#include "conformance/ioctl_row.h"
#include "rtc_fixture.h"

namespace rtc_test
{
namespace
{

/* A time source advanced by hand. */
struct FakeClock {
	// Starts at a value other than zero, so a chip that took the source's count for its own time,
	// instead of counting on from power-up, would not show 1 January 2000 at 00:00:00.
	uint32_t s = 5000, h = 0;
	void Advance(uint32_t hundredths)
	{
		// Whole seconds carry over, so h stays in 0 to 99: Advance(523) from h = 0 gives h = 523,
		// adds 5 to s and leaves h = 23.
		h += hundredths;
		s += h / 100;
		h %= 100;
	}
	// Static, so that it can be handed over as a plain function pointer; ctx must point to a
	// FakeClock that outlives every chip reading it.
	static void Now(void *ctx, uint32_t *seconds, uint32_t *hundredths)
	{
		*seconds = static_cast<FakeClock *>(ctx)->s;
		*hundredths = static_cast<FakeClock *>(ctx)->h;
	}
};

using Regs = std::vector<uint8_t>;

Regs HclkRead(hclk_chip *c, unsigned reg, unsigned n)
{
	// The vector starts as zeros, and EXPECT does not leave the function, so after a failed read
	// the caller still gets n bytes and goes on comparing.
	Regs r(n);
	EXPECT_EQ(hclk_chip_read(c, reg, r.data(), n), 0);
	return r;
}

void HclkWrite(hclk_chip *c, unsigned reg, Regs v)
{
	EXPECT_EQ(hclk_chip_write(c, reg, v.data(), static_cast<unsigned>(v.size())), 0);
}

Regs TcxoRead(tcxo_chip *c, unsigned reg, unsigned n)
{
	Regs r(n);
	EXPECT_EQ(tcxo_chip_read(c, reg, r.data(), n), 0);
	return r;
}

void TcxoWrite(tcxo_chip *c, unsigned reg, Regs v)
{
	EXPECT_EQ(tcxo_chip_write(c, reg, v.data(), static_cast<unsigned>(v.size())), 0);
}

class HclkChip : public ::testing::Test
{
      protected:
	// The chip is given the address of clock_, so moving clock_ in a test moves the chip. chip_
	// holds nothing usable before this call.
	void SetUp() override { hclk_chip_power_on(&chip_, &FakeClock::Now, &clock_); }
	Regs Time() { return HclkRead(&chip_, HCLK_REG_HSEC, HCLK_TIME_REGS); }
	FakeClock clock_;
	hclk_chip chip_;
};

TEST_F(HclkChip, ComesUpHaltedShowingTheMomentOfPowerUpUntilHtIsCleared)
{
	EXPECT_EQ(HclkRead(&chip_, HCLK_REG_AHOUR, 1), Regs{HCLK_AHOUR_HT});
	EXPECT_EQ(HclkRead(&chip_, HCLK_REG_FLAGS, 1), Regs{HCLK_FLAGS_OF});
	// Register order is hundredths, seconds, minutes, hours, weekday, day, month, year, all in
	// BCD, so 0x23, 0x05 further down is 5.23 seconds.
	const Regs power_up = {0x00, 0x00, 0x00, 0x00, 0x06, 0x01, 0x01, 0x00}; // Saturday 1 January 2000
	clock_.Advance(523);
	EXPECT_EQ(Time(), power_up) << "HT freezes the time registers";
	HclkWrite(&chip_, HCLK_REG_AHOUR, {0});
	EXPECT_EQ(Time(), (Regs{0x23, 0x05, 0x00, 0x00, 0x06, 0x01, 0x01, 0x00}))
		<< "the clock ran on underneath";
}

TEST_F(HclkChip, APowerLossFreezesTheTimeRegistersWhileTheClockRunsOn)
{
	// Clears the halt left by power-up first; otherwise the registers would stand for that reason,
	// and the test would say nothing about the power loss.
	HclkWrite(&chip_, HCLK_REG_AHOUR, {0});
	HclkWrite(&chip_, HCLK_REG_HSEC, {0x50, 0x59, 0x59, 0x23, 0x03, 0x28, 0x02, 0x24}); // Wed 28 Feb 24
	hclk_chip_power_loss(&chip_);
	clock_.Advance(100);
	EXPECT_EQ(Time(), (Regs{0x50, 0x59, 0x59, 0x23, 0x03, 0x28, 0x02, 0x24}));
	EXPECT_EQ(HclkRead(&chip_, HCLK_REG_AHOUR, 1)[0] & HCLK_AHOUR_HT, HCLK_AHOUR_HT);
	HclkWrite(&chip_, HCLK_REG_AHOUR, {0});
	// One second after 23:59:59.50 is 00:00:00.50 the next day: the weekday goes from 3 to 4 and
	// the date from 28 to 29 February, while the hundredths stay at 50.
	EXPECT_EQ(Time(), (Regs{0x50, 0x00, 0x00, 0x00, 0x04, 0x29, 0x02, 0x24})) << "24 is a leap year";
}

TEST_F(HclkChip, TheStopBitStandsTheClockAndReadsBackInBit7OfTheSeconds)
{
	HclkWrite(&chip_, HCLK_REG_AHOUR, {0});
	// Bit 7 of the seconds is the stop bit beside the digits 0x30. Unlike the halt, which only
	// freezes what is shown, it holds the count itself: the ten seconds that follow are not made
	// up later.
	HclkWrite(&chip_, HCLK_REG_HSEC, {0x00, 0x80 | 0x30, 0x15, 0x10, 0x01, 0x04, 0x03, 0x24});
	clock_.Advance(1000);
	EXPECT_EQ(Time(), (Regs{0x00, 0x80 | 0x30, 0x15, 0x10, 0x01, 0x04, 0x03, 0x24}));
	// Writing the seconds without bit 7 starts the clock again from 30.00, so 250 hundredths later
	// it shows 32.50, with no trace of the ten seconds spent stopped.
	HclkWrite(&chip_, HCLK_REG_SEC, {0x30});
	clock_.Advance(250);
	EXPECT_EQ(Time(), (Regs{0x50, 0x32, 0x15, 0x10, 0x01, 0x04, 0x03, 0x24}));
}

TEST_F(HclkChip, TheOscillatorFlagOnlyClears)
{
	HclkWrite(&chip_, HCLK_REG_FLAGS, {0xff});
	EXPECT_EQ(HclkRead(&chip_, HCLK_REG_FLAGS, 1), Regs{0xff}) << "a 1 keeps OF set";
	// The flag has to be cleared first, so that the next write tries to set it from 0. Only the
	// chip's own oscillator failure brings it back.
	HclkWrite(&chip_, HCLK_REG_FLAGS, {0x00});
	HclkWrite(&chip_, HCLK_REG_FLAGS, {HCLK_FLAGS_OF});
	EXPECT_EQ(HclkRead(&chip_, HCLK_REG_FLAGS, 1), Regs{0x00}) << "a write never sets OF";
	hclk_chip_osc_fail(&chip_);
	EXPECT_EQ(HclkRead(&chip_, HCLK_REG_FLAGS, 1), Regs{HCLK_FLAGS_OF});
}

TEST_F(HclkChip, TheCenturyBitsCountEveryPassOfYear99)
{
	HclkWrite(&chip_, HCLK_REG_AHOUR, {0});
	for (uint8_t century = 0; century < 4; ++century) {
		// The century sits above the hour digits in the same register, so each round writes it
		// together with 0x23 and starts one hundredth before midnight on 31 December of year 99.
		const uint8_t cb = static_cast<uint8_t>(century << HCLK_HOUR_CB_SHIFT);
		HclkWrite(&chip_, HCLK_REG_HSEC,
			  {0x99, 0x59, 0x59, static_cast<uint8_t>(cb | 0x23), 0x04, 0x31, 0x12, 0x99});
		clock_.Advance(1);
		// The count wraps after four centuries: 0 goes to 1, and 3 goes back to 0. The weekday
		// goes from 4 to 5 in every round, so it is counted on from what was written, not worked
		// out from the date.
		const uint8_t next = static_cast<uint8_t>(((century + 1) % 4) << HCLK_HOUR_CB_SHIFT);
		EXPECT_EQ(Time(), (Regs{0x00, 0x00, 0x00, next, 0x05, 0x01, 0x01, 0x00}))
			<< "century " << int(century);
	}
}

TEST_F(HclkChip, AccessPastTheLastRegisterIsRefused)
{
	uint8_t b[2] = {0, 0};
	// The first byte exists and the second does not; the whole access fails instead of returning a
	// short read. The last line of the test reads the same register alone to show that it is the
	// length that matters.
	EXPECT_EQ(hclk_chip_read(&chip_, HCLK_REGS - 1, b, 2), -5) << "EIO: no such register";
	EXPECT_EQ(hclk_chip_write(&chip_, HCLK_REGS, b, 1), -5);
	EXPECT_EQ(hclk_chip_read(&chip_, HCLK_REGS - 1, b, 1), 0);
}

class TcxoChip : public ::testing::Test
{
      protected:
	// No halt is cleared here or in the tests below: this chip runs from power-up. Its time
	// registers begin with the seconds, as it has no hundredths register.
	void SetUp() override { tcxo_chip_power_on(&chip_, &FakeClock::Now, &clock_); }
	Regs Time() { return TcxoRead(&chip_, TCXO_REG_SEC, TCXO_TIME_REGS); }
	FakeClock clock_;
	tcxo_chip chip_;
};

TEST_F(TcxoChip, TheCenturyBitInTheMonthTogglesAtEachPassOfYear99)
{
	TcxoWrite(&chip_, TCXO_REG_SEC, {0x59, 0x59, 0x23, 0x04, 0x31, 0x12, 0x99});
	clock_.Advance(100);
	EXPECT_EQ(Time(), (Regs{0x00, 0x00, 0x00, 0x05, 0x01, TCXO_MONTH_CENTURY | 0x01, 0x00}));
	// With a single bit the second pass brings it back to 0, so the month reads plain 0x01 and
	// can't be told from a date two centuries earlier.
	TcxoWrite(&chip_, TCXO_REG_SEC, {0x59, 0x59, 0x23, 0x04, 0x31, TCXO_MONTH_CENTURY | 0x12, 0x99});
	clock_.Advance(100);
	EXPECT_EQ(Time(), (Regs{0x00, 0x00, 0x00, 0x05, 0x01, 0x01, 0x00}));
}

TEST_F(TcxoChip, WritingTheSecondsRestartsTheSecond)
{
	// Puts the chip halfway through a second. If the write kept that phase, the second would turn
	// 50 hundredths later; it has to last a full 100 from the write, so 0x10 still stands after
	// 99.
	clock_.Advance(50);
	TcxoWrite(&chip_, TCXO_REG_SEC, {0x10});
	clock_.Advance(99);
	EXPECT_EQ(TcxoRead(&chip_, TCXO_REG_SEC, 1), Regs{0x10});
	clock_.Advance(1);
	EXPECT_EQ(TcxoRead(&chip_, TCXO_REG_SEC, 1), Regs{0x11});
}

TEST_F(TcxoChip, TheOscillatorStopFlagOnlyClears)
{
	EXPECT_EQ(TcxoRead(&chip_, TCXO_REG_STATUS, 1), Regs{TCXO_STATUS_OSF}) << "set at first power-up";
	TcxoWrite(&chip_, TCXO_REG_STATUS, {0x00});
	TcxoWrite(&chip_, TCXO_REG_STATUS, {TCXO_STATUS_OSF});
	EXPECT_EQ(TcxoRead(&chip_, TCXO_REG_STATUS, 1), Regs{0x00});
	tcxo_chip_osc_stop(&chip_);
	EXPECT_EQ(TcxoRead(&chip_, TCXO_REG_STATUS, 1), Regs{TCXO_STATUS_OSF});
}

TEST_F(TcxoChip, TemperatureRegistersHoldDegreesAndQuartersAndIgnoreWrites)
{
	const struct {
		int quarters;
		uint8_t msb, lsb;
	} kCases[] = {
		{100, 0x19, 0x00}, {101, 0x19, 0x40}, {-3, 0xff, 0x40},	  {-4, 0xff, 0x00},
		{-5, 0xfe, 0xc0},  {511, 0x7f, 0xc0}, {-512, 0x80, 0x00}, {9999, 0x7f, 0xc0},
	};
	for (const auto &c : kCases) {
		tcxo_chip_set_temperature(&chip_, c.quarters);
		EXPECT_EQ(TcxoRead(&chip_, TCXO_REG_TEMP_MSB, 2), (Regs{c.msb, c.lsb}))
			<< c.quarters << " quarters";
		// The write has to succeed, as TcxoWrite expects 0, and yet change nothing.
		TcxoWrite(&chip_, TCXO_REG_TEMP_MSB, {0x00, 0x00});
		EXPECT_EQ(TcxoRead(&chip_, TCXO_REG_TEMP_MSB, 2), (Regs{c.msb, c.lsb})) << "read only";
	}
}

/*
 * The two drivers loaded on a started module with the given board, their
 * chips' time read from now (with its context); unloaded and forgotten
 * after the test.
 */
class LoadedSampleDrivers : public ModuleTest
{
      protected:
	// Only stores its arguments. A derived class may therefore pass the address of a member of its
	// own that is not constructed yet, as SampleDrivers does with clock_.
	LoadedSampleDrivers(std::vector<Board::Chip> chips, chipclk_now_fn now, void *ctx)
	    : chips_(std::move(chips)), now_(now), ctx_(ctx)
	{
	}
	void SetUp() override
	{
		ModuleTest::SetUp();
		// The models keep their chips from one load to the next, so chips of an earlier test are
		// dropped here. The time source is set before the drivers load, because loading brings the
		// chips up and they need it from the start.
		hclk_forget_chips();
		tcxo_forget_chips();
		hclk_set_time_source(now_, ctx_);
		tcxo_set_time_source(now_, ctx_);
		board_.With(chips_);
		ASSERT_EQ(Start(&board_), 0);
		ASSERT_EQ(hclk_load(), 0);
		ASSERT_EQ(tcxo_load(), 0);
		// Drops what starting and loading logged, so that a test checking Log() sees only its own
		// calls.
		ClearObservations();
	}
	void TearDown() override
	{
		// A driver may be gone already, unloaded by the test itself or never loaded because SetUp
		// failed; googletest runs TearDown in that case too.
		if (rtc_driver_find_by_name(HCLK_DRV_NAME) != nullptr) {
			EXPECT_EQ(hclk_unload(), 0);
		}
		if (rtc_driver_find_by_name(TCXO_DRV_NAME) != nullptr) {
			EXPECT_EQ(tcxo_unload(), 0);
		}
		ModuleTest::TearDown();
		// Reset only once the drivers and the module are down, so nothing reads the time any more.
		// The context may point into this test object, which is about to be destroyed, and must
		// not stay behind in the models.
		hclk_set_time_source(nullptr, nullptr);
		tcxo_set_time_source(nullptr, nullptr);
		hclk_forget_chips();
		tcxo_forget_chips();
	}

      private:
	std::vector<Board::Chip> chips_;
	chipclk_now_fn now_;
	void *ctx_;
};

/* The two drivers over chips h0 and t0 whose clocks stand until a test moves them. */
class SampleDrivers : public LoadedSampleDrivers
{
      protected:
	SampleDrivers()
	    : LoadedSampleDrivers({{"h0", HCLK_DRV_NAME, "i2c-0", 0}, {"t0", TCXO_DRV_NAME, "i2c-1", 0}},
				  &FakeClock::Now, &clock_)
	{
	}
	void SetUp() override
	{
		LoadedSampleDrivers::SetUp();
		// An ASSERT in the base SetUp returns from that function alone, so the failure has to be
		// checked here before the chips are looked up.
		if (HasFatalFailure())
			return;
		h_ = hclk_chip_of("h0");
		t_ = tcxo_chip_of("t0");
		ASSERT_NE(h_, nullptr);
		ASSERT_NE(t_, nullptr);
	}
	FakeClock clock_;
	hclk_chip *h_ = nullptr;
	tcxo_chip *t_ = nullptr;
};

TEST_F(SampleDrivers, FlagBitsBesideTheDigitsAreDecodedAround)
{
	// hclk: stop bit in the seconds, century bits 3 in the hours; tcxo: century bit in the month.
	HclkWrite(h_, HCLK_REG_HSEC,
		  {0x12, HCLK_SEC_ST | 0x34, 0x56, HCLK_HOUR_CB_MASK | 0x23, 0x05, 0x31, 0x12, 0x99});
	TcxoWrite(t_, TCXO_REG_SEC, {0x34, 0x56, 0x23, 0x05, 0x31, TCXO_MONTH_CENTURY | 0x12, 0x99});
	// Rec takes hundredths, second, minute, hour, weekday, day, month, year. The hclk chip is
	// still halted and clock_ never moves, so the digits read back are exactly those written; tcxo
	// has no hundredths and reports 0.
	rtc_time_info t;
	ASSERT_EQ(drv_rtc_get_time("h0", &t), 0);
	EXPECT_EQ(Bytes(t), Bytes(Rec(12, 34, 56, 23, 5, 31, 12, 99)));
	ASSERT_EQ(drv_rtc_get_time("t0", &t), 0);
	EXPECT_EQ(Bytes(t), Bytes(Rec(0, 34, 56, 23, 5, 31, 12, 99)));
	EXPECT_TRUE(Log().empty()) << "no retry was needed";
}

TEST_F(SampleDrivers, SettingTheTimeWritesCenturyZeroAndStartsTheOscillator)
{
	// Sets the flag bits beforehand, so that the plain digits read back below prove that setting
	// the time overwrites them.
	HclkWrite(h_, HCLK_REG_SEC, {HCLK_SEC_ST});
	HclkWrite(h_, HCLK_REG_HOUR, {HCLK_HOUR_CB_MASK});
	TcxoWrite(t_, TCXO_REG_MONTH, {TCXO_MONTH_CENTURY | 0x01});
	const rtc_time_info when = Rec(78, 56, 34, 12, 5, 1, 3, 24);
	ASSERT_EQ(drv_rtc_set_time("h0", &when), 0);
	ASSERT_EQ(drv_rtc_set_time("t0", &when), 0);
	// hclk came up halted: the registers show what was written, then stand.
	EXPECT_EQ(HclkRead(h_, HCLK_REG_HSEC, HCLK_TIME_REGS),
		  (Regs{0x78, 0x56, 0x34, 0x12, 0x05, 0x01, 0x03, 0x24}));
	EXPECT_EQ(TcxoRead(t_, TCXO_REG_SEC, TCXO_TIME_REGS),
		  (Regs{0x56, 0x34, 0x12, 0x05, 0x01, 0x03, 0x24}));
	ASSERT_EQ(drv_rtc_clear_halt("h0"), 0);
	// 56.78 seconds plus 0.22 makes 57.00, which shows that the hundredths were set too and that
	// the clock is running.
	clock_.Advance(22);
	rtc_time_info t;
	ASSERT_EQ(drv_rtc_get_time("h0", &t), 0);
	EXPECT_EQ(Bytes(t), Bytes(Rec(0, 57, 34, 12, 5, 1, 3, 24)));
}

TEST_F(SampleDrivers, StatusWordsFollowTheChipFlags)
{
	uint32_t w = 0;
	ASSERT_EQ(drv_rtc_get_batteryalarm("h0", &w), 0);
	EXPECT_EQ(w, HCLK_ALARM_OSC_FAIL | HCLK_ALARM_HALTED) << "first power-up";
	HclkWrite(h_, HCLK_REG_SEC, {HCLK_SEC_ST});
	ASSERT_EQ(drv_rtc_get_batteryalarm("h0", &w), 0);
	EXPECT_EQ(w, HCLK_ALARM_OSC_FAIL | HCLK_ALARM_HALTED | HCLK_ALARM_STOPPED);
	// One call clears all three conditions: the oscillator flag, the halt and the stop bit. The
	// power loss further down then brings back the halt alone.
	ASSERT_EQ(drv_rtc_clear_halt("h0"), 0);
	ASSERT_EQ(drv_rtc_get_batteryalarm("h0", &w), 0);
	EXPECT_EQ(w, 0u);
	EXPECT_EQ(HclkRead(h_, HCLK_REG_SEC, 1)[0] & HCLK_SEC_ST, 0) << "clear-halt starts the oscillator";
	ASSERT_EQ(hclk_fault_power_loss("h0"), 0);
	ASSERT_EQ(drv_rtc_get_batteryalarm("h0", &w), 0);
	EXPECT_EQ(w, HCLK_ALARM_HALTED);

	ASSERT_EQ(drv_rtc_get_batteryalarm("t0", &w), 0);
	EXPECT_EQ(w, TCXO_ALARM_OSC_STOPPED);
	ASSERT_EQ(drv_rtc_clear_halt("t0"), 0);
	ASSERT_EQ(drv_rtc_get_batteryalarm("t0", &w), 0);
	EXPECT_EQ(w, 0u);

	// -3 quarters is -0.75 degrees, or -75 hundredths. The word is unsigned, so a negative
	// temperature arrives as two's complement and the caller has to convert it back to a signed
	// value.
	ASSERT_EQ(tcxo_fault_temperature("t0", -3), 0);
	ASSERT_EQ(drv_rtc_get_temperature("t0", &w), 0);
	EXPECT_EQ(w, static_cast<uint32_t>(-75)) << "hundredths of a degree";
	EXPECT_EQ(drv_rtc_get_temperature("h0", &w), rtc_code(RTC_OP_GET_TEMPERATURE, 3))
		<< "hclk has no temperature entry point";
	EXPECT_STREQ(rtc_step_text(RTC_OP_GET_TEMPERATURE, 3), "the driver has no entry point for it");
}

// What the framework makes of the faults is in the device-file rows below.
TEST_F(SampleDrivers, FaultHooksRefuseAChipTheModelDoesNotDrive)
{
	EXPECT_EQ(hclk_fault_fail_reads("nosuch", 1, -5), -19);
	// t0 exists, but it belongs to the tcxo model. Each model looks only among its own chips and
	// answers -19, ENODEV, for any other name.
	EXPECT_EQ(hclk_fault_garble_reads("t0", 1), -19);
	EXPECT_EQ(tcxo_fault_fail_reads("h0", 1, -5), -19);
	EXPECT_EQ(tcxo_fault_garble_reads("nosuch", 1), -19);
}

TEST_F(SampleDrivers, AChipKeepsItsTimeAcrossADriverReload)
{
	const rtc_time_info when = Rec(0, 0, 0, 8, 1, 6, 5, 24);
	// Clears the power-up flag, so that the alarm word of 0 after the reload shows the chip was
	// kept and not powered on anew.
	ASSERT_EQ(drv_rtc_clear_halt("t0"), 0);
	ASSERT_EQ(drv_rtc_set_time("t0", &when), 0);
	ASSERT_EQ(tcxo_unload(), 0);
	// 6000 hundredths pass with no driver loaded, and the chip has still moved on from 08:00:00 to
	// 08:01:00.
	clock_.Advance(6000);
	ASSERT_EQ(tcxo_load(), 0);
	rtc_time_info t;
	ASSERT_EQ(drv_rtc_get_time("t0", &t), 0);
	EXPECT_EQ(Bytes(t), Bytes(Rec(0, 0, 1, 8, 1, 6, 5, 24)));
	uint32_t w = 1;
	ASSERT_EQ(drv_rtc_get_batteryalarm("t0", &w), 0);
	EXPECT_EQ(w, 0u) << "not a fresh power-up";
}

TEST_F(SampleDrivers, OnlyTimeReadsSpendAScriptedFault)
{
	ASSERT_EQ(hclk_fault_garble_reads("h0", 1), 0);
	ASSERT_EQ(tcxo_fault_fail_reads("t0", 1, -5), 0);
	uint32_t w = 0;
	ASSERT_EQ(drv_rtc_get_batteryalarm("h0", &w), 0);
	ASSERT_EQ(drv_rtc_clear_halt("h0"), 0);
	ASSERT_EQ(drv_rtc_get_batteryalarm("t0", &w), 0);
	ASSERT_EQ(drv_rtc_get_temperature("t0", &w), 0);
	ASSERT_EQ(drv_rtc_clear_halt("t0"), 0);
	EXPECT_EQ(HclkRead(h_, HCLK_REG_MIN, 1)[0] & 0x0f, 0) << "a read not from register 0 is not garbled";
	ClearObservations();
	rtc_time_info t;
	ASSERT_EQ(drv_rtc_get_time("h0", &t), 0);
	EXPECT_EQ(Log().size(), 2u) << "the one garbled time read was retried";
	ClearObservations();
	ASSERT_EQ(drv_rtc_get_time("h0", &t), 0);
	ASSERT_EQ(drv_rtc_get_time("t0", &t), 0);
	EXPECT_TRUE(Log().empty()) << "both faults spent";
}

TEST_F(SampleDrivers, ADescriptorTheDriverNeverInitialisedIsRefused)
{
	const rtc_driver *drv = rtc_driver_find_by_name(HCLK_DRV_NAME);
	ASSERT_NE(drv, nullptr);
	// The functions are called through ops, not through drv_rtc_*, so each answer is the driver's
	// own: it has no slot for this descriptor and must say so before touching any chip.
	rtc_desc stranger{};
	rtc_chip_cfg cfg{"h9", HCLK_DRV_NAME, "i2c-9", 0, {0, 0, 0}};
	stranger.cfg = &cfg;
	rtc_time_info t{};
	uint32_t w = 0;
	EXPECT_EQ(drv->ops->get_time(&stranger, &t), -19);
	EXPECT_EQ(drv->ops->set_time(&stranger, &t), -19);
	EXPECT_EQ(drv->ops->get_batteryalarm(&stranger, &w), -19);
	EXPECT_EQ(drv->ops->clear_halt(&stranger), -19);
	EXPECT_EQ(drv->ops->get_capability(&stranger, &w), -19);
	EXPECT_EQ(drv->ops->exit(&stranger), -19);
	EXPECT_EQ(drv->ops->get_temperature, nullptr) << "a chip function left out stays out";
	EXPECT_EQ(hclk_chip_of("h9"), nullptr) << "no chip was powered on for it";
}

TEST_F(SampleDrivers, ASecondLoadIsRefusedAndLeavesTheFirstRegistrationWhole)
{
	// hclk registered first, tcxo after it: the framework links tcxo's record behind hclk's.
	EXPECT_EQ(hclk_load(), rtc_code(RTC_OP_DRIVER_REGISTER, 2)) << "the name is taken";
	EXPECT_NE(rtc_driver_find_by_name(TCXO_DRV_NAME), nullptr) << "the driver list still reaches tcxo";
	uint32_t w = 0;
	EXPECT_EQ(drv_rtc_get_capability("h0", &w), 0);
	EXPECT_EQ(w, HCLK_CAPABILITIES);
	EXPECT_EQ(hclk_unload(), 0);
	EXPECT_EQ(tcxo_unload(), 0);
	EXPECT_EQ(hclk_load(), 0) << "registers again once unloaded";
}

/* More chips of one driver on the board than it serves. */
class FiveHclkChips : public ModuleTest
{
      protected:
	// Leaves the driver unloaded, so that each test makes the load itself and can watch it.
	void SetUp() override
	{
		ModuleTest::SetUp();
		hclk_forget_chips();
		hclk_set_time_source(&FakeClock::Now, &clock_);
		board_.With({{"h0", HCLK_DRV_NAME, "b", 0},
			     {"h1", HCLK_DRV_NAME, "b", 0},
			     {"h2", HCLK_DRV_NAME, "b", 0},
			     {"h3", HCLK_DRV_NAME, "b", 0},
			     {"h4", HCLK_DRV_NAME, "b", 0}});
		ASSERT_EQ(Start(&board_), 0);
	}
	void TearDown() override
	{
		if (rtc_driver_find_by_name(HCLK_DRV_NAME) != nullptr) {
			EXPECT_EQ(hclk_unload(), 0);
		}
		ModuleTest::TearDown();
		hclk_set_time_source(nullptr, nullptr);
		hclk_forget_chips();
	}
	FakeClock clock_;
	Board board_;
};

TEST_F(FiveHclkChips, TheFifthChipIsLeftUnboundAndEachKeepsItsChipAcrossReloads)
{
	// The load succeeds although one chip's init fails: that chip alone stays without a driver,
	// and the other four work.
	ASSERT_EQ(hclk_load(), 0);
	uint32_t w = 0;
	for (const char *chip : {"h0", "h1", "h2", "h3"})
		EXPECT_EQ(drv_rtc_get_capability(chip, &w), 0) << chip;
	EXPECT_NE(drv_rtc_get_capability("h4", &w), 0) << "init refused the fifth";
	EXPECT_EQ(hclk_chip_of("h4"), nullptr);
	bool logged = false;
	for (const LogLine &l : Log())
		logged = logged || l.text == "rtc init failed when device h4 register driver.";
	EXPECT_TRUE(logged) << "the framework says which chip's init failed";

	// Each chip its own registers, found again by name after a reload.
	hclk_chip *before[4];
	const char *names[] = {"h0", "h1", "h2", "h3"};
	for (int i = 0; i < 4; ++i) {
		before[i] = hclk_chip_of(names[i]);
		ASSERT_NE(before[i], nullptr);
		// Gives each chip its own hour, 10 to 13, so that two chips swapped by the reload would
		// show up in the final comparison.
		const rtc_time_info when = Rec(0, 0, 0, static_cast<int8_t>(10 + i), 1, 1, 1, 24);
		ASSERT_EQ(drv_rtc_set_time(names[i], &when), 0);
	}
	ASSERT_EQ(hclk_unload(), 0);
	ASSERT_EQ(hclk_load(), 0);
	for (int i = 0; i < 4; ++i) {
		EXPECT_EQ(hclk_chip_of(names[i]), before[i]);
		// The chips are still halted from power-up; clearing it lets the registers show the
		// running time. clock_ does not move, so the hour is still the one set.
		ASSERT_EQ(drv_rtc_clear_halt(names[i]), 0);
		rtc_time_info t;
		ASSERT_EQ(drv_rtc_get_time(names[i], &t), 0);
		EXPECT_EQ(t.hour, 10 + i) << names[i];
	}
}

// The chip is bound before the driver's init fills its slot, and init runs
// without the chip's mutex: calls on the chip reach the skeleton while its
// slot is being published, and must see it whole or not at all. Under
// ThreadSanitizer an unordered publication is reported here.
TEST_F(FiveHclkChips, CallsDuringReloadsSeeTheSlotWholeOrNotAtAll)
{
	// All the bits an alarm word can carry. Any other bit in a successful answer means that the
	// driver worked from a slot only partly filled.
	constexpr uint32_t kAlarmBits = HCLK_ALARM_OSC_FAIL | HCLK_ALARM_HALTED | HCLK_ALARM_STOPPED;
	const int unbound = rtc_code(RTC_OP_GET_BATTERYALARM, 2);
	std::atomic<bool> stop{false};
	std::atomic<long> entered{0};
	std::atomic<int> bad{0};
	std::thread reader([&] {
		while (!stop.load()) {
			uint32_t w = 0;
			const int r = drv_rtc_get_batteryalarm("h0", &w);
			// -19 is the skeleton's answer for a chip whose slot init has not filled yet.
			if (r == 0 && (w & ~kAlarmBits) == 0)
				entered++;
			else if (r != unbound && r != RTC_RESULT_ENODEV)
				bad++;
		}
	});
	// Ends at the first bad answer, as more cycles would add nothing to the failure.
	for (int cycle = 0; cycle < 300 && bad.load() == 0; ++cycle) {
		const long before = entered.load();
		ASSERT_EQ(hclk_load(), 0) << cycle;
		// Loaded until a call has been inside the driver, so every cycle is a real one.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		// The deadline turns a reader that never gets into the driver into a failed check below
		// instead of an endless wait.
		while (entered.load() == before && std::chrono::steady_clock::now() < deadline)
			std::this_thread::yield();
		EXPECT_GT(entered.load(), before) << "no call reached the driver in cycle " << cycle;
		ASSERT_EQ(hclk_unload(), 0) << cycle;
	}
	stop = true;
	reader.join();
	EXPECT_EQ(bad.load(), 0) << "a call got neither the alarm word, unbound nor -19";
}

/* The driver template, as a copy of it runs: the module started and mychip loaded. */
class TemplateDriver : public ModuleTest
{
      protected:
	void SetUp() override
	{
		ModuleTest::SetUp();
		// Started without a board, so the tests create the chips they need themselves.
		ASSERT_EQ(Start(), 0);
		ASSERT_EQ(mychip_load(), 0);
	}
	void TearDown() override
	{
		if (rtc_driver_find_by_name(MYCHIP_DRV_NAME) != nullptr) {
			EXPECT_EQ(mychip_unload(), 0);
		}
		ModuleTest::TearDown();
	}
};

// A chip made from another module's record, removed, and the record gone
// with its module: made again, the chip is found by name as the same
// hardware, and another chip still gets hardware of its own.
TEST_F(TemplateDriver, FindsItsChipAgainAfterTheRecordThatNamedItIsGone)
{
	OwnRecord &first = own_records_.emplace_back("m0", MYCHIP_DRV_NAME);
	ASSERT_EQ(rtc_device_create(first.cfg()), 0);
	const rtc_time_info when = Rec(12, 34, 56, 7, 3, 15, 5, 24); // Wednesday 15 May 2024
	ASSERT_EQ(drv_rtc_set_time("m0", &when), 0);
	ASSERT_EQ(rtc_device_destroy("m0"), 0);
	first.Retire();

	// This reference is used after the next emplace_back, so own_records_ has to be a container
	// that leaves its elements in place when it grows.
	OwnRecord &again = own_records_.emplace_back("m0", MYCHIP_DRV_NAME);
	OwnRecord &other = own_records_.emplace_back("m1", MYCHIP_DRV_NAME);
	ASSERT_EQ(rtc_device_create(again.cfg()), 0);
	ASSERT_EQ(rtc_device_create(other.cfg()), 0);
	rtc_time_info got{};
	ASSERT_EQ(drv_rtc_get_time("m0", &got), 0) << "the registers as they were set";
	EXPECT_EQ(Bytes(got), Bytes(when));
	const rtc_time_info later = Rec(0, 0, 0, 8, 4, 16, 5, 24);
	ASSERT_EQ(drv_rtc_set_time("m1", &later), 0);
	ASSERT_EQ(drv_rtc_get_time("m0", &got), 0);
	EXPECT_EQ(Bytes(got), Bytes(when)) << "m1 is hardware of its own";
	EXPECT_EQ(rtc_device_destroy("m1"), 0);
	EXPECT_EQ(rtc_device_destroy("m0"), 0);
}

/* ---- the conformance rows: the device files ---- */

// The rows the test machine runs on the real device files (tests/conformance),
// here through the host platform's device files, on a board of the same
// chips; the kernel board's CMOS chip runs there alone.
const rtc_ioctl_row kIoctlRows[] = {
#include "conformance/ioctl.def"
};

// The chip models' fault parameters as the kernel's model modules take them.
int InjectFault(const rtc_ioctl_row &r)
{
	// Each entry fills exactly one of the two function pointers, and the call at the end picks the
	// one that is set.
	const struct {
		const char *param;
		int (*fail)(const char *chip, unsigned int n, int err);
		int (*garble)(const char *chip, unsigned int n);
	} kFaults[] = {
		{"hclk_model fail_reads", hclk_fault_fail_reads, nullptr},
		{"hclk_model garble_reads", nullptr, hclk_fault_garble_reads},
		{"tcxo_model fail_reads", tcxo_fault_fail_reads, nullptr},
		{"tcxo_model garble_reads", nullptr, tcxo_fault_garble_reads},
	};
	char chip[33];
	unsigned int n = 0;
	// The third field is optional. "hclk0 2" makes two reads fail with -EIO, and "hclk0 2 110"
	// with -110; the sign in the row does not matter. Garbling ignores it.
	int err = EIO;
	if (std::sscanf(r.fault, "%32s %u %d", chip, &n, &err) < 2)
		return -EINVAL;
	for (const auto &f : kFaults) {
		if (std::strcmp(f.param, r.fault_param) != 0)
			continue;
		return f.fail != nullptr ? f.fail(chip, n, -std::abs(err)) : f.garble(chip, n);
	}
	return -ENOENT;
}

// Where the time of a record lies, as seconds since 1970.
time_t RecordSeconds(const rtc_time_info &t)
{
	// Reads the record as UTC in the years 2000 to 2099, so year 24 becomes tm_year 124. The
	// hundredths and the weekday play no part.
	struct tm tm = {};
	tm.tm_sec = t.second;
	tm.tm_min = t.min;
	tm.tm_hour = t.hour;
	tm.tm_mday = t.day_of_month;
	tm.tm_mon = t.month - 1;
	tm.tm_year = 100 + t.year;
	return timegm(&tm);
}

// The reverse of RecordSeconds, with hundredths 0. Sunday is 0 in struct tm but 7 in a record.
rtc_time_info RecordOf(time_t s)
{
	struct tm tm;
	gmtime_r(&s, &tm);
	return Rec(0, tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_wday == 0 ? 7 : tm.tm_wday, tm.tm_mday,
		   tm.tm_mon + 1, tm.tm_year - 100);
}

// Checks each field's range on its own and not the date as a whole, so 31 February passes.
bool RecordValid(const rtc_time_info &t)
{
	return t.ms >= 0 && t.ms <= 99 && t.second >= 0 && t.second <= 59 && t.min >= 0 && t.min <= 59 &&
	       t.hour >= 0 && t.hour <= 23 && t.day_of_week >= 1 && t.day_of_week <= 7 &&
	       t.day_of_month >= 1 && t.day_of_month <= 31 && t.month >= 1 && t.month <= 12 && t.year >= 0 &&
	       t.year <= 99;
}

size_t BcdLines()
{
	size_t n = 0;
	for (const LogLine &l : Log())
		n += l.channel == 17 && l.level == 2 && l.text.rfind("time_bcd:", 0) == 0;
	return n;
}

/* The chips of the test machine's board, their clocks running with the host's. */
class ConformanceIoctl : public LoadedSampleDrivers
{
      protected:
	// This fixture loads no driver called xclk, so ghost0 is a chip on the board that nothing
	// serves.
	ConformanceIoctl()
	    : LoadedSampleDrivers({{"hclk0", HCLK_DRV_NAME, "i2c-0", 0},
				   {"tcxo0", TCXO_DRV_NAME, "i2c-1", 0},
				   {"ghost0", "xclk", "spi-0", 1}},
				  &Monotonic, nullptr)
	{
	}
	static void Monotonic(void *, uint32_t *seconds, uint32_t *hundredths)
	{
		struct timespec ts;
		// The monotonic clock does not jump when the host's time is set. Dividing the nanoseconds
		// by ten million gives 0 to 99.
		clock_gettime(CLOCK_MONOTONIC, &ts);
		*seconds = static_cast<uint32_t>(ts.tv_sec);
		*hundredths = static_cast<uint32_t>(ts.tv_nsec / 10000000);
	}
};

TEST_F(ConformanceIoctl, EveryCommandOnEveryChipAsInTheKernel)
{
	// All rows share the chips set up once for this test, so a time set or a halt cleared by one
	// row is what the next rows find, and their order matters.
	for (const rtc_ioctl_row &r : kIoctlRows) {
		if (r.kernel_only)
			continue;
		if (r.fault != nullptr) {
			ASSERT_EQ(InjectFault(r), 0) << r.name << ": " << r.fault_param << " " << r.fault;
		}
		union {
			rtc_time_info t;
			uint32_t word;
			uint8_t bytes[16];
		} buf;
		// Fills the buffer with a pattern no answer should contain: a record the ioctl reports as
		// read but never wrote fails RecordValid.
		std::memset(&buf, 0xA5, sizeof buf);
		if (r.arg == RTC_ARG_BAD_TIME)
			buf.t = Rec(0, 0, 0, 12, 1, 1, 13, 24);
		if (r.arg == RTC_ARG_NOW)
			buf.t = RecordOf(time(nullptr));
		// The ioctl takes an address from this mapping, not the plain pointer. It is undone in
		// each round, since buf lives only that long.
		const unsigned long addr =
			rtc_host_user_map(&buf, sizeof buf, RTC_HOST_USER_READ | RTC_HOST_USER_WRITE);
		ASSERT_NE(addr, 0ul) << r.name;
		ClearObservations();
		const int fd = rtc_host_open((std::string("/dev/") + r.chip).c_str());
		ASSERT_GE(fd, 0) << r.name;
		// Taken on both sides of the call, so that a slow run widens the window for the near_now
		// check instead of failing it.
		const time_t before = time(nullptr);
		const long result = rtc_host_ioctl(fd, r.cmd, r.arg == RTC_ARG_NULL ? 0 : addr);
		const time_t now = time(nullptr);
		EXPECT_EQ(rtc_host_close(fd), 0) << r.name;
		rtc_host_user_unmap(addr);

		EXPECT_EQ(result, r.result) << r.name;
		EXPECT_EQ(BcdLines(), static_cast<size_t>(r.bcd_lines)) << r.name << "\n"
									<< ::testing::PrintToString(Log());
		if (result == 0 && r.cmd == RTC_IOCTL_GET_TIME) {
			EXPECT_TRUE(RecordValid(buf.t))
				<< r.name << ": " << ::testing::PrintToString(Bytes(buf.t));
		}
		// A negative word in the row means that there is no value to compare.
		if (result == 0 && r.word >= 0) {
			EXPECT_EQ(buf.word, static_cast<uint32_t>(r.word)) << r.name;
		}
		// A chip set from the system's clock keeps whole seconds: a second behind at most.
		if (result == 0 && r.near_now) {
			EXPECT_GE(RecordSeconds(buf.t), before - 1) << r.name;
			EXPECT_LE(RecordSeconds(buf.t), now + 1) << r.name;
		}
	}
}

} // namespace
} // namespace rtc_test
