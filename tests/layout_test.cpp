// The layout the framework shares with the board configuration, the chip
// drivers and user programs, as this build's processor has it. On the
// target (32-bit big-endian MIPS) that is the layout the board has: a 28-byte
// board record of seven 32-bit words, 32-bit pointers and longs, a
// big-endian status word, the six 32-bit command numbers. On any other
// build the same tests assert that processor's own values, so the suite
// proves the target's layout when it runs under emulation and the host's
// when it runs natively.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <type_traits>

#include <rtc/rtc_ioctl.h>

#include "rtc_fixture.h"

namespace rtc_test
{
namespace
{

/* What the processor of this build is: the target, x86_64, or another (its own predefined sizes). */
struct Abi {
	const char *name;
	size_t pointer;
	size_t long_size;
	size_t time_t_size;
	bool char_signed;
};

#if defined(__mips__)
/* A MIPS build is a target build: it must be the target's ABI (o32, big-endian). */
#define RTC_LAYOUT_TARGET 1
#if __SIZEOF_POINTER__ != 4 || !defined(__MIPSEB__)
#error "a MIPS build is for the target: 32-bit big-endian"
#endif
constexpr Abi kAbi{"mips32 big-endian (the target)", 4, 4, 4, true};
#elif defined(__x86_64__) && defined(__LP64__)
#define RTC_LAYOUT_TARGET 0
constexpr Abi kAbi{"x86_64", 8, 8, 8, true};
#else
#define RTC_LAYOUT_TARGET 0
constexpr Abi kAbi{"other", __SIZEOF_POINTER__, __SIZEOF_LONG__, sizeof(time_t), CHAR_MIN < 0};
#endif

/* The processor's byte order, from the compiler. */
constexpr bool kBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
static_assert(kBigEndian || __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "no mixed byte orders");
#if RTC_LAYOUT_TARGET
static_assert(kBigEndian, "the target is big-endian");
static_assert(sizeof(rtc_chip_cfg) == 28, "the board record is seven 32-bit words on the target");
#endif

/* The bytes of a 32-bit word as they lie in memory on this processor. */
std::vector<uint8_t> InMemory(uint32_t w)
{
	if (kBigEndian)
		return {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
	return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
}

TEST(Layout, ProcessorWordSizesCharAndByteOrder)
{
	SCOPED_TRACE(kAbi.name);
	EXPECT_EQ(sizeof(void *), kAbi.pointer);
	EXPECT_EQ(sizeof(const char *), kAbi.pointer);
	EXPECT_EQ(sizeof(void (*)()), kAbi.pointer);
	EXPECT_EQ(sizeof(long), kAbi.long_size);
	EXPECT_EQ(sizeof(unsigned long), kAbi.long_size);
	EXPECT_EQ(sizeof(time_t), kAbi.time_t_size);
	EXPECT_EQ(std::is_signed_v<char>, kAbi.char_signed);
	EXPECT_EQ(sizeof(int), 4u);
	// The compiler's byte order is the memory's.
	const uint32_t word = 0x11223344;
	uint8_t bytes[4];
	std::memcpy(bytes, &word, sizeof bytes);
	EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), InMemory(word));
	EXPECT_EQ(bytes[0], kBigEndian ? 0x11 : 0x44);
	if (RTC_LAYOUT_TARGET) {
		EXPECT_EQ(sizeof(void *), 4u);
		EXPECT_EQ(sizeof(long), 4u);
		EXPECT_TRUE(kBigEndian);
	}
}

TEST(Layout, ChipCfgIsThreePointersAndFourWordsAtItsOwnStride)
{
	const size_t p = sizeof(void *);
	EXPECT_EQ(offsetof(rtc_chip_cfg, chip_name), 0u);
	EXPECT_EQ(offsetof(rtc_chip_cfg, drv_name), p);
	EXPECT_EQ(offsetof(rtc_chip_cfg, bus_name), 2 * p);
	EXPECT_EQ(offsetof(rtc_chip_cfg, bus_type), 3 * p);
	EXPECT_EQ(offsetof(rtc_chip_cfg, reserved), 3 * p + 4);
	EXPECT_EQ(sizeof(rtc_chip_cfg), 3 * p + 16);
	EXPECT_EQ(alignof(rtc_chip_cfg), p);
	if (RTC_LAYOUT_TARGET) {
		EXPECT_EQ(sizeof(rtc_chip_cfg), 28u);
	}

	// Records one after another in a table, as the board module lays them.
	rtc_chip_cfg table[3] = {};
	const auto *base = reinterpret_cast<const unsigned char *>(&table[0]);
	EXPECT_EQ(reinterpret_cast<const unsigned char *>(&table[1]) - base, ptrdiff_t(3 * p + 16));
	EXPECT_EQ(reinterpret_cast<const unsigned char *>(&table[2]) - base, ptrdiff_t(2 * (3 * p + 16)));
	if (RTC_LAYOUT_TARGET) {
		EXPECT_EQ(reinterpret_cast<const unsigned char *>(&table[1]) - base, 28);
	}
}

TEST(Layout, TimeInfoIsEightBytesInFieldOrder)
{
	EXPECT_EQ(sizeof(rtc_time_info), 8u);
	EXPECT_EQ(alignof(rtc_time_info), 1u);
	EXPECT_EQ(offsetof(rtc_time_info, ms), 0u);
	EXPECT_EQ(offsetof(rtc_time_info, second), 1u);
	EXPECT_EQ(offsetof(rtc_time_info, min), 2u);
	EXPECT_EQ(offsetof(rtc_time_info, hour), 3u);
	EXPECT_EQ(offsetof(rtc_time_info, day_of_week), 4u);
	EXPECT_EQ(offsetof(rtc_time_info, day_of_month), 5u);
	EXPECT_EQ(offsetof(rtc_time_info, month), 6u);
	EXPECT_EQ(offsetof(rtc_time_info, year), 7u);
	EXPECT_EQ(Bytes(Rec(1, 2, 3, 4, 5, 6, 7, 8)), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
	EXPECT_TRUE(std::is_signed_v<decltype(rtc_time_info::year)>);
}

TEST(Layout, OtherSharedRecordsAreMadeOfPointers)
{
	const size_t p = sizeof(void *);
	EXPECT_EQ(sizeof(rtc_list_head), 2 * p);
	EXPECT_EQ(sizeof(rtc_driver), 4 * p);
	EXPECT_EQ(sizeof(rtc_drv_ops), 10 * p);
	EXPECT_EQ(offsetof(rtc_desc, cfg), 2 * p);
}

/* The six command numbers, and how each decodes under the MIPS encoding. */
struct Number {
	unsigned int value;
	uint32_t expected;
	unsigned direction, nr;
	long long printed; /* as the messages print it: a signed 32-bit number */
};

constexpr unsigned kWrite = 4, kRead = 2;
const Number kNumbers[] = {
	{RTC_IOCTL_SET_TIME, 0x80085300u, kWrite, 0, -2146938112},
	{RTC_IOCTL_GET_TIME, 0x40085301u, kRead, 1, 1074287361},
	{RTC_IOCTL_GET_BATTERYALARM, 0x40085302u, kRead, 2, 1074287362},
	{RTC_IOCTL_GET_TEMPERATURE, 0x40085303u, kRead, 3, 1074287363},
	{RTC_IOCTL_CLEAR_HALT, 0x80085304u, kWrite, 4, -2146938108},
	{RTC_IOCTL_GET_CAPABILITY, 0x40085305u, kRead, 5, 1074287365},
};

TEST(Layout, CommandNumbersAreTheTablesOnEveryBuild)
{
	static_assert(sizeof(RTC_IOCTL_SET_TIME) == 4, "a command number is a 32-bit value");
	for (const Number &n : kNumbers) {
		SCOPED_TRACE(n.expected);
		EXPECT_EQ(n.value, n.expected);
		EXPECT_EQ(n.value >> 29, n.direction);
		EXPECT_EQ((n.value >> 16) & 0x1fff, 8u);
		EXPECT_EQ((n.value >> 8) & 0xff, unsigned('S'));
		EXPECT_EQ(n.value & 0xff, n.nr);
		EXPECT_EQ(static_cast<int32_t>(n.value), n.printed);
	}
}

/*
 * The module started with one chip on a fake driver; every call goes the
 * way a user program's does: open of /dev/c0, ioctl with a buffer in
 * mapped user memory.
 */
class LayoutDevice : public BoundChipTest
{
      protected:
	LayoutDevice() : BoundChipTest({{"c0", "layout_drv", "i2c-0", 0}}, "layout_drv") {}

	void SetUp() override
	{
		BoundChipTest::SetUp();
		if (HasFatalFailure())
			return;
		fd_ = Open("c0");
		ASSERT_GE(fd_, 0);
		ClearObservations();
	}

	int fd_ = -1;
};

TEST_F(LayoutDevice, StatusWordReachesTheProgramInTheProcessorsByteOrder)
{
	const struct {
		unsigned int cmd;
		const char *slot;
	} kStatus[] = {
		{RTC_IOCTL_GET_BATTERYALARM, "get_batteryalarm"},
		{RTC_IOCTL_GET_TEMPERATURE, "get_temperature"},
		{RTC_IOCTL_GET_CAPABILITY, "get_capability"},
	};
	const std::vector<uint8_t> expected = kBigEndian ? std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}
							 : std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11};
	for (const auto &c : kStatus) {
		SCOPED_TRACE(c.slot);
		drv_.Word(c.slot, 0x11223344);
		alignas(4) uint8_t user[4];
		std::memset(user, 0xAA, sizeof user);
		{
			UserMem mem(user, sizeof user, RTC_HOST_USER_WRITE);
			EXPECT_EQ(rtc_host_ioctl(fd_, c.cmd, mem.addr()), 0);
		}
		EXPECT_EQ(std::vector<uint8_t>(user, user + 4), expected);
		// What the program reads back as a word is the driver's word.
		uint32_t back;
		std::memcpy(&back, user, sizeof back);
		EXPECT_EQ(back, 0x11223344u);
		EXPECT_EQ(Log(), std::vector<LogLine>{});
	}
}

TEST_F(LayoutDevice, ClosingMessagePrintsTheCommandAsASigned32BitNumber)
{
	drv_.Default("set_time", -5);
	rtc_time_info in = Rec(78, 56, 34, 12, 5, 1, 3, 24);
	{
		UserMem mem(&in, sizeof in, RTC_HOST_USER_READ);
		EXPECT_EQ(rtc_host_ioctl(fd_, RTC_IOCTL_SET_TIME, mem.addr()), -5);
	}
	EXPECT_EQ(Log(), (std::vector<LogLine>{{17, 1, "rtc c0 cmd -2146938112 fail ret:-5"}}));

	// An unknown number: the framework's own code, a negative 32-bit value, comes back whole.
	ClearObservations();
	EXPECT_EQ(rtc_host_ioctl(fd_, 0x80085306u, 0), static_cast<long>(rtc_code(RTC_OP_IOCTL, 0)));
	EXPECT_EQ(Log(), (std::vector<LogLine>{{17, 1, "rtc c0 ioctl no such cmd -2146938106"},
					       {17, 1,
						std::string("rtc c0 cmd -2146938106 fail ret:") +
							std::to_string(rtc_code(RTC_OP_IOCTL, 0))}}));
}

} // namespace
} // namespace rtc_test
