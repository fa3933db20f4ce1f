// The name rule and the three lookups.
#include "rtc_fixture.h"

namespace rtc_test
{
namespace
{

// Checks which names are accepted, 1 to 32 bytes of any value, and how chips and drivers are then
// found by name or device number. The lookup tests start the module with no chips and create their
// own, so they control what the lists hold. A lookup gives back the registered object itself or
// null, and a chip that has been destroyed is no longer found.
TEST(RegistryName, LengthRule)
{
	const struct {
		const char *name;
		int expected;
	} kCases[] = {
		{nullptr, -1},
		{"", -1},
		{"a", 0},
		{"clock with any bytes \x01\xff", 0},
	};
	for (const auto &c : kCases)
		EXPECT_EQ(rtc_check_name(c.name), c.expected) << (c.name ? c.name : "(NULL)");
	for (size_t len : {1u, 31u, 32u})
		EXPECT_EQ(rtc_check_name(Name(len).c_str()), 0) << len;
	for (size_t len : {33u, 34u, 200u})
		EXPECT_EQ(rtc_check_name(Name(len).c_str()), -1) << len;
}

class RegistryLookup : public ModuleTest
{
};

TEST_F(RegistryLookup, ChipNameMatchesExactlyAndOnlyValidNames)
{
	ASSERT_EQ(Start(), 0);
	EXPECT_EQ(rtc_chip_find_by_name("abcd"), nullptr) << "empty list";
	Board &board = board_;
	ASSERT_EQ(rtc_device_create(board.Add("abcd", "drv")), 0);
	rtc_desc *abcd = rtc_chip_find_by_name("abcd");
	ASSERT_NE(abcd, nullptr);
	EXPECT_STREQ(abcd->cfg->chip_name, "abcd");

	// A prefix, another case, a longer name and a trailing space each differ from "abcd" in one
	// way, so any loose comparison would show up here.
	for (const char *miss : {"abc", "ABCD", "abcde", "abcd ", "", static_cast<const char *>(nullptr)})
		EXPECT_EQ(rtc_chip_find_by_name(miss), nullptr) << (miss ? miss : "(NULL)");

	// A 33-byte key is refused before the walk: not even the lock is taken.
	std::string long_name = Name(33);
	unsigned long locks = rtc_host_spin_lock_count();
	EXPECT_EQ(rtc_chip_find_by_name(long_name.c_str()), nullptr);
	EXPECT_EQ(rtc_host_spin_lock_count(), locks);
	EXPECT_EQ(rtc_chip_find_by_name("abcd"), abcd);
	EXPECT_GT(rtc_host_spin_lock_count(), locks) << "a valid lookup walks under g_rtc_lock";
}

TEST_F(RegistryLookup, ThirtyTwoByteNamesAreFound)
{
	ASSERT_EQ(Start(), 0);
	Board &board = board_;
	std::string chip = Name(32, 'c'), drv = Name(32, 'd');
	ASSERT_EQ(rtc_device_create(board.Add(chip, drv)), 0);
	EXPECT_NE(rtc_chip_find_by_name(chip.c_str()), nullptr);
	FakeDriver d(drv);
	ASSERT_EQ(Register(d), 0);
	EXPECT_EQ(rtc_driver_find_by_name(drv.c_str()), d.drv());
	// The 31-byte key is a prefix of the registered name and still must miss, so the comparison
	// has to cover the terminator as well.
	EXPECT_EQ(rtc_driver_find_by_name(Name(31, 'd').c_str()), nullptr);
}

TEST_F(RegistryLookup, DevnoLookupForgetsRemovedChips)
{
	ASSERT_EQ(Start(), 0);
	Board &board = board_;
	ASSERT_EQ(rtc_device_create(board.Add("one", "drv")), 0);
	ASSERT_EQ(rtc_device_create(board.Add("two", "drv")), 0);
	rtc_desc *two = rtc_chip_find_by_name("two");
	ASSERT_NE(two, nullptr);
	// Copied now because the descriptor must not be read once the chip is destroyed.
	uint32_t devno = two->devno;
	EXPECT_EQ(rtc_chip_find_by_devno(devno), two);
	// The last of the 16 reserved numbers, which neither chip holds.
	EXPECT_EQ(rtc_chip_find_by_devno(g_rtc_devno + 15), nullptr);
	ASSERT_EQ(rtc_device_destroy("two"), 0);
	EXPECT_EQ(rtc_chip_find_by_devno(devno), nullptr);
}

TEST_F(RegistryLookup, ListsKeepCreationOrderAcrossRemoval)
{
	ASSERT_EQ(Start(), 0);
	Board &board = board_;
	for (const char *n : {"one", "two", "three"})
		ASSERT_EQ(rtc_device_create(board.Add(n, "drv")), 0);
	ASSERT_EQ(rtc_device_destroy("two"), 0);
	// Created after "two" has gone, to show that a new chip joins at the tail and does not fill
	// the gap.
	ASSERT_EQ(rtc_device_create(board.Add("four", "drv")), 0);

	std::vector<std::string> order;
	rtc_list_for_each(pos, g_rtc_chip_list)
		order.push_back(rtc_list_entry<rtc_desc>(pos)->cfg->chip_name);
	EXPECT_EQ(order, (std::vector<std::string>{"one", "three", "four"}));
}

} // namespace
} // namespace rtc_test
