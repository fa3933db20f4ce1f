// Driver registration, unregistration and the binding walks.
#include "rtc_fixture.h"

namespace rtc_test
{
namespace
{

// The board has two chips that name drv and one that names other, so a walk for drv has to bind
// two chips in table order and pass over the third. No driver is registered until a test does so.
class DriverTest : public ModuleTest
{
      protected:
	void SetUp() override
	{
		ModuleTest::SetUp();
		board_.Add("one", "drv");
		board_.Add("two", "drv");
		board_.Add("three", "other");
		ASSERT_EQ(Start(&board_), 0);
		// Tests compare the whole log, so whatever start-up left there has to go first.
		ClearObservations();
	}
	// Reads the registry's list from head to tail, which shows link order and duplicates; a lookup
	// by name shows neither.
	std::vector<std::string> Drivers()
	{
		std::vector<std::string> out;
		rtc_list_for_each(pos, g_rtc_drv_list) out.push_back(rtc_list_entry<rtc_driver>(pos)->name);
		return out;
	}
	// The chip must exist, because the lookup's result is dereferenced at once. A null return
	// means that the chip is unbound.
	const rtc_drv_ops *OpsOf(const char *chip) { return rtc_chip_find_by_name(chip)->ops; }
};

TEST_F(DriverTest, RegistrationRefusals)
{
	FakeDriver first("drv");
	ASSERT_EQ(Register(first), 0);
	FakeDriver again("drv");
	// One byte over the longest name accepted. The string must outlive too_long, which only
	// borrows its characters.
	std::string n33 = Name(33);
	rtc_drv_ops ops = {};

	// Each record has a single fault, so the code returned tells which check refused it.
	rtc_driver no_name = {{}, nullptr, &ops}, no_ops = {{}, "x", nullptr}, empty = {{}, "", &ops},
		   too_long = {{}, n33.c_str(), &ops};
	const struct {
		const char *what;
		rtc_driver *drv;
		int code;
		const char *msg;
	} kCases[] = {
		{"NULL", nullptr, rtc_code(RTC_OP_DRIVER_REGISTER, 0),
		 "rtc driver register drv null or drv name null"},
		{"name NULL", &no_name, rtc_code(RTC_OP_DRIVER_REGISTER, 0),
		 "rtc driver register drv null or drv name null"},
		{"ops NULL", &no_ops, rtc_code(RTC_OP_DRIVER_REGISTER, 0),
		 "rtc driver register drv null or drv name null"},
		{"name empty", &empty, rtc_code(RTC_OP_DRIVER_REGISTER, 1),
		 "rtc driver register drv name invalid"},
		{"name 33", &too_long, rtc_code(RTC_OP_DRIVER_REGISTER, 1),
		 "rtc driver register drv name invalid"},
		{"second record, same name", again.drv(), rtc_code(RTC_OP_DRIVER_REGISTER, 2),
		 "rtc driver register drv already exist"},
		{"same record twice", first.drv(), rtc_code(RTC_OP_DRIVER_REGISTER, 2),
		 "rtc driver register drv already exist"},
	};
	// Registering first ran init on one and two. Dropping those calls lets the empty check after
	// the loop speak for the refusals alone.
	first.ClearCalls();
	for (const auto &c : kCases) {
		elog_host_clear();
		EXPECT_EQ(rtc_driver_register(c.drv), c.code) << c.what;
		EXPECT_EQ(Log(), (std::vector<LogLine>{{1, 1, c.msg}})) << c.what;
		// Checked after each case: a refusal must neither link a second entry nor unlink the
		// first, even when the same record is passed again.
		EXPECT_EQ(Drivers(), (std::vector<std::string>{"drv"})) << c.what;
	}
	EXPECT_TRUE(first.Calls().empty());
	EXPECT_TRUE(again.Calls().empty()) << "no chip touched, no init run";
	EXPECT_EQ(OpsOf("one"), &first.ops());
}

/* What init and exit see of the registry while they run. */
std::vector<std::string> g_seen;
// Runs inside a driver's init or exit, with arg as the driver name to look up. It appends, for
// example, "one:hidden" when the lookup finds nothing. The results gather in a global, so a test
// clears it before use.
void RecordDriverVisible(rtc_desc *desc, void *arg)
{
	const char *drv = static_cast<const char *>(arg);
	g_seen.push_back(std::string(desc->cfg->chip_name) +
			 (rtc_driver_find_by_name(drv) ? ":found" : ":hidden"));
}

TEST_F(DriverTest, RegistrationBindsMatchingChipsInOrder)
{
	FakeDriver drv("drv");
	// The first init, for one, fails with -5 and the second, for two, succeeds. Registration still
	// returns 0, and the failure shows only in the log.
	drv.Script("init", {-5, 0});
	drv.while_inside = RecordDriverVisible;
	drv.while_inside_arg = const_cast<char *>("drv");
	g_seen.clear();

	EXPECT_EQ(Register(drv), 0);
	EXPECT_EQ(drv.CallNames(), (std::vector<std::string>{"init:one", "init:two"}));
	for (const Call &c : drv.Calls()) {
		EXPECT_FALSE(c.chip_mutex_held) << c.chip;
		EXPECT_FALSE(c.spin_held) << c.chip;
	}
	EXPECT_EQ(g_seen, (std::vector<std::string>{"one:hidden", "two:hidden"}))
		<< "linked only after the walk";
	EXPECT_EQ(Log(), (std::vector<LogLine>{{1, 1, "rtc init failed when device one register driver."}}));
	EXPECT_EQ(OpsOf("one"), &drv.ops()) << "a failed init leaves the chip bound";
	EXPECT_EQ(OpsOf("two"), &drv.ops());
	EXPECT_EQ(OpsOf("three"), nullptr);
	EXPECT_EQ(rtc_driver_find_by_name("drv"), drv.drv());
}

TEST_F(DriverTest, DriversWithoutChipsOrInit)
{
	FakeDriver lonely("lonely"), quiet("drv");
	// Cleared before registration, because the binding walk runs inside that call. The matching
	// chips must be bound even with no init to run.
	quiet.ops().init = nullptr;
	EXPECT_EQ(Register(lonely), 0);
	EXPECT_EQ(Register(quiet), 0);
	EXPECT_TRUE(lonely.Calls().empty());
	EXPECT_TRUE(quiet.Calls().empty());
	EXPECT_EQ(OpsOf("one"), &quiet.ops());
	EXPECT_EQ(Drivers(), (std::vector<std::string>{"lonely", "drv"}));
	EXPECT_TRUE(Log().empty());
}

TEST_F(DriverTest, UnregistrationRefusals)
{
	FakeDriver drv("drv");
	ASSERT_EQ(Register(drv), 0);
	elog_host_clear();
	std::string n33 = Name(33);
	// A null or empty name gets code 0, any other unmatched name code 1. "dr" shows that a prefix
	// of drv is no match, and the 33-byte name is merely absent here, whereas registration rejects
	// it for its length.
	const struct {
		const char *name;
		int code;
	} kCases[] = {
		{nullptr, rtc_code(RTC_OP_DRIVER_UNREGISTER, 0)},
		{"", rtc_code(RTC_OP_DRIVER_UNREGISTER, 0)},
		{"absent", rtc_code(RTC_OP_DRIVER_UNREGISTER, 1)},
		{"dr", rtc_code(RTC_OP_DRIVER_UNREGISTER, 1)},
		{n33.c_str(), rtc_code(RTC_OP_DRIVER_UNREGISTER, 1)},
	};
	for (const auto &c : kCases)
		EXPECT_EQ(rtc_driver_unregister(c.name), c.code) << (c.name ? c.name : "(NULL)");
	// Unlike refused registrations, these refusals log nothing.
	EXPECT_TRUE(Log().empty());
	EXPECT_EQ(OpsOf("one"), &drv.ops());
}

TEST_F(DriverTest, UnregistrationUnbindsAndRebindingRunsInitAgain)
{
	FakeDriver drv("drv");
	ASSERT_EQ(Register(drv), 0);
	drv.ClearCalls();
	// exit returns 0 for one and 7 for two, so a positive result counts as a failure too.
	drv.Script("exit", {0, 7});
	drv.while_inside = RecordDriverVisible;
	drv.while_inside_arg = const_cast<char *>("drv");
	g_seen.clear();

	EXPECT_EQ(drv.Unregister(), 0);
	EXPECT_EQ(drv.CallNames(), (std::vector<std::string>{"exit:one", "exit:two"}));
	for (const Call &c : drv.Calls())
		EXPECT_FALSE(c.chip_mutex_held || c.spin_held) << c.chip;
	EXPECT_EQ(g_seen, (std::vector<std::string>{"one:hidden", "two:hidden"}))
		<< "unlinked before the walk";
	EXPECT_EQ(Log(),
		  (std::vector<LogLine>{{1, 1, "rtc exit failed when device two unregister driver."}}));
	EXPECT_EQ(OpsOf("one"), nullptr);
	EXPECT_EQ(OpsOf("two"), nullptr) << "a failed exit still unbinds";
	EXPECT_TRUE(rtc_host_node_lookup("/dev/one", nullptr)) << "chips keep their device files";
	EXPECT_EQ(rtc_driver_find_by_name("drv"), nullptr);

	drv.while_inside = nullptr;
	drv.ClearCalls();
	// The same record may be registered again once its unregistration has returned.
	ASSERT_EQ(Register(drv), 0);
	EXPECT_EQ(drv.CallNames(), (std::vector<std::string>{"init:one", "init:two"}));
	EXPECT_EQ(OpsOf("two"), &drv.ops());
}

TEST_F(DriverTest, ReRegistrationMovesToTheEnd)
{
	// No chip on the board names A or B, so only the order of the list is at stake.
	FakeDriver a("A"), b("B");
	ASSERT_EQ(Register(a), 0);
	ASSERT_EQ(Register(b), 0);
	EXPECT_EQ(Drivers(), (std::vector<std::string>{"A", "B"}));
	ASSERT_EQ(a.Unregister(), 0);
	ASSERT_EQ(a.Register(), 0);
	EXPECT_EQ(Drivers(), (std::vector<std::string>{"B", "A"}));
}

/*
 * A driver's init may register a companion driver of another name, and
 * its exit unregister one: the companion's walk runs inside the first
 * one's, on the same thread, instead of waiting for the registry lock
 * that thread already holds.
 */
TEST_F(DriverTest, InitRegistersACompanionAndExitUnregistersIt)
{
	FakeDriver drv("drv"), other("other");
	std::vector<int> results;
	// The test for one makes the companion register once. Without it, init for two would register
	// other again and add a refusal to results. The order is init:one, init:three, then init:two.
	drv.Hook("init", [&](rtc_desc *d) {
		if (std::string(rtc_chip_name(d)) == "one")
			results.push_back(other.Register());
	});
	drv.Hook("exit", [&](rtc_desc *d) {
		if (std::string(rtc_chip_name(d)) == "one")
			results.push_back(other.Unregister());
	});

	ASSERT_EQ(Register(drv), 0);
	EXPECT_EQ(other.CallNames(), std::vector<std::string>{"init:three"});
	EXPECT_EQ(OpsOf("three"), &other.ops());
	EXPECT_EQ(OpsOf("two"), &drv.ops()) << "the outer walk went on past the companion's";
	EXPECT_EQ(Drivers(), (std::vector<std::string>{"other", "drv"}))
		<< "the companion's walk ended first";

	// Here exit:one unregisters other, which runs exit:three before the outer walk reaches two.
	ASSERT_EQ(drv.Unregister(), 0);
	EXPECT_EQ(other.CallNames(), (std::vector<std::string>{"init:three", "exit:three"}));
	EXPECT_EQ(OpsOf("three"), nullptr);
	EXPECT_EQ(OpsOf("two"), nullptr);
	EXPECT_TRUE(Drivers().empty());
	EXPECT_EQ(results, (std::vector<int>{0, 0}));
	EXPECT_TRUE(Log().empty());
}

// The same from a chip's creation and removal, the last by module stop's
// sweep of a chip the table does not name.
TEST_F(DriverTest, InitAtCreationAndExitAtStopReachACompanion)
{
	FakeDriver late("late"), other("other");
	std::vector<int> results;
	late.Hook("init", [&](rtc_desc *) { results.push_back(other.Register()); });
	late.Hook("exit", [&](rtc_desc *) { results.push_back(other.Unregister()); });
	// No chip names late yet, so this runs no init; the hook first fires when four is created
	// below.
	ASSERT_EQ(Register(late), 0);

	ASSERT_EQ(rtc_device_create(extra_.Add("four", "late")), 0);
	EXPECT_EQ(OpsOf("three"), &other.ops());
	Stop();
	EXPECT_EQ(late.CallNames(), (std::vector<std::string>{"init:four", "exit:four"}));
	// Three's exit runs exactly once, although both module stop and other's unregistration release
	// chips.
	EXPECT_EQ(other.CallNames(), (std::vector<std::string>{"init:three", "exit:three"}));
	EXPECT_EQ(results, (std::vector<int>{0, 0}));
	// Stopping the module removes chips but not drivers, so late is still linked and needs its own
	// unregistration.
	EXPECT_EQ(Drivers(), std::vector<std::string>{"late"});
	ASSERT_EQ(late.Unregister(), 0);
}

// What a nested call cannot do is refused as for any caller: a driver
// whose walk is running is not registered yet, or no longer, and may not
// register again until its walk is over.
TEST_F(DriverTest, NestedCallsOnTheDriverOfTheRunningWalkAreRefused)
{
	FakeDriver drv("drv");
	std::vector<int> results;
	// With no filter on the chip, this runs for both one and two, giving two pairs of results:
	// already registered, then absent. During the walk the name is taken, yet it cannot be found
	// for unregistering.
	drv.Hook("init", [&](rtc_desc *) {
		results.push_back(drv.Register());
		results.push_back(drv.Unregister());
	});
	drv.Hook("exit", [&](rtc_desc *) { results.push_back(drv.Register()); });

	ASSERT_EQ(Register(drv), 0);
	const int again = rtc_code(RTC_OP_DRIVER_REGISTER, 2), absent = rtc_code(RTC_OP_DRIVER_UNREGISTER, 1);
	EXPECT_EQ(results, (std::vector<int>{again, absent, again, absent}));
	EXPECT_EQ(drv.CallNames(), (std::vector<std::string>{"init:one", "init:two"}));
	EXPECT_EQ(Drivers(), std::vector<std::string>{"drv"}) << "linked once";
	// Four calls were refused but only two lines are expected, since a refused unregistration is
	// silent.
	const std::vector<LogLine> refused = {{1, 1, "rtc driver register drv already exist"},
					      {1, 1, "rtc driver register drv already exist"}};
	EXPECT_EQ(Log(), refused);

	results.clear();
	ClearObservations();
	ASSERT_EQ(drv.Unregister(), 0);
	// One refusal from each chip's exit: the name stays taken until the unbinding walk ends,
	// although the driver has already left the list.
	EXPECT_EQ(results, (std::vector<int>{again, again}));
	EXPECT_TRUE(Drivers().empty());
	EXPECT_EQ(OpsOf("one"), nullptr);
	EXPECT_EQ(OpsOf("two"), nullptr);
	EXPECT_EQ(Log(), refused);
}

} // namespace
} // namespace rtc_test
