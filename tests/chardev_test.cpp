// The per-chip device file as a user program sees it: open, release and
// the six ioctl commands on /dev/<chip>, with real user memory ranges.
#include <condition_variable>
#include <optional>
#include <set>

#include <rtc/rtc_ioctl.h>

#include "rtc_fixture.h"

namespace rtc_test
{
namespace
{

using namespace std::chrono_literals;

constexpr int kR = RTC_HOST_USER_READ;
constexpr int kW = RTC_HOST_USER_WRITE;
constexpr int kRW = kR | kW;
constexpr long kNoChip = -19;
constexpr long kFault = -14;
// A number that is none of the six and a missing entry point return different codes, so a program
// can tell a wrong request from a driver that lacks the function.
constexpr long kNoSuchCmd = RTC_CODE(RTC_OP_IOCTL, 0, 0);
constexpr long kDrvNull = RTC_CODE(RTC_OP_IOCTL, 1, 0);

/* The six commands, with the entry point each reaches and the number as the messages print it. */
struct Command {
	unsigned int cmd;
	const char *slot;
	// The messages print the number as a signed int. 0x40085301 reads 1074287361, while a write
	// command such as 0x80085300 has the top bit set and reads -2146938112.
	const char *printed;
};

const Command kCommands[] = {
	{RTC_IOCTL_SET_TIME, "set_time", "-2146938112"},
	{RTC_IOCTL_GET_TIME, "get_time", "1074287361"},
	{RTC_IOCTL_GET_BATTERYALARM, "get_batteryalarm", "1074287362"},
	{RTC_IOCTL_GET_TEMPERATURE, "get_temperature", "1074287363"},
	{RTC_IOCTL_CLEAR_HALT, "clear_halt", "-2146938108"},
	{RTC_IOCTL_GET_CAPABILITY, "get_capability", "1074287365"},
};

// 12:34:56.78, Friday 1 March of year 24, in both forms.
const rtc_time_info kBin = Rec(78, 56, 34, 12, 5, 1, 3, 24);
// The same instant with each decimal pair as hex digits: 78 becomes 0x78. Tests feed one form in
// and expect the other out, so the two constants must be changed together.
const rtc_time_info kBcd = Rec(0x78, 0x56, 0x34, 0x12, 0x05, 0x01, 0x03, 0x24);

/*
 * Eight bytes of a program's memory holding a pattern (or a record), of
 * which the first len bytes are mapped with prot (prot 0: not mapped).
 */
class UserBuf
{
      public:
	explicit UserBuf(int prot, size_t len = 8) : UserBuf(prot, len, nullptr) {}
	UserBuf(int prot, size_t len, const rtc_time_info *content)
	{
		// The 0xAA fill makes bytes that nobody wrote recognisable, both in the buffers that must
		// stay untouched and behind a four-byte answer.
		std::memset(bytes_, 0xAA, sizeof bytes_);
		if (content != nullptr)
			std::memcpy(bytes_, content, sizeof *content);
		// Unmapped: user addresses that exist but give no access.
		addr_ = rtc_host_user_map(bytes_, prot != 0 ? len : sizeof bytes_, prot);
		// A zero address would look like the argument 0 that some cases pass on purpose.
		EXPECT_NE(addr_, 0ul);
	}
	// Unmapping with the scope lets the loops make a new buffer for each case without leaving old
	// ranges mapped.
	~UserBuf() { rtc_host_user_unmap(addr_); }
	// A copy would unmap the same address a second time.
	UserBuf(const UserBuf &) = delete;
	UserBuf &operator=(const UserBuf &) = delete;

	unsigned long arg() const { return addr_; }
	std::vector<uint8_t> bytes() const { return {bytes_, bytes_ + sizeof bytes_}; }
	// Reads the first four bytes in host byte order through memcpy, so the value compares directly
	// with the word given to the fake driver.
	uint32_t word() const
	{
		uint32_t w;
		std::memcpy(&w, bytes_, sizeof w);
		return w;
	}

      private:
	alignas(8) uint8_t bytes_[8];
	unsigned long addr_;
};

// Counts the allocations held at this moment; tests compare two readings, since the absolute
// number depends on what the fixture has created.
long Allocations()
{
	return Resources().allocations;
}

/*
 * c0 and c1 are bound to drv0, whose get_time hands out kBcd; "lonely"
 * names a driver that never registers. Files opened through Open() are
 * closed before the module stops.
 */
class ChardevTest : public BoundChipTest
{
      protected:
	// c0 and c1 share one driver, so tests can separate what is kept per chip from what is kept
	// per driver. The driver name of "lonely" is free for a test to register later.
	ChardevTest()
	    : BoundChipTest({{"c0", "drv0", "i2c-0", 0},
			     {"c1", "drv0", "i2c-1", 0},
			     {"lonely", "nodrv", "i2c-0", 0}},
			    "drv0")
	{
	}

	void SetUp() override
	{
		BoundChipTest::SetUp();
		// An ASSERT that fails in the base SetUp returns only from that function. Without this
		// check the set-up would go on with chips that may not exist.
		if (HasFatalFailure())
			return;
		drv_.TimeRecords({kBcd});
		// Binding the chips has already called the driver's init, so log and call list are emptied
		// here for the tests to see only their own effects.
		ClearObservations();
		drv_.ClearCalls();
		c0_ = rtc_chip_find_by_name("c0");
		ASSERT_NE(c0_, nullptr);
	}
	// Empties every result queue and restores the good time record, so that nothing a case queued
	// and did not use reaches the next one.
	void ResetScripts()
	{
		for (const Command &c : kCommands)
			drv_.Script(c.slot, {});
		drv_.TimeRecords({kBcd});
	}

