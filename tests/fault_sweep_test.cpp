// Every fallible kernel and sibling call that module start (with its chip
// creations), driver registration and the six ioctl commands reach, failed
// one at a time: the result and messages of that failure, the system as it
// goes on, and nothing left after stop.
#include <cstdio>

#include <rtc/rtc_ioctl.h>

#include "rtc_fixture.h"

namespace rtc_test
{
namespace
{

// The errno used for every injection, ENOMEM. FailedCall searches the trace for this value, and
// the -12 in the outcome table has to agree with it.
constexpr int kErr = -12;

struct Figures {
	int points = 0;
	int outcomes = 0;
	long leaked = 0;
};
// Kept outside the fixture because googletest builds a new fixture object for each test, while
// these totals run through the whole suite.
Figures g_figures;

std::string Hex(int code)
{
	// Two characters for "0x", eight digits and the terminator fit in 16 bytes. The unsigned cast
	// prints a negative code as its bit pattern, so -12 gives 0xfffffff4.
	char buf[16];
	std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned int>(code));
	return buf;
}

bool Contains(const std::vector<LogLine> &log, const LogLine &line)
{
	return std::find(log.begin(), log.end(), line) != log.end();
}

/* The one trace entry of the call that failed, or "" when none or several did. */
std::string FailedCall()
{
	// A failed call is traced with its errno appended, as in "kzalloc 4 -> -12". The suffix is cut
	// off before the entry is returned.
	const std::string suffix = " -> " + std::to_string(kErr);
	std::string found;
	int n = 0;
	for (const std::string &t : Trace()) {
		if (t.size() > suffix.size() &&
		    t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0)
			++n, found = t.substr(0, t.size() - suffix.size());
	}
	return n == 1 ? found : std::string();
}

std::string Kind(const std::string &call)
{
	// "cdev_add 5 1" gives "cdev_add". An entry without a space, such as "cdev_alloc", makes find
	// return npos, and substr then keeps all of it.
	return call.substr(0, call.find(' '));
}

/*
 * Start's own makes, each with the call that takes it back, in the order
 * stop takes them back: not start's mirror, since the listings' group goes
 * before the registration and the numbers outlive the class.
 */
constexpr struct {
	const char *make;
	const char *release;
} kUndoOrder[] = {
	{"sysfs_create_group", "sysfs_remove_group"},
	{"diag_module_register", "diag_module_unregister"},
	{"diag_create_kobject", "diag_delete_kobject"},
	{"elog_register", "elog_deregister"},
	{"class_create", "class_destroy"},
	{"alloc_chrdev_region", "unregister_chrdev_region"},
};

/* The releases the trace should show: one for each make that succeeded, in stop's order. */
std::vector<std::string> ExpectedReleases(const std::vector<std::string> &trace)
{
	const std::string failed = " -> " + std::to_string(kErr);
	std::vector<std::string> out;
	for (const auto &u : kUndoOrder) {
		const bool made = std::any_of(trace.begin(), trace.end(), [&](const std::string &t) {
			return Kind(t) == u.make &&
			       !(t.size() > failed.size() &&
				 t.compare(t.size() - failed.size(), failed.size(), failed) == 0);
		});
		if (made)
			out.push_back(u.release);
	}
	return out;
}

/* The releases of start's makes that the trace shows, in the order they were made. */
std::vector<std::string> Releases(const std::vector<std::string> &trace)
{
	std::vector<std::string> out;
	for (const std::string &t : trace)
		for (const auto &u : kUndoOrder)
			if (Kind(t) == u.release)
				out.push_back(u.release);
	return out;
}

/* Resources of every kind left behind, counted once per kind. */
long Leaked()
{
	return rtc_host_leaks() + elog_host_channels() + diag_host_registrations();
}

class FaultSweep : public ModuleTest
{
      protected:
	static void TearDownTestSuite()
	{
		std::printf(
			"fault sweep: %d injection points tried, %d outcomes checked, %ld resources leaked\n",
			g_figures.points, g_figures.outcomes, g_figures.leaked);
	}