	// A plain pointer that does not keep the descriptor alive: once the chip is removed, it is
	// valid only while an open file still holds the descriptor.
	rtc_desc *c0_ = nullptr;
};

// Adds nothing to the fixture; it only gives the tests a suite name of their own, as the other
// empty classes below do.
class ChardevOpen : public ChardevTest
{
};

TEST_F(ChardevOpen, NumberThatNoChipHoldsFailsAndLeavesNoChipInTheFile)
{
	ASSERT_EQ(rtc_device_create(board_.Add("gone", "drv0")), 0);
	// The number has to be read while the chip is still listed, because the next line removes it.
	const uint32_t gone = rtc_chip_find_by_name("gone")->devno;
	ASSERT_EQ(rtc_device_destroy("gone"), 0);
	const struct {
		const char *what;
		uint32_t devno;
	} kCases[] = {
		{"free minor of the region", g_rtc_devno + 15},
		{"just past the region", g_rtc_devno + 16},
		{"c0's minor under another major",
		 rtc_host_mkdev(rtc_host_major(c0_->devno) + 1, c0_->minor)},
		{"number of a removed chip", gone},
	};
	for (const auto &c : kCases) {
		ClearObservations();
		// The file starts with a non-null private_data, so finding null afterwards proves that the
		// failing open cleared it.
		int sentinel = 0;
		// rtc_open is called directly with an inode made by hand, since these numbers belong to no
		// chip whose node could be opened.
		inode node{c.devno};
		file f{&sentinel, &node};
		EXPECT_EQ(rtc_open(&node, &f), -19) << c.what;
		EXPECT_EQ(f.private_data, nullptr) << c.what;
		EXPECT_EQ(Log(), std::vector<LogLine>{Fail("rtc open fail no chip")}) << c.what;
	}
}

TEST_F(ChardevOpen, FileKeepsItsChipUntilReleaseWithOrWithoutADriver)
{
	// The case that unregisters the driver comes last, because nothing registers it again and c0
	// stays unbound from then on.
	const struct {
		const char *chip;
		bool unregister_before_release;
	} kCases[] = {{"c0", false}, {"lonely", false}, {"c0", true}};
	for (const auto &c : kCases) {
		const std::string context =
			std::string(c.chip) + (c.unregister_before_release ? ", driver gone" : "");
		ClearObservations();
		rtc_desc *desc = rtc_chip_find_by_name(c.chip);
		ASSERT_NE(desc, nullptr) << context;
		inode node{desc->devno};
		file f{nullptr, &node};
		EXPECT_EQ(rtc_open(&node, &f), 0) << context;
		// The file holds the descriptor itself and not the number, which is what lets it outlast
		// the driver's binding.
		EXPECT_EQ(f.private_data, desc) << context;
		if (c.unregister_before_release) {
			EXPECT_EQ(drv_.Unregister(), 0) << context;
		}
		EXPECT_EQ(rtc_release(&node, &f), 0) << context;
		EXPECT_EQ(f.private_data, nullptr) << context;
		EXPECT_EQ(Log(), std::vector<LogLine>{}) << context;
	}
}

TEST_F(ChardevOpen, UnboundChipOpensAndEveryCommandFindsNoDriver)
{
	const int fd = Open("lonely");
	ASSERT_GE(fd, 0);
	rtc_desc *lonely = rtc_chip_find_by_name("lonely");
	// 7 and 0 are not valid commands, yet they must give the same -19 here: the test for a driver
	// comes before the command number is looked at.
	std::vector<unsigned int> cmds = {7, 0};
	for (const Command &c : kCommands)
		cmds.push_back(c.cmd);
	const auto refused = [&](const std::string &context) {
		for (unsigned int cmd : cmds) {
			ClearObservations();
			// The buffer is fully accessible and holds a valid record, so the missing driver is
			// the only possible reason to refuse.
			UserBuf buf(kRW, 8, &kBin);
			const unsigned long locks = Locks(lonely);
			EXPECT_EQ(rtc_host_ioctl(fd, cmd, buf.arg()), kNoChip) << context << ", cmd " << cmd;
			EXPECT_EQ(Log(), std::vector<LogLine>{Fail("rtc ioctl no chip or no driver")})
				<< context << ", cmd " << cmd;
			// An unchanged lock count shows that the chip was refused before its mutex was taken.
			EXPECT_EQ(Locks(lonely), locks) << context << ", cmd " << cmd << ": no mutex";
		}
	};
	refused("unbound");

	// The binding is read at every command: the same file follows the driver.
	FakeDriver late("nodrv");
	// Registering binds the waiting chip at once, which shows as init:lonely ahead of the command.
	// The file opened before that must now reach the driver without being reopened.
	ASSERT_EQ(Register(late), 0);
	EXPECT_EQ(rtc_host_ioctl(fd, RTC_IOCTL_CLEAR_HALT, 0), 0);
	EXPECT_EQ(late.CallNames(), (std::vector<std::string>{"init:lonely", "clear_halt:lonely"}));
	EXPECT_EQ(late.Unregister(), 0);
	refused("driver unregistered");
}

class ChardevFailure : public ChardevTest
{
};

/* Every failure of a command on a bound chip: its own messages, then the closing one. */
TEST_F(ChardevFailure, OwnMessagesThenClosingMessageAndTheResult)
{
	// A separate value is needed because prot 0 already means an address that exists but gives no
	// access.
	constexpr int kNullArg = -1; // pass 0 as the argument
	const rtc_time_info month13 = Rec(78, 56, 34, 12, 5, 1, 13, 24);
	// The year byte is signed, so 0xC8, which is 200, reads as 200 - 256 = -56, the year printed
	// in the expected message.
	const rtc_time_info year_c8 = Rec(0, 0, 0, 0, 1, 1, 3, 0xC8);
	// The units digit of the year is 0xA, so the record has no decimal meaning although the driver
	// reports success.
	const rtc_time_info bad_bcd = Rec(0x00, 0x59, 0x59, 0x23, 0x07, 0x31, 0x12, 0x9A);
	// A record that cannot be decoded is dumped in two lines, once per attempt. Three attempts
	// give six lines and the closing message makes seven.
	const LogLine dump_date =
		Info("time_bcd: year[0x9a] month[0x12] day_of_month[0x31] day_of_week[0x7]");
	const LogLine dump_time = Info("time_bcd: hour[0x23] min[0x59] second[0x59] ms[0]");
	const struct {
		const char *what;
		unsigned int cmd;
		long expected;
		std::vector<LogLine> log;
		// Checked against all calls and against the calls of the command's own entry point, so a
		// call to a wrong entry point fails the case as well.
		size_t driver_calls = 0;
		int prot = kRW;			   // of the buffer; 0 unmapped, kNullArg for argument 0
		size_t mapped = 8;		   // bytes of the buffer mapped
		const rtc_time_info *in = nullptr; // the buffer's record; else a pattern
		const char *drop = nullptr;	   // entry point removed from the driver
		// Results of successive driver calls. Get time tries three times and returns the last
		// result: -5, -6, -7 ends as -7.
		std::deque<int> results = {};
		std::deque<rtc_time_info> records = {};
		// False only where the range ends inside the data, as a copy may then have written the
		// bytes that fit before it failed.
		bool untouched = true; // the buffer keeps its contents
	} kCases[] = {
		// Unknown numbers, near misses of the six included: the number is compared whole.
		{.what = "command 7",
		 .cmd = 7,
		 .expected = kNoSuchCmd,
		 .log = {Fail("rtc c0 ioctl no such cmd 7"),
			 Fail(std::string("rtc c0 cmd 7 fail ret:") +
			      std::to_string(rtc_code(RTC_OP_IOCTL, 0)))}},
		{.what = "0x40085300: read, number 0",
		 .cmd = 0x40085300u,
		 .expected = kNoSuchCmd,
		 .log = {Fail("rtc c0 ioctl no such cmd 1074287360"),
			 Fail(std::string("rtc c0 cmd 1074287360 fail ret:") +
			      std::to_string(rtc_code(RTC_OP_IOCTL, 0)))}},
		{.what = "0x80085305: write, number 5",
		 .cmd = 0x80085305u,
		 .expected = kNoSuchCmd,
		 .log = {Fail("rtc c0 ioctl no such cmd -2146938107"),
			 Fail(std::string("rtc c0 cmd -2146938107 fail ret:") +
			      std::to_string(rtc_code(RTC_OP_IOCTL, 0)))}},
		{.what = "0x40105301: size 16, number 1",
		 .cmd = 0x40105301u,
		 .expected = kNoSuchCmd,
		 .log = {Fail("rtc c0 ioctl no such cmd 1074811649"),
			 Fail(std::string("rtc c0 cmd 1074811649 fail ret:") +
			      std::to_string(rtc_code(RTC_OP_IOCTL, 0)))}},

		// A missing entry point, whatever the address.
		{.what = "set time, no set_time",
		 .cmd = RTC_IOCTL_SET_TIME,
		 .expected = kDrvNull,
		 .log = {Fail("rtc c0 ioctl cmd -2146938112 drv null"),
			 Fail(std::string("rtc c0 cmd -2146938112 fail ret:") +
			      std::to_string(rtc_code(RTC_OP_IOCTL, 1)))},
		 .prot = kR,
		 .in = &kBin,
		 .drop = "set_time"},
		{.what = "get time, no get_time, unmapped",
		 .cmd = RTC_IOCTL_GET_TIME,
		 .expected = kDrvNull,
		 .log = {Fail("rtc c0 ioctl cmd 1074287361 drv null"),
			 Fail(std::string("rtc c0 cmd 1074287361 fail ret:") +
			      std::to_string(rtc_code(RTC_OP_IOCTL, 1)))},
		 .prot = 0,
		 .drop = "get_time"},
		{.what = "alarm, no get_batteryalarm, unmapped",
		 .cmd = RTC_IOCTL_GET_BATTERYALARM,
		 .expected = kDrvNull,
		 .log = {Fail("rtc c0 ioctl cmd 1074287362 drv null"),
			 Fail(std::string("rtc c0 cmd 1074287362 fail ret:") +
			      std::to_string(rtc_code(RTC_OP_IOCTL, 1)))},
		 .prot = 0,
		 .drop = "get_batteryalarm"},
		{.what = "temperature, no get_temperature, argument 0",
		 .cmd = RTC_IOCTL_GET_TEMPERATURE,
		 .expected = kDrvNull,
		 .log = {Fail("rtc c0 ioctl cmd 1074287363 drv null"),
			 Fail(std::string("rtc c0 cmd 1074287363 fail ret:") +
			      std::to_string(rtc_code(RTC_OP_IOCTL, 1)))},
		 .prot = kNullArg,
		 .drop = "get_temperature"},
		{.what = "clear halt, no clear_halt",
		 .cmd = RTC_IOCTL_CLEAR_HALT,
		 .expected = kDrvNull,
		 .log = {Fail("rtc c0 ioctl cmd -2146938108 drv null"),
			 Fail(std::string("rtc c0 cmd -2146938108 fail ret:") +
			      std::to_string(rtc_code(RTC_OP_IOCTL, 1)))},
		 .prot = kNullArg,
		 .drop = "clear_halt"},
		{.what = "capability, no get_capability, read-only",
		 .cmd = RTC_IOCTL_GET_CAPABILITY,
		 .expected = kDrvNull,
		 .log = {Fail("rtc c0 ioctl cmd 1074287365 drv null"),
			 Fail(std::string("rtc c0 cmd 1074287365 fail ret:") +
			      std::to_string(rtc_code(RTC_OP_IOCTL, 1)))},
		 .prot = kR,
		 .drop = "get_capability"},

		// Set time: the record is copied in and validated before the entry point is looked at.
		{.what = "set time, unmapped",
		 .cmd = RTC_IOCTL_SET_TIME,
		 .expected = kFault,
		 .log = {Fail("rtc c0 ioctl set time copy from user fail"),
			 Fail("rtc c0 cmd -2146938112 fail ret:-14")},
		 .prot = 0,
		 .in = &kBin},
		{.what = "set time, unmapped, no set_time",
		 .cmd = RTC_IOCTL_SET_TIME,
		 .expected = kFault,
		 .log = {Fail("rtc c0 ioctl set time copy from user fail"),
			 Fail("rtc c0 cmd -2146938112 fail ret:-14")},
		 .prot = 0,
		 .in = &kBin,
		 .drop = "set_time"},
		{.what = "set time, write-only",
		 .cmd = RTC_IOCTL_SET_TIME,
		 .expected = kFault,
		 .log = {Fail("rtc c0 ioctl set time copy from user fail"),
			 Fail("rtc c0 cmd -2146938112 fail ret:-14")},
		 .prot = kW,
		 .in = &kBin},
		{.what = "set time, 7 of 8 bytes readable",
		 .cmd = RTC_IOCTL_SET_TIME,
		 .expected = kFault,
		 .log = {Fail("rtc c0 ioctl set time copy from user fail"),
			 Fail("rtc c0 cmd -2146938112 fail ret:-14")},
		 .prot = kR,
		 .mapped = 7,
		 .in = &kBin},
		{.what = "set time, month 13",
		 .cmd = RTC_IOCTL_SET_TIME,
		 .expected = kFault,
		 .log = {Fail("rtc set time c0 time to bcd check time fail"),
			 Fail("rtc set date [24-13-01], time [12:34:56:78], day_of_week 5"),
			 Fail("rtc c0 cmd -2146938112 fail ret:-14")},
		 .prot = kR,
		 .in = &month13},
		{.what = "set time, month 13, no set_time",
		 .cmd = RTC_IOCTL_SET_TIME,
		 .expected = kFault,
		 .log = {Fail("rtc set time c0 time to bcd check time fail"),
			 Fail("rtc set date [24-13-01], time [12:34:56:78], day_of_week 5"),
			 Fail("rtc c0 cmd -2146938112 fail ret:-14")},
		 .prot = kR,
		 .in = &month13,
		 .drop = "set_time"},
		{.what = "set time, year byte 0xC8",
		 .cmd = RTC_IOCTL_SET_TIME,
		 .expected = kFault,
		 .log = {Fail("rtc set time c0 time to bcd check time fail"),
			 Fail("rtc set date [-56-03-01], time [00:00:00:00], day_of_week 1"),
			 Fail("rtc c0 cmd -2146938112 fail ret:-14")},
		 .prot = kR,
		 .in = &year_c8},

		// Copies out: the driver runs first. A partial copy may have written a prefix.
		{.what = "get time, unmapped",
		 .cmd = RTC_IOCTL_GET_TIME,
		 .expected = kFault,
		 .log = {Fail("rtc c0 get time copy to user fail"),
			 Fail("rtc c0 cmd 1074287361 fail ret:-14")},
		 .driver_calls = 1,
		 .prot = 0},
		{.what = "get time, read-only",
		 .cmd = RTC_IOCTL_GET_TIME,
		 .expected = kFault,
		 .log = {Fail("rtc c0 get time copy to user fail"),
			 Fail("rtc c0 cmd 1074287361 fail ret:-14")},
		 .driver_calls = 1,
		 .prot = kR},
		{.what = "get time, 7 of 8 bytes writable",
		 .cmd = RTC_IOCTL_GET_TIME,
		 .expected = kFault,
		 .log = {Fail("rtc c0 get time copy to user fail"),
			 Fail("rtc c0 cmd 1074287361 fail ret:-14")},
		 .driver_calls = 1,
		 .prot = kW,
		 .mapped = 7,
		 .untouched = false},
		{.what = "alarm, unmapped",
		 .cmd = RTC_IOCTL_GET_BATTERYALARM,
		 .expected = kFault,
		 .log = {Fail("rtc c0 get volt copy to user fail"),
			 Fail("rtc c0 cmd 1074287362 fail ret:-14")},
		 .driver_calls = 1,
		 .prot = 0},
		{.what = "alarm, read-only",
		 .cmd = RTC_IOCTL_GET_BATTERYALARM,
		 .expected = kFault,
		 .log = {Fail("rtc c0 get volt copy to user fail"),
			 Fail("rtc c0 cmd 1074287362 fail ret:-14")},
		 .driver_calls = 1,
		 .prot = kR},
		{.what = "temperature, unmapped",
		 .cmd = RTC_IOCTL_GET_TEMPERATURE,
		 .expected = kFault,
		 .log = {Fail("rtc ioctl get temperature copy to user fail"),
			 Fail("rtc c0 cmd 1074287363 fail ret:-14")},
		 .driver_calls = 1,
		 .prot = 0},
		{.what = "temperature, 3 of 4 bytes writable",
		 .cmd = RTC_IOCTL_GET_TEMPERATURE,
		 .expected = kFault,
		 .log = {Fail("rtc ioctl get temperature copy to user fail"),
			 Fail("rtc c0 cmd 1074287363 fail ret:-14")},
		 .driver_calls = 1,
		 .prot = kW,
		 .mapped = 3,
		 .untouched = false},
		{.what = "capability, argument 0",
		 .cmd = RTC_IOCTL_GET_CAPABILITY,
		 .expected = kFault,
		 .log = {Fail("rtc ioctl get capability to user fail"),
			 Fail("rtc c0 cmd 1074287365 fail ret:-14")},
		 .driver_calls = 1,
		 .prot = kNullArg},

		// The driver's own failure, of either sign: nothing is copied.
		{.what = "set time, driver 3",
		 .cmd = RTC_IOCTL_SET_TIME,
		 .expected = 3,
		 .log = {Fail("rtc c0 cmd -2146938112 fail ret:3")},
		 .driver_calls = 1,
		 .prot = kR,
		 .in = &kBin,
		 .results = {3}},
		{.what = "set time, driver -5",
		 .cmd = RTC_IOCTL_SET_TIME,
		 .expected = -5,
		 .log = {Fail("rtc c0 cmd -2146938112 fail ret:-5")},
		 .driver_calls = 1,
		 .prot = kR,
		 .in = &kBin,
		 .results = {-5}},
		{.what = "get time, three driver failures",
		 .cmd = RTC_IOCTL_GET_TIME,
		 .expected = -7,
		 .log = {Fail("rtc c0 cmd 1074287361 fail ret:-7")},
		 .driver_calls = 3,
		 .results = {-5, -6, -7}},
		{.what = "get time, three bad records",
		 .cmd = RTC_IOCTL_GET_TIME,
		 .expected = -1,
		 .log = {dump_date, dump_time, dump_date, dump_time, dump_date, dump_time,
			 Fail("rtc c0 cmd 1074287361 fail ret:-1")},
		 .driver_calls = 3,
		 .results = {0, 0, 0},
		 .records = {bad_bcd}},
		{.what = "alarm, driver 3",
		 .cmd = RTC_IOCTL_GET_BATTERYALARM,
		 .expected = 3,
		 .log = {Fail("rtc c0 cmd 1074287362 fail ret:3")},
		 .driver_calls = 1,
		 .results = {3}},
		{.what = "temperature, driver -5",
		 .cmd = RTC_IOCTL_GET_TEMPERATURE,
		 .expected = -5,
		 .log = {Fail("rtc c0 cmd 1074287363 fail ret:-5")},
		 .driver_calls = 1,
		 .results = {-5}},
		{.what = "capability, driver 3",
		 .cmd = RTC_IOCTL_GET_CAPABILITY,
		 .expected = 3,
		 .log = {Fail("rtc c0 cmd 1074287365 fail ret:3")},
		 .driver_calls = 1,
		 .results = {3}},
		{.what = "clear halt, driver 3",
		 .cmd = RTC_IOCTL_CLEAR_HALT,
		 .expected = 3,
		 .log = {Fail("rtc c0 cmd -2146938108 fail ret:3")},
		 .driver_calls = 1,
		 .prot = kNullArg,
		 .results = {3}},
	};
	// One file serves all cases, so a failed command must also leave the file usable for the next.
	const int fd = Open("c0");
	ASSERT_GE(fd, 0);
	for (const auto &c : kCases) {
		ClearObservations();
		drv_.ClearCalls();
		ResetScripts();
		// The status readers write a word, so a copy that should not happen would show.
		for (const char *slot : {"get_batteryalarm", "get_temperature", "get_capability"})
			drv_.Word(slot, 0x01020304u);
		// Stays empty for a number that is none of the six. The call count is then taken for an
		// empty name and has to be 0, as those cases expect no driver call.
		const char *slot = "";
		for (const Command &k : kCommands)
			slot = k.cmd == c.cmd ? k.slot : slot;
		if (!c.results.empty())
			drv_.Script(slot, c.results);
		if (!c.records.empty())
			drv_.TimeRecords(c.records);
		// Dropping an entry point changes the driver's live table. The copy is put back right
		// after the ioctl, or every later case would run with the function missing.
		const rtc_drv_ops saved = drv_.ops();
		if (c.drop != nullptr)
			drv_.Drop(c.drop);
		// For argument 0 a buffer is still made, without access and without passing its address,
		// so that the comparison of its contents works the same in every case.
		UserBuf buf(c.prot == kNullArg ? 0 : c.prot, c.mapped, c.in);
		const std::vector<uint8_t> before = buf.bytes();
		const unsigned long locks = Locks(c0_);

		EXPECT_EQ(rtc_host_ioctl(fd, c.cmd, c.prot == kNullArg ? 0 : buf.arg()), c.expected)
			<< c.what;
		drv_.ops() = saved;

		EXPECT_EQ(Log(), c.log) << c.what;
		EXPECT_EQ(drv_.Calls().size(), c.driver_calls) << c.what;
		EXPECT_EQ(drv_.CallCount(slot), c.driver_calls) << c.what;
		// The mutex must be held during each driver call and free after the command returns, on
		// the failure paths too.
		for (const Call &call : drv_.Calls())
			EXPECT_TRUE(call.chip_mutex_held) << c.what;
		EXPECT_FALSE(rtc_host_mutex_is_held(&c0_->rtc_mutex)) << c.what;
		// Counts unknown numbers and missing entry points too, so both are decided under the
		// mutex. The three attempts of get time share a single hold.
		EXPECT_EQ(Locks(c0_) - locks, 1u) << c.what << ": every command takes the mutex once";
		if (c.untouched) {
			EXPECT_EQ(buf.bytes(), before) << c.what;
		}
	}
}

class ChardevCommand : public ChardevTest
{
};

TEST_F(ChardevCommand, SetTimeTakesEightBytesAndHandsTheDriverBcd)
{
	const int fd = Open("c0");
	ASSERT_GE(fd, 0);
	UserBuf buf(kR, 8, &kBin); // copying in needs readable memory only
	EXPECT_EQ(rtc_host_ioctl(fd, RTC_IOCTL_SET_TIME, buf.arg()), 0);
	// The bytes stand in record order, hundredths first: 78 in the program's record reaches the
	// driver as 0x78, and year 24 comes last as 0x24.
	EXPECT_EQ(drv_.LastSetBytes(),
		  (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0x05, 0x01, 0x03, 0x24}));
	EXPECT_EQ(drv_.CallNames(), std::vector<std::string>{"set_time:c0"});
	// The conversion to BCD must work on a copy, since the program's own record has to stay
	// binary.
	EXPECT_EQ(buf.bytes(), Bytes(kBin));
	EXPECT_EQ(Log(), std::vector<LogLine>{});
}

TEST_F(ChardevCommand, GetTimeCopiesTheBinaryRecord)
{
	const int fd = Open("c0");
	ASSERT_GE(fd, 0);
	// 0xD9 has a flag in its top bit; without it the value is 0x59, so the program must read
	// second 59. Each attempt sleeps once, the first included: one sleep for a record that is
	// valid at once, three for two failures and a success.
	const struct {
		const char *what;
		std::deque<int> results;
		rtc_time_info bcd;
		rtc_time_info expected;
		unsigned long sleeps;
	} kCases[] = {
		{"valid at once", {0}, kBcd, kBin, 1},
		{"second 0xD9 after two failures",
		 {-5, -5, 0},
		 Rec(0x00, 0xD9, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00),
		 Rec(0, 59, 0, 0, 1, 1, 1, 0),
		 3},
	};
	for (const auto &c : kCases) {
		ClearObservations();
		drv_.Script("get_time", c.results);
		drv_.TimeRecords({c.bcd});
		UserBuf buf(kW); // copying out needs writable memory only
		// The sleep counter runs on across cases, so only the difference belongs to this command.
		const unsigned long sleeps = rtc_host_msleep_calls();
		EXPECT_EQ(rtc_host_ioctl(fd, RTC_IOCTL_GET_TIME, buf.arg()), 0) << c.what;
		EXPECT_EQ(buf.bytes(), Bytes(c.expected)) << c.what;
		EXPECT_EQ(rtc_host_msleep_calls() - sleeps, c.sleeps) << c.what;
		EXPECT_EQ(Log(), std::vector<LogLine>{}) << c.what;
	}
}

TEST_F(ChardevCommand, StatusWordIsFourBytesAsTheDriverWroteIt)
{
	const int fd = Open("c0");
	ASSERT_GE(fd, 0);
	for (const Command &k : kCommands) {
		// Only these three commands return a status word; the others take or return a record, or
		// use no argument.
		if (k.cmd != RTC_IOCTL_GET_BATTERYALARM && k.cmd != RTC_IOCTL_GET_TEMPERATURE &&
		    k.cmd != RTC_IOCTL_GET_CAPABILITY)
			continue;
		ClearObservations();
		drv_.Word(k.slot, 0x11223344u);
		{
			UserBuf buf(kW);
			EXPECT_EQ(rtc_host_ioctl(fd, k.cmd, buf.arg()), 0) << k.slot;
			EXPECT_EQ(buf.word(), 0x11223344u) << k.slot;
			const std::vector<uint8_t> b = buf.bytes();
			// The command number carries size 8, but the answer is a word of four bytes. The rest
			// of the program's buffer must keep its pattern.
			EXPECT_EQ(std::vector<uint8_t>(b.begin() + 4, b.end()), std::vector<uint8_t>(4, 0xAA))
				<< k.slot << ": bytes 4..7 untouched";
		}
		{
			// With only four bytes mapped, a copy of eight would fail here even if its first half
			// were right.
			UserBuf exact(kW, 4);
			EXPECT_EQ(rtc_host_ioctl(fd, k.cmd, exact.arg()), 0)
				<< k.slot << ": 4 writable bytes suffice";
			EXPECT_EQ(exact.word(), 0x11223344u) << k.slot;
		}
		// A driver that reports success without writing: the program gets 0, not the last word.
		drv_.ClearWord(k.slot);
		{
			UserBuf buf(kW);
			EXPECT_EQ(rtc_host_ioctl(fd, k.cmd, buf.arg()), 0) << k.slot;
			// The word handed to the driver has to be zeroed before every call. Otherwise this
			// read would show 0x11223344 again or whatever the memory held.
			EXPECT_EQ(buf.word(), 0u) << k.slot;
		}
		// One call for each of the three buffers. The list is not cleared between entry points, so
		// the count is taken by name.
		EXPECT_EQ(drv_.CallCount(k.slot), 3u) << k.slot;
		EXPECT_EQ(Log(), std::vector<LogLine>{}) << k.slot;
	}
}

TEST_F(ChardevCommand, ClearHaltNeverTouchesTheArgument)
{
	const int fd = Open("c0");
	ASSERT_GE(fd, 0);
	UserBuf unmapped(0);
	// Argument 0, an address without access and the highest address would each fail if the command
	// tried to copy anything.
	for (const unsigned long arg : {0ul, unmapped.arg(), ~0ul}) {
		drv_.ClearCalls();
		EXPECT_EQ(rtc_host_ioctl(fd, RTC_IOCTL_CLEAR_HALT, arg), 0) << arg;
		EXPECT_EQ(drv_.CallNames(), std::vector<std::string>{"clear_halt:c0"}) << arg;
	}
	EXPECT_EQ(Log(), std::vector<LogLine>{});
}

class ChardevRecheck : public ChardevTest
{
};

// Unbinding clears ops under the chip's mutex. A command that found the chip
// bound and then waited for the mutex fails as for an unbound chip, without
// a closing message, though it took the mutex.
TEST_F(ChardevRecheck, ChipUnboundWhileWaitingForTheMutex)
{
	const int fd = Open("c0");
	ASSERT_GE(fd, 0);
	for (const Command &k : kCommands) {
		ClearObservations();
		drv_.ClearCalls();
		UserBuf buf(kRW, 8, &kBin);
		const unsigned long locks = Locks(c0_);
		long result = 0;
		// Each round needs c0 bound when its command starts. If it were not, the command would
		// fail before the mutex and the lock count below would be 1, not 2.
		ASSERT_TRUE(UnbindWhileCallWaits(c0_, &drv_.ops(), [&] {
			result = rtc_host_ioctl(fd, k.cmd, buf.arg());
		})) << k.slot;

		EXPECT_EQ(result, kNoChip) << k.slot;
		EXPECT_EQ(Log(), std::vector<LogLine>{Fail("rtc ioctl no chip or no driver")}) << k.slot;
		EXPECT_TRUE(drv_.Calls().empty()) << k.slot;
		// The buffer is readable and writable, so an unchanged record shows that nothing was
		// copied out to it.
		EXPECT_EQ(buf.bytes(), Bytes(kBin)) << k.slot;
		EXPECT_EQ(Locks(c0_) - locks, 2u) << k.slot << ": the test's hold and the command's";
		EXPECT_FALSE(rtc_host_mutex_is_held(&c0_->rtc_mutex)) << k.slot;
	}
}

/* Parks the first entry into the driver until Open(); every wait is bounded. */
struct Gate {
	std::mutex m;
	std::condition_variable cv;
	bool entered = false, open = false, timed_out = false;

	// Static, so that it fits the driver's plain function pointer; the gate itself comes in
	// through arg. Waiting on cv releases m, which lets WaitEntered and Open take it meanwhile.
	static void Hook(rtc_desc *, void *arg)
	{
		auto *g = static_cast<Gate *>(arg);
		std::unique_lock<std::mutex> l(g->m);
		g->entered = true;
		g->cv.notify_all();
		// After ten seconds the call goes on and sets timed_out, so a deadlock shows as a failed
		// check and not as a test that hangs.
		if (!g->cv.wait_for(l, 10s, [g] { return g->open; }))
			g->timed_out = true;
	}
	bool WaitEntered()
	{
		std::unique_lock<std::mutex> l(m);
		return cv.wait_for(l, 10s, [this] { return entered; });
	}
	// The flag stays set, so an entry after this call passes straight through and no wake-up is
	// lost if Open comes before the wait.
	void Open()
	{
		std::lock_guard<std::mutex> l(m);
		open = true;
		cv.notify_all();
	}
};

/* Installs a hook in a fake driver for the scope. */
class ScopedHook
{
      public:
	// The driver keeps only the raw pointer, so arg must outlive this object. Callers declare the
	// gate or meeting first and the hook after it, which destroys them in the right order.
	ScopedHook(FakeDriver &d, void (*fn)(rtc_desc *, void *), void *arg) : d_(d)
	{
		d_.while_inside = fn;
		d_.while_inside_arg = arg;
	}
	~ScopedHook()
	{
		d_.while_inside = nullptr;
		d_.while_inside_arg = nullptr;
	}
	ScopedHook(const ScopedHook &) = delete;
	ScopedHook &operator=(const ScopedHook &) = delete;