	void Count(bool ok, long leaked)
	{
		++g_figures.points;
		// Only a correct outcome is added, so the printed points and outcomes differ as soon as
		// one injection goes wrong.
		g_figures.outcomes += ok;
		g_figures.leaked += leaked;
	}
};

TEST_F(FaultSweep, ModuleStartAndChipCreation)
{
	const std::string v = g_rtc_version_banner;
	board_.With({{"c0", "fake", "i2c-0", 0}, {"c1", "fake", "i2c-0", 1}, {"c2", "absent", "spi-0", 2}});
	FakeDriver fake("fake");
	ASSERT_EQ(fake.Register(), 0) << "bound at creation";

	bcdb_host_set_table(board_.table());
	rtc_host_reset();
	ASSERT_EQ(rtc_module_init(), 0);
	const unsigned int points = rtc_host_call_count(RTC_HOST_ANY_CALL);
	rtc_module_exit();
	ASSERT_EQ(Leaked(), 0);
	ASSERT_EQ(points, 6u + 3u * 4u)
		<< "class, region, channel, object, group, registration and 4 calls per chip";

	/* What each failing call leads to: start's result, and the message for it. */
	const struct {
		const char *kind;
		int start_result;    /* 0: start goes on */
		const char *message; /* %s: the chip; a start message ends in the banner */
		int chip_code;	     /* a chip's creation code, logged again by start */
	} kOutcomes[] = {
		{"class_create", rtc_code_errno(RTC_OP_MODULE_START, 0, -12),
		 "rtc module create class fail version:", 0},
		{"alloc_chrdev_region", rtc_code_errno(RTC_OP_MODULE_START, 1, -12),
		 "rtc module alloc devno fail version:", 0},
		{"elog_register", 0, "rtc module elog reg fail version:", 0},
		{"diag_create_kobject", 0, "rtc module init create kobject fail version:", 0},
		{"sysfs_create_group", 0, "rtc module init create group fail version:", 0},
		{"diag_module_register", 0, "rtc module diag module register  fail version:", 0},
		{"kzalloc", 0, "rtc create device request memory for %s fail",
		 rtc_code(RTC_OP_DEVICE_CREATE, 4)},
		{"cdev_alloc", 0, "rtc create device %s cdev alloc fail",
		 RTC_CODE(RTC_OP_DEVICE_CREATE, 6, 0xF2)},
		{"cdev_add", 0, "rtc create device %s cdev add fail",
		 rtc_code_errno(RTC_OP_DEVICE_CREATE, 7, -12)},
		{"device_create", 0, "rtc create device %s device create fail",
		 rtc_code_errno(RTC_OP_DEVICE_CREATE, 8, -12)},
	};

	for (unsigned int i = 1; i <= points; ++i) {
		SCOPED_TRACE("fallible call " + std::to_string(i));
		rtc_host_reset();
		elog_host_clear();
		rtc_host_fail_nth(RTC_HOST_ANY_CALL, i, kErr);
		const int r = rtc_module_init();
		const std::string call = FailedCall();
		ASSERT_FALSE(call.empty()) << "exactly one call fails";
		const auto *o = std::find_if(std::begin(kOutcomes), std::end(kOutcomes),
					     [&](const auto &x) { return Kind(call) == x.kind; });
		ASSERT_NE(o, std::end(kOutcomes)) << call;
		const std::vector<LogLine> log = Log();
		bool ok = r == o->start_result;
		EXPECT_EQ(r, o->start_result) << call;
		// What the loader is told: the failed call's own errno when start fails.
		const int loader_errno = o->start_result != 0 ? kErr : 0;
		ok &= rtc_module_start_errno() == loader_errno;
		EXPECT_EQ(rtc_module_start_errno(), loader_errno) << call;

		if (o->start_result != 0) {
			ok &= log == std::vector<LogLine>{{1, 1, o->message + v}};
			EXPECT_EQ(log, (std::vector<LogLine>{{1, 1, o->message + v}})) << call;
		} else {
			std::string failed_chip;
			for (const char *chip : {"c0", "c1", "c2"})
				if (rtc_chip_find_by_name(chip) == nullptr)
					failed_chip = chip;
			if (o->chip_code != 0) {
				ASSERT_FALSE(failed_chip.empty()) << call << ": one chip is missing";
				char msg[128];
				std::snprintf(msg, sizeof msg, o->message, failed_chip.c_str());
				ok &= Contains(log, {1, 1, msg}) &&
				      Contains(log, {1, 1,
						     "rtc name " + failed_chip +
							     " device register fail error no:" +
							     Hex(o->chip_code)});
				EXPECT_TRUE(Contains(log, {1, 1, msg})) << call;
				EXPECT_FALSE(rtc_host_node_lookup(("/dev/" + failed_chip).c_str(), nullptr))
					<< call;
			} else {
				ok &= failed_chip.empty() && Contains(log, {1, 1, o->message + v});
				EXPECT_TRUE(failed_chip.empty()) << call << ": every chip is made";
				EXPECT_TRUE(Contains(log, {1, 1, o->message + v})) << call;
			}
			ok &= Contains(log, {1, 2, "rtc module init success version:" + v});
			// The chips that were made work: bound where their driver is registered.
			for (const char *chip : {"c0", "c1", "c2"}) {
				if (chip == failed_chip)
					continue;
				const rtc_desc *desc = rtc_chip_find_by_name(chip);
				ok &= desc != nullptr &&
				      (desc->ops == &fake.ops()) == (std::string(chip) != "c2");
			}
			rtc_module_exit();
		}
		// Whether start failed or stop ran: exactly what was made is taken back,
		// each once, in the order stop needs.
		const std::vector<std::string> trace = Trace();
		ok &= Releases(trace) == ExpectedReleases(trace);
		EXPECT_EQ(Releases(trace), ExpectedReleases(trace)) << call;
		const long leaked = Leaked();
		EXPECT_EQ(leaked, 0) << call;
		EXPECT_TRUE(ok) << call;
		Count(ok, leaked);
	}
}

TEST_F(FaultSweep, DriverRegistrationReachesNoFallibleCall)
{
	board_.With({{"c0", "fake", "i2c-0", 0}});
	ASSERT_EQ(Start(&board_), 0);
	FakeDriver fake("fake");
	// Counting starts once the chip exists, so only the calls of registration and unregistration
	// are counted.
	rtc_host_reset();
	ASSERT_EQ(fake.Register(), 0);
	ASSERT_EQ(fake.Unregister(), 0);
	// Nothing to fail: binding allocates nothing and makes no device.
	EXPECT_EQ(rtc_host_call_count(RTC_HOST_ANY_CALL), 0u);
}

TEST_F(FaultSweep, EveryIoctlCommand)
{
	board_.With({{"c0", "fake", "i2c-0", 0}});
	FakeDriver fake("fake");
	ASSERT_EQ(Start(&board_), 0);
	ASSERT_EQ(fake.Register(), 0);
	// The same digits as in valid below, but in hexadecimal: 0x34 against 34. The two records
	// therefore differ, and a stray copy of the chip's time would show in the buffer.
	fake.TimeRecords({Rec(0x12, 0x34, 0x56, 0x12, 0x05, 0x01, 0x03, 0x24)});
	const rtc_time_info valid = Rec(12, 34, 56, 12, 5, 1, 3, 24);

	const struct {
		unsigned int cmd;
		// With 0, the injection loop is skipped and only the successful call is checked.
		unsigned int points; /* fallible calls the command reaches */
		const char *copy_message;
	} kCommands[] = {
		{RTC_IOCTL_SET_TIME, 1, "rtc c0 ioctl set time copy from user fail"},
		{RTC_IOCTL_GET_TIME, 1, "rtc c0 get time copy to user fail"},
		{RTC_IOCTL_GET_BATTERYALARM, 1, "rtc c0 get volt copy to user fail"},
		{RTC_IOCTL_GET_TEMPERATURE, 1, "rtc ioctl get temperature copy to user fail"},
		{RTC_IOCTL_CLEAR_HALT, 0, ""},
		{RTC_IOCTL_GET_CAPABILITY, 1, "rtc ioctl get capability to user fail"},
	};
	int fd = rtc_host_open("/dev/c0");
	ASSERT_GE(fd, 0);
	rtc_desc *desc = rtc_chip_find_by_name("c0");
	for (const auto &c : kCommands) {
		SCOPED_TRACE("command " + std::to_string(static_cast<int>(c.cmd)));
		alignas(8) unsigned char buf[8];
		std::memcpy(buf, &valid, sizeof buf);
		rtc_host_reset();
		UserMem user(buf, sizeof buf, RTC_HOST_USER_READ | RTC_HOST_USER_WRITE);
		ASSERT_EQ(rtc_host_ioctl(fd, c.cmd, user.addr()), 0);
		ASSERT_EQ(rtc_host_call_count(RTC_HOST_ANY_CALL), c.points);

		for (unsigned int i = 1; i <= c.points; ++i) {
			// The successful call may have written its answer into the buffer, so it is refilled
			// before the comparison with valid.
			std::memcpy(buf, &valid, sizeof buf);
			elog_host_clear();
			// The number counts from the moment of arming: the successful call above has already
			// made its copy, with no reset in between.
			rtc_host_fail_nth(RTC_HOST_ANY_CALL, i, kErr);
			const long r = rtc_host_ioctl(fd, c.cmd, user.addr());
			// The program gets -14, EFAULT, and not the injected -12, because a user copy reports
			// the bytes left over and no errno.
			const std::vector<LogLine> expected = {
				{17, 1, c.copy_message},
				{17, 1,
				 "rtc c0 cmd " + std::to_string(static_cast<int>(c.cmd)) + " fail ret:-14"}};
			const bool unchanged = std::memcmp(buf, &valid, sizeof buf) == 0;
			// The chip's mutex has to be free again after the failure, or the next command would
			// find it held.
			const bool ok = r == -14 && Log() == expected && unchanged &&
					!rtc_host_mutex_is_held(&desc->rtc_mutex);
			EXPECT_EQ(r, -14);
			EXPECT_EQ(Log(), expected);
			EXPECT_TRUE(unchanged) << "a failed copy writes nothing to the program";
			Count(ok, 0);
		}
	}
	EXPECT_EQ(rtc_host_close(fd), 0);
}

} // namespace
} // namespace rtc_test