      private:
	FakeDriver &d_;
};

class ChardevUnbind : public ChardevTest
{
};

// Unbinding waits for the command inside the driver, and exit runs after it,
// with the chip already unbound.
TEST_F(ChardevUnbind, WaitsForTheCommandInsideTheDriverThenExitRuns)
{
	// Unregistering the driver unbinds both of its chips, so exit runs for c0 and c1. Removing c0
	// leaves c1 bound and gives a single exit. In both cases the command's own call must be listed
	// first.
	const struct {
		const char *what;
		bool remove_chip;
		std::vector<std::string> calls;
	} kCases[] = {
		{"driver unregistration", false, {"clear_halt:c0", "exit:c0", "exit:c1"}},
		{"chip removal", true, {"clear_halt:c0", "exit:c0"}},
	};
	for (const auto &c : kCases) {
		// The case before has unregistered the driver, so c0 must be bound again before it can run
		// a command.
		if (c.remove_chip) {
			ASSERT_EQ(Register(drv_), 0) << c.what;
		}
		const int fd = Open("c0");
		ASSERT_GE(fd, 0) << c.what;
		drv_.ClearCalls();
		const rtc_desc *c0 = rtc_chip_find_by_name("c0");
		// Starts as a non-null pointer, so the null expected below can only come from the load
		// after the unbinding.
		const rtc_drv_ops *ops_at_exit = &drv_.ops();
		long inside_result = -1;
		int unbind_result = -1;
		{
			Gate gate;
			ScopedHook hook(drv_, &Gate::Hook, &gate);
			// Optional, so that the second worker can be started only once the first is known to
			// be inside the driver.
			std::optional<Worker> inside, unbind;
			inside.emplace([&] { inside_result = rtc_host_ioctl(fd, RTC_IOCTL_CLEAR_HALT, 0); });
			ASSERT_TRUE(gate.WaitEntered()) << c.what;
			unbind.emplace([&] {
				unbind_result = c.remove_chip ? rtc_device_destroy("c0") : drv_.Unregister();
			});
			// Waits until the unbinding thread is blocked or has finished. Opening the gate
			// earlier could let the command end first, and the order would then prove nothing.
			ASSERT_TRUE(unbind->WaitAsleepOrDone()) << c.what;
			gate.Open();
			inside->Join();
			unbind->Join();
			EXPECT_FALSE(gate.timed_out) << c.what;
			ops_at_exit = rtc_ops_load(c0); // still readable: the open file holds the descriptor
		}
		EXPECT_EQ(inside_result, 0) << c.what;
		EXPECT_EQ(unbind_result, 0) << c.what;
		EXPECT_EQ(drv_.CallNames(), c.calls) << c.what;
		for (const Call &call : drv_.Calls()) {
			if (call.slot == "exit") {
				// Exit is called without the chip's mutex, unlike the commands; the null ops
				// already keep new commands out.
				EXPECT_FALSE(call.chip_mutex_held) << c.what;
			}
		}
		EXPECT_EQ(ops_at_exit, nullptr) << c.what;
		ClearObservations();
		// The file from before the unbinding is still open, but its next command must find no
		// driver.
		EXPECT_EQ(rtc_host_ioctl(fd, RTC_IOCTL_CLEAR_HALT, 0), kNoChip) << c.what;
		EXPECT_EQ(Close(fd), 0) << c.what;
	}
}

class ChardevRemoval : public ChardevTest
{
};

TEST_F(ChardevRemoval, OpenFilesKeepTheRemovedChipUntilTheLastClose)
{
	const int fd1 = Open("c0"), fd2 = Open("c0");
	ASSERT_GE(fd1, 0);
	ASSERT_GE(fd2, 0);
	// Read now, because the number is needed after the removal, when the chip can no longer be
	// found by name.
	const uint32_t devno = c0_->devno;
	const long allocations = Allocations();

	ASSERT_EQ(rtc_device_destroy("c0"), 0);
	EXPECT_EQ(rtc_chip_find_by_name("c0"), nullptr) << "unlisted at once";
	EXPECT_EQ(rtc_chip_find_by_devno(devno), nullptr);
	EXPECT_EQ(rtc_host_node_lookup("/dev/c0", nullptr), 0);
	// Exit runs at the removal and not at the last close, although two files still hold the
	// descriptor.
	EXPECT_EQ(drv_.CallNames(), std::vector<std::string>{"exit:c0"});
	EXPECT_EQ(Allocations(), allocations) << "the descriptor outlives its removal";

	// A chip made on the freed number is not reached through the old files.
	ASSERT_EQ(rtc_device_create(board_.Add("c9", "drv0")), 0);
	// The new chip must really get the freed number; otherwise the check that the old files do not
	// reach it would mean nothing.
	ASSERT_EQ(rtc_chip_find_by_name("c9")->devno, devno);
	drv_.ClearCalls();
	// The unknown number 7 gives -19 as well, since a removed chip is refused before the command
	// is examined.
	for (const unsigned int cmd : {RTC_IOCTL_CLEAR_HALT, RTC_IOCTL_GET_TEMPERATURE, 7u}) {
		for (const int fd : {fd1, fd2}) {
			ClearObservations();
			UserBuf buf(kRW);
			EXPECT_EQ(rtc_host_ioctl(fd, cmd, buf.arg()), kNoChip) << cmd;
			EXPECT_EQ(Log(), std::vector<LogLine>{Fail("rtc ioctl no chip or no driver")}) << cmd;
		}
	}
	EXPECT_TRUE(drv_.Calls().empty());

	// A new baseline, because the chip just created has added allocations of its own. The first
	// close must leave it unchanged and the second lower it by one.
	const long with_c9 = Allocations();
	EXPECT_EQ(Close(fd1), 0);
	EXPECT_EQ(Allocations(), with_c9) << "the other file still holds the descriptor";
	EXPECT_EQ(Close(fd2), 0);
	EXPECT_EQ(Allocations(), with_c9 - 1) << "freed at the last close";
}

class ChardevRemovalRace : public ChardevTest
{
};

// A command that found its chip bound waits for the mutex while another
// thread removes the chip, whose record then leaves with its creator. The
// command fails as on an unbound chip: "no chip or no driver", -19 and no
// closing message, which would read the chip's name from the record gone.
TEST_F(ChardevRemovalRace, CommandThatFindsItsChipRemovedUnderTheMutexEndsAsUnbound)
{
	for (const Command &k : kCommands) {
		// Every round removes the chip, so each command starts with a fresh r0 and a fresh file.
		ASSERT_EQ(CreateOwn("r0", "drv0"), 0) << k.slot;
		const int fd = Open("r0");
		ASSERT_GE(fd, 0) << k.slot;
		ClearObservations();
		drv_.ClearCalls();
		UserBuf buf(kRW, 8, &kBin);
		long result = 0;
		// The command parks at its first mutex lock, after it has found the chip bound. The
		// removal runs to its end in that gap, so only a second check under the mutex can refuse
		// the command.
		EXPECT_TRUE(RemoveWhileParked(RTC_HOST_PARK_MUTEX_LOCK, 1, [&] {
			result = rtc_host_ioctl(fd, k.cmd, buf.arg());
		})) << k.slot;
		EXPECT_EQ(result, kNoChip) << k.slot;
		EXPECT_EQ(Log(), std::vector<LogLine>{Fail("rtc ioctl no chip or no driver")}) << k.slot;
		// The only driver call is the exit from the removal, so the command did not enter the
		// driver after it.
		EXPECT_EQ(drv_.CallNames(), std::vector<std::string>{"exit:r0"}) << k.slot;
		EXPECT_EQ(buf.bytes(), Bytes(kBin)) << k.slot;
		EXPECT_EQ(Close(fd), 0) << k.slot;
	}
}

// A failing command writes its closing message after it has released the
// mutex, when the chip may be removed and its record gone. The message
// still names the chip, from what the descriptor that the file holds owns.
TEST_F(ChardevRemovalRace, ClosingMessageWrittenOnceTheChipHasGoneStillNamesIt)
{
	// The three cases fail at different stages: inside the driver, at the command number, and
	// while copying out. All of them reach the same closing message.
	const struct {
		const char *what;
		unsigned int cmd;
		int prot; // of the argument
		int driver_result;
		std::vector<LogLine> log; // the last is the closing message, where the command parks
		long result;
	} kCases[] = {
		{"driver failure",
		 RTC_IOCTL_CLEAR_HALT,
		 0,
		 3,
		 {Fail("rtc r0 cmd -2146938108 fail ret:3")},
		 3},
		{"unknown command",
		 7,
		 kRW,
		 0,
		 {Fail("rtc r0 ioctl no such cmd 7"),
		  Fail(std::string("rtc r0 cmd 7 fail ret:") + std::to_string(rtc_code(RTC_OP_IOCTL, 0)))},
		 kNoSuchCmd},
		{"failed copy",
		 RTC_IOCTL_GET_BATTERYALARM,
		 0,
		 0,
		 {Fail("rtc r0 get volt copy to user fail"), Fail("rtc r0 cmd 1074287362 fail ret:-14")},
		 kFault},
	};
	for (const auto &c : kCases) {
		ASSERT_EQ(CreateOwn("r0", "drv0"), 0) << c.what;
		const int fd = Open("r0");
		ASSERT_GE(fd, 0) << c.what;
		// Set for every case but used only by the one that sends clear halt. It is put back to 0
		// right after the run so that the next case starts from a driver that succeeds.
		drv_.Default("clear_halt", c.driver_result);
		ClearObservations();
		drv_.ClearCalls();
		UserBuf buf(c.prot);
		long result = 0;
		// The size of the expected log picks the message to park at: 1 for the driver failure, 2
		// where the command first writes a message of its own.
		EXPECT_TRUE(RemoveWhileParked(RTC_HOST_PARK_ELOG, static_cast<unsigned int>(c.log.size()),
					      [&] { result = rtc_host_ioctl(fd, c.cmd, buf.arg()); }))
			<< c.what;
		drv_.Default("clear_halt", 0);
		EXPECT_EQ(result, c.result) << c.what;
		EXPECT_EQ(Log(), c.log) << c.what;
		// Only the last call is compared, because the driver may have served the command before
		// the exit, as it does for clear halt.
		EXPECT_EQ(drv_.CallNames().back(), "exit:r0") << c.what;
		EXPECT_EQ(Close(fd), 0) << c.what;
	}
}

class ChardevConcurrency : public ChardevTest
{
};

/* Returns once both chips' calls are inside the driver together (bounded). */
struct Meeting {
	std::mutex m;
	std::condition_variable cv;
	// Holds minor numbers and not a count of entries, so two calls on the same chip cannot pass
	// for a meeting of two chips.
	std::set<uint32_t> inside;
	bool met = false, timed_out = false;

	static void Hook(rtc_desc *desc, void *arg)
	{
		auto *g = static_cast<Meeting *>(arg);
		std::unique_lock<std::mutex> l(g->m);
		g->inside.insert(desc->minor);
		// The second chip to arrive sets met and wakes the first. If both chips shared one lock,
		// the first would hold it here until its ten seconds ran out and timed_out would be set.
		if (g->inside.size() == 2) {
			g->met = true;
			g->cv.notify_all();
		} else if (!g->cv.wait_for(l, 10s, [g] { return g->met; })) {
			g->timed_out = true;
		}
	}
};

// Gives up the processor twenty times while inside the driver, so that a second call would have a
// good chance to get in if the mutex did not keep it out.
void Churn(rtc_desc *, void *)
{
	for (int i = 0; i < 20; ++i)
		std::this_thread::yield();
}

TEST_F(ChardevConcurrency, OneChipRunsOneCommandAtATimeTwoChipsRunTogether)
{
	const int fd0 = Open("c0"), fd1 = Open("c1");
	ASSERT_GE(fd0, 0);
	ASSERT_GE(fd1, 0);
	{
		Meeting meeting;
		ScopedHook hook(drv_, &Meeting::Hook, &meeting);
		UserBuf out0(kW), out1(kW);
		long r0 = -1, r1 = -1;
		{
			// The workers live in a block of their own so that both have finished before r0 and r1
			// are read.
			Worker a([&] { r0 = rtc_host_ioctl(fd0, RTC_IOCTL_GET_TEMPERATURE, out0.arg()); });
			Worker b([&] { r1 = rtc_host_ioctl(fd1, RTC_IOCTL_GET_TEMPERATURE, out1.arg()); });
		}
		EXPECT_EQ(r0, 0);
		EXPECT_EQ(r1, 0);
		EXPECT_TRUE(meeting.met) << "commands on two chips never were inside the driver together";
		EXPECT_FALSE(meeting.timed_out);
	}

	// Four threads with 40 rounds make 160 commands, and i % 5 gives each thread every kind of
	// command eight times.
	constexpr int kThreads = 4, kRounds = 40;
	std::atomic<int> failures{0};
	drv_.ClearCalls();
	{
		ScopedHook hook(drv_, &Churn, nullptr);
		std::vector<std::unique_ptr<Worker>> workers;
		for (int t = 0; t < kThreads; ++t) {
			// Each thread has its own file on the same chip, so only the chip's mutex can keep
			// them apart, not something held per file. The lambda copies fd, as the variable ends
			// with the loop pass.
			const int fd = Open("c0");
			ASSERT_GE(fd, 0);
			workers.push_back(std::make_unique<Worker>([&failures, fd] {
				for (int i = 0; i < kRounds; ++i) {
					UserBuf buf(kRW);
					uint32_t word = 0;
					int r = 0;
					switch (i % 5) {
					case 0:
						r = static_cast<int>(rtc_host_ioctl(
							fd, RTC_IOCTL_GET_TEMPERATURE, buf.arg()));
						break;
					case 1:
						// Some rounds go through the functions that take a chip name instead of
						// the device file. Both ways must use the same mutex, or they could meet
						// inside the driver.
						r = drv_rtc_get_batteryalarm("c0", &word);
						break;
					case 2:
						r = static_cast<int>(
							rtc_host_ioctl(fd, RTC_IOCTL_CLEAR_HALT, 0));
						break;
					case 3:
						r = drv_rtc_set_time("c0", &kBin);
						break;
					default:
						r = static_cast<int>(
							rtc_host_ioctl(fd, RTC_IOCTL_GET_TIME, buf.arg()));
						break;
					}
					// Atomic, as all threads add to it; any non-zero result counts once. The sum
					// is read only after the block has ended and the workers with it.
					failures += r != 0;
				}
			}));
		}
	}
	EXPECT_EQ(failures.load(), 0);
	EXPECT_EQ(drv_.MaxInside(), 1) << "two calls were inside one chip's driver at once";
	// 160 calls in all: the scripted record is valid, so get time needs a single attempt and a
	// surplus call would reveal a retry.
	EXPECT_EQ(drv_.Calls().size(), static_cast<size_t>(kThreads * kRounds))
		<< "one driver call per command";
}

} // namespace
} // namespace rtc_test
