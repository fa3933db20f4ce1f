// Module start and stop, the diagnostics object and the two listings.
#include "rtc_fixture.h"

namespace rtc_test
{
namespace
{

// Runs module start and stop against host versions of the kernel calls and compares return values,
// the trace of calls and the log with exact expectations. A board supplies the chip table that
// start walks; stop fetches the table again, so it has to outlive the stop. The trace and log are
// cleared between the two, so that what is compared afterwards belongs to stop alone. Injected
// failures separate the two steps that abort a start from the later ones that are logged and
// passed over. The listing tests read the two sysfs files and check their bytes, and where they
// end when there is too much to show.
constexpr const char *kChipList = "/sys/kernel/rtc_chip/rtc_chip_list";
constexpr const char *kDrvList = "/sys/kernel/rtc_chip/rtc_drv_list";

std::string Banner()
{
	return g_rtc_version_banner;
}

// A failed read gives an empty string, the same as an empty file; only the optional len keeps the
// negative result apart. The buffer is about twice the longest listing expected here (4095 bytes),
// so a listing that ends early was ended by its producer and not by this read.
std::string ReadAttr(const char *path, long *len = nullptr)
{
	std::vector<char> buf(8192);
	long n = rtc_host_sysfs_read(path, buf.data(), buf.size());
	if (len != nullptr)
		*len = n;
	return n < 0 ? std::string() : std::string(buf.data(), static_cast<size_t>(n));
}

// The table fetch comes last, so the class, the numbers and the diagnostics files are in place
// before the first chip is made. The strings must match the trace letter for letter, because other
// tests derive their expected traces from this list by removing entries or adding an error suffix.
const std::vector<std::string> kStartCalls = {
	"class_create rtc_chip",
	"alloc_chrdev_region 0 16 rtc_chip",
	"elog_register 17 rtc_chip 8192",
	"diag_create_kobject rtc_chip",
	"sysfs_create_group rtc_chip",
	"diag_module_register rtc_chip",
	"bcdb_get_rtc_cfg",
};
const std::vector<std::string> kStopCalls = {
	"bcdb_get_rtc_cfg",
	"sysfs_remove_group rtc_chip",
	"diag_module_unregister rtc_chip",
	"diag_delete_kobject rtc_chip",
	"elog_deregister 17",
	"class_destroy rtc_chip",
	"unregister_chrdev_region 16",
};
/* Every call start and stop make themselves, leaving out those of chip creation and removal. */
std::vector<std::string> LifecycleCalls()
{
	// Selects by call name. A lifecycle call whose name fits none of these groups would not appear
	// in the result, so the order checks would miss it until its group is added here.
	return TraceOf({"class_", "alloc_chrdev", "unregister_chrdev", "elog_", "diag_", "sysfs_", "bcdb_"});
}

class ModuleLifecycle : public ModuleTest
{
};

TEST_F(ModuleLifecycle, StartAndStopMakeTheirCallsInOrder)
{
	Board &board = board_.With({{"clk0", "drvA", "i2c-1", 3}});
	ASSERT_EQ(Start(&board), 0);
	EXPECT_EQ(LifecycleCalls(), kStartCalls);
	EXPECT_EQ(Log(), (std::vector<LogLine>{{1, 2, "rtc module init success version:" + Banner()}}));
	EXPECT_TRUE(rtc_host_node_lookup("/dev/clk0", nullptr));
	EXPECT_EQ(rtc_host_sysfs_mode(kChipList), 0400);
	EXPECT_EQ(rtc_host_sysfs_mode(kDrvList), 0400);
	EXPECT_TRUE(elog_host_channel_registered(17));
	EXPECT_TRUE(diag_host_registered("rtc_chip"));
	ASSERT_NE(rtc_get_diag_kobject(), nullptr);
	EXPECT_STREQ(rtc_host_kobject_path(rtc_get_diag_kobject()), "/sys/kernel/rtc_chip");
	EXPECT_EQ(Log().size(), 1u) << "the accessor logs only when there is no object";

	ClearObservations();
	Stop();
	EXPECT_EQ(LifecycleCalls(), kStopCalls) << "stop is not the mirror of start";
	// The chip goes between fetching the table and removing the group.
	EXPECT_EQ(Trace()[1], "device_destroy 0");
	EXPECT_EQ(Log(), (std::vector<LogLine>{{1, 2, "rtc module exit success "}}));
	EXPECT_FALSE(rtc_host_node_lookup("/dev/clk0", nullptr));
}

TEST_F(ModuleLifecycle, StartFailsOnlyForClassAndNumbers)
{
	// Each case gives the injected errno, the code start must return, the message and the whole
	// trace. The second argument of rtc_code_errno is the failing step, 0 for the class and 1 for
	// the numbers. Only the second case has something to undo, hence its class_destroy.
	const std::vector<KernelFailure> kCases = {
		{"class",
		 RTC_HOST_CLASS_CREATE,
		 -12,
		 rtc_code_errno(RTC_OP_MODULE_START, 0, -12),
		 "rtc module create class fail version:" + Banner(),
		 {"class_create rtc_chip -> -12"}},
		{"numbers",
		 RTC_HOST_ALLOC_CHRDEV_REGION,
		 -16,
		 rtc_code_errno(RTC_OP_MODULE_START, 1, -16),
		 "rtc module alloc devno fail version:" + Banner(),
		 {"class_create rtc_chip", "alloc_chrdev_region 0 16 rtc_chip -> -16",
		  "class_destroy rtc_chip"}},
	};
	Board &board = board_.With({{"clk0", "drvA", "i2c-1", 3}});
	// The trace shows no channel, object or chip.
	RunKernelFailures(
		kCases, [&] { return Start(&board); },
		[](const KernelFailure &c) {
			EXPECT_EQ(bcdb_host_calls(), 0u) << c.what << ": no table fetched";
			EXPECT_EQ(rtc_host_leaks(), 0) << c.what;
		});
}

/*
 * The loader gets the failed call's errno whole, not the code's low byte:
 * -12 and -268 share the byte 0xF4 and -256 and -512 have none, so a byte
 * cannot tell them apart. The code itself keeps its byte.
 */
TEST_F(ModuleLifecycle, FailedStartGivesTheLoaderTheCallsOwnErrno)
{
	const struct {
		const char *what;
		rtc_host_call call;
		int step;
	} kSteps[] = {
		{"class", RTC_HOST_CLASS_CREATE, 0},
		{"numbers", RTC_HOST_ALLOC_CHRDEV_REGION, 1},
	};
	// The values are picked to collide in their low byte: -255 is 0xFFFFFF01 and -4095 is
	// 0xFFFFF001, so both end in 0x01. -4095 is also the largest errno the kernel can carry in an
	// error pointer.
	const int kErrnos[] = {-1, -12, -16, -17, -255, -256, -268, -512, -4095};
	Board &board = board_.With({{"clk0", "drvA", "i2c-1", 3}});
	for (const auto &s : kSteps) {
		for (int err : kErrnos) {
			const std::string what = std::string(s.what) + " " + std::to_string(err);
			ClearObservations();
			// Arms the first call of this kind to fail. The arming is cleared at the end of the
			// round, so it cannot reach the successful start after the loops.
			rtc_host_fail_nth(s.call, 1, err);
			EXPECT_EQ(Start(&board), rtc_code_errno(RTC_OP_MODULE_START, s.step, err)) << what;
			EXPECT_EQ(rtc_module_start_errno(), err) << what;
			EXPECT_EQ(rtc_host_leaks(), 0) << what;
			rtc_host_fail_clear();
		}
	}
	// The last failed start left -4095 behind, so reading 0 after this one shows that a start
	// resets the stored errno rather than just leaving it alone.
	ASSERT_EQ(Start(&board), 0);
	EXPECT_EQ(rtc_module_start_errno(), 0) << "a start that succeeds leaves no errno behind";
}

TEST_F(ModuleLifecycle, LaterFailuresAreLoggedAndStartGoesOn)
{
	const std::string v = Banner();
	const struct {
		const char *what;
		rtc_host_call call;
		const char *failing;	  /* the trace entry of the call that fails */
		std::vector<LogLine> log; /* before the chip and success messages */
		// Entries of kStartCalls and kStopCalls that must not appear after this failure. Without
		// the kobject, for example, the group and the diag registration are never tried, so stop
		// has neither to undo; a failed group alone costs stop only its sysfs_remove_group.
		std::vector<std::string> start_missing, stop_missing;
		// Whether rtc_get_diag_kobject still returns an object after the failure.
		bool object;
	} kCases[] = {
		{"elog_register",
		 RTC_HOST_ELOG_REGISTER,
		 "elog_register 17 rtc_chip 8192",
		 {{1, 1, "rtc module elog reg fail version:" + v}},
		 {},
		 {"elog_deregister 17"},
		 true},
		{"diag_create_kobject",
		 RTC_HOST_DIAG_CREATE_KOBJECT,
		 "diag_create_kobject rtc_chip",
		 {{1, 1, "rtc module init create kobject fail version:" + v}},
		 {"sysfs_create_group rtc_chip", "diag_module_register rtc_chip"},
		 {"sysfs_remove_group rtc_chip", "diag_module_unregister rtc_chip",
		  "diag_delete_kobject rtc_chip"},
		 false},
		{"sysfs_create_group",
		 RTC_HOST_SYSFS_CREATE_GROUP,
		 "sysfs_create_group rtc_chip",
		 {{1, 1, "rtc module init create group fail version:" + v}},
		 {},
		 {"sysfs_remove_group rtc_chip"},
		 true},
		{"diag_module_register",
		 RTC_HOST_DIAG_MODULE_REGISTER,
		 "diag_module_register rtc_chip",
		 {{1, 1, "rtc module diag module register  fail version:" + v}},
		 {},
		 {"diag_module_unregister rtc_chip"},
		 true},
	};
	for (const auto &c : kCases) {
		Board board({{"clk0", "absent", "i2c-1", 3}}); // stopped within the iteration
		ClearObservations();
		rtc_host_fail_nth(c.call, 1, -12);
		ASSERT_EQ(Start(&board), 0) << c.what;
		rtc_host_fail_clear();

		std::vector<LogLine> log = c.log;
		log.push_back({1, 2, "rtc module init success version:" + v});
		EXPECT_EQ(Log(), log) << c.what;
		EXPECT_TRUE(rtc_host_node_lookup("/dev/clk0", nullptr)) << c.what << ": chips are still made";

		// The failed call itself is traced with its error; whatever followed it was still called.
		std::vector<std::string> start;
		// Builds the expected trace from the full one: calls that depend on the failed step drop
		// out, and the failed call stays in its place with the error added, as in
		// "diag_create_kobject rtc_chip -> -12".
		for (const std::string &s : kStartCalls) {
			if (std::find(c.start_missing.begin(), c.start_missing.end(), s) !=
			    c.start_missing.end())
				continue;
			start.push_back(s == c.failing ? s + " -> -12" : s);
		}
		EXPECT_EQ(LifecycleCalls(), start) << c.what;

		// Start's own messages are dropped first, so the log checked below holds only what the
		// accessor writes.
		elog_host_clear();
		EXPECT_EQ(rtc_get_diag_kobject() != nullptr, c.object) << c.what;
		const std::vector<LogLine> none, null_message = {{17, 1, "rtc diag kobject null."}};
		EXPECT_EQ(Log(), c.object ? none : null_message) << c.what;
		EXPECT_EQ(ReadAttr(kChipList).empty(),
			  c.call != RTC_HOST_ELOG_REGISTER && c.call != RTC_HOST_DIAG_MODULE_REGISTER)
			<< c.what << ": the listing files exist only with the object and the group";

		ClearObservations();
		Stop();
		std::vector<std::string> stop;
		for (const std::string &s : kStopCalls)
			if (std::find(c.stop_missing.begin(), c.stop_missing.end(), s) ==
			    c.stop_missing.end())
				stop.push_back(s);
		EXPECT_EQ(LifecycleCalls(), stop) << c.what << ": stop releases only what start made";
		EXPECT_EQ(rtc_host_leaks(), 0) << c.what;
	}
}

TEST_F(ModuleLifecycle, TablesWithoutChips)
{
	Board empty;
	// The null chip name alone ends a table. The other fields are filled in to show that they do
	// not turn this record into a chip.
	rtc_chip_cfg only_end[] = {{nullptr, "drv", "bus", 7, {1, 2, 3}}};
	rtc_chip_cfg *tables[] = {nullptr, empty.table(), only_end};
	for (rtc_chip_cfg *table : tables) {
		ClearObservations();
		// The table is set and the module started directly, since a null table and a bare array
		// are not boards. For that reason the test sets started_ itself.
		bcdb_host_set_table(table);
		ASSERT_EQ(rtc_module_init(), 0);
		started_ = true;
		EXPECT_TRUE(rtc_list_empty(g_rtc_chip_list));
		EXPECT_TRUE(TraceOf({"kzalloc", "device_create"}).empty())
			<< "the ending record is never used";
		EXPECT_EQ(Log(),
			  (std::vector<LogLine>{{1, 2, "rtc module init success version:" + Banner()}}));
		ClearObservations();
		Stop();
		EXPECT_TRUE(TraceOf({"device_destroy"}).empty());
		EXPECT_EQ(Log(), (std::vector<LogLine>{{1, 2, "rtc module exit success "}}));
	}
}

TEST_F(ModuleLifecycle, DuplicateRecordIsLoggedAtStartAndStop)
{
	// The second "dup" fails at start because the first holds the name. At stop the walk meets
	// both records: the first removes the chip, the second finds nothing left under that name and
	// is logged with step 0 of the destroy code.
	Board &board = board_.With({{"dup", "d", "b", 0}, {"dup", "d", "b", 0}, {"after", "d", "b", 0}});
	ASSERT_EQ(Start(&board), 0);
	EXPECT_EQ(Log(), (std::vector<LogLine>{
				 {1, 1, "rtc create device dup already exist"},
				 {1, 1,
				  std::string("rtc name dup device register fail error no:") +
					  CodeHex(rtc_code(RTC_OP_DEVICE_CREATE, 3))},
				 {1, 2, "rtc module init success version:" + Banner()},
			 }));
	EXPECT_NE(rtc_chip_find_by_name("after"), nullptr) << "the walk goes on";
	ClearObservations();
	Stop();
	EXPECT_EQ(Log(), (std::vector<LogLine>{
				 {1, 1,
				  std::string("rtc device dup unregister fail error no:") +
					  CodeHex(rtc_code(RTC_OP_DEVICE_DESTROY, 0))},
				 {1, 2, "rtc module exit success "},
			 }));
}

TEST_F(ModuleLifecycle, SeventeenthChipFindsNoNumber)
{
	Board &board = board_;
	// Start reserves 16 numbers, so c0 to c15 take minors 0 to 15 and both c16 and c17 are
	// refused. Two surplus records show that the walk continues after the first refusal.
	for (int i = 0; i < 18; ++i)
		board.Add("c" + std::to_string(i), "absent");
	ASSERT_EQ(Start(&board), 0);
	for (int i = 0; i < 16; ++i) {
		rtc_desc *desc = rtc_chip_find_by_name(("c" + std::to_string(i)).c_str());
		ASSERT_NE(desc, nullptr) << i;
		EXPECT_EQ(desc->minor, static_cast<uint32_t>(i)) << "table order gives minor order";
	}
	std::vector<LogLine> log;
	for (int i : {16, 17}) {
		std::string n = "c" + std::to_string(i);
		log.push_back({1, 1, "rtc create device " + n + " no devno"});
		log.push_back({1, 1,
			       "rtc name " + n + std::string(" device register fail error no:") +
				       CodeHex(rtc_code(RTC_OP_DEVICE_CREATE, 5))});
	}
	log.push_back({1, 2, "rtc module init success version:" + Banner()});
	EXPECT_EQ(Log(), log);

	ClearObservations();
	Stop();
	EXPECT_EQ(Log(), (std::vector<LogLine>{
				 {1, 1,
				  std::string("rtc device c16 unregister fail error no:") +
					  CodeHex(rtc_code(RTC_OP_DEVICE_DESTROY, 0))},
				 {1, 1,
				  std::string("rtc device c17 unregister fail error no:") +
					  CodeHex(rtc_code(RTC_OP_DEVICE_DESTROY, 0))},
				 {1, 2, "rtc module exit success "},
			 }));
}

TEST_F(ModuleLifecycle, StopGoesOnPastAFailingExit)
{
	Board &board = board_.With({{"clk0", "drv", "b", 0}, {"clk1", "drv", "b", 0}});
	FakeDriver drv("drv");
	// The first exit call returns 5 and the second 0, so clk0 fails and clk1 does not. The 5
	// appears unchanged in the log as 0x5.
	drv.Script("exit", {5, 0});
	ASSERT_EQ(Start(&board), 0);
	// The chips already exist, so registering the driver is what runs init for both. Those two
	// calls still head the list checked after the stop, because ClearObservations leaves the
	// driver's own record alone.
	ASSERT_EQ(drv.Register(), 0); // still registered at stop, as when its module stays loaded
	ClearObservations();
	rtc_module_exit();
	started_ = false;
	EXPECT_EQ(drv.CallNames(),
		  (std::vector<std::string>{"init:clk0", "init:clk1", "exit:clk0", "exit:clk1"}));
	EXPECT_EQ(Log(), (std::vector<LogLine>{
				 {1, 1, "rtc device clk0 unregister fail error no:0x5"},
				 {1, 2, "rtc module exit success "},
			 }));
	// clk0 has left the list too: an exit that reports an error does not keep its chip alive.
	EXPECT_TRUE(rtc_list_empty(g_rtc_chip_list));
	ASSERT_EQ(drv.Unregister(), 0);
}

TEST_F(ModuleLifecycle, StopRemovesChipsTheTableNoLongerNames)
{
	Board &board = board_.With({{"listed", "d", "b", 0}});
	Board &other = extra_;
	ASSERT_EQ(Start(&board), 0);
	// This record is on a second board that stop never sees, so the chip can only be found through
	// the chip list. It gets minor 1, after the listed chip's 0.
	ASSERT_EQ(rtc_device_create(other.Add("extra", "d")), 0) << "made by another module";
	ClearObservations();
	Stop();
	EXPECT_EQ(TraceOf({"device_destroy"}),
		  (std::vector<std::string>{"device_destroy 0", "device_destroy 1"}));
	EXPECT_EQ(Log(), (std::vector<LogLine>{{1, 2, "rtc module exit success "}}));
}

/*
 * A chip another module made from a record of its own, the record then
 * gone with that module (unloaded without removing its chip): everything
 * the framework does with the chip afterwards reads its own copies.
 * Retire() overwrites the record and, under AddressSanitizer, poisons it.
 */
class RetiredRecord : public ModuleTest
{
      protected:
	void SetUp() override
	{
		ModuleTest::SetUp();
		ASSERT_EQ(Start(), 0);
		OwnRecord &rec = own_records_.emplace_back("left", "late", "spi-3");
		rec.cfg()->bus_type = 7;
		ASSERT_EQ(rtc_device_create(rec.cfg()), 0);
		rec.Retire();
		ClearObservations();
	}
};

TEST_F(RetiredRecord, TheChipIsListedAsItsRecordWas)
{
	EXPECT_EQ(ReadAttr(kChipList),
		  "\r\nrtc chip list:\r\nindex:(0)\r\n  chip_name:left\r\n  drv_name:late\r\n"
		  "  bus_name:spi-3\r\n  bus_type:7\r\n");
}

TEST_F(RetiredRecord, TheChipIsFoundBoundAndUnboundByItsNames)
{
	rtc_desc *chip = rtc_chip_find_by_name("left");
	ASSERT_NE(chip, nullptr);
	FakeDriver late("late");
	ASSERT_EQ(Register(late), 0);
	EXPECT_EQ(rtc_ops_peek(chip), &late.ops()) << "the binding walk matched the driver's name";
	ASSERT_EQ(late.Unregister(), 0);
	EXPECT_EQ(rtc_ops_peek(chip), nullptr);
	EXPECT_EQ(late.CallNames(), (std::vector<std::string>{"init:left", "exit:left"}));
	EXPECT_EQ(rtc_device_destroy("left"), 0);
	EXPECT_EQ(rtc_chip_find_by_name("left"), nullptr);
}

TEST_F(RetiredRecord, StopRemovesTheChipAllTheSame)
{
	Stop();
	EXPECT_EQ(TraceOf({"device_destroy", "cdev_del"}),
		  (std::vector<std::string>{"device_destroy 0", "cdev_del"}));
	EXPECT_EQ(Log(), (std::vector<LogLine>{{1, 2, "rtc module exit success "}}));
	// TearDown: no node, character device, number or memory left.
}

class ModuleListing : public ModuleTest
{
};

TEST_F(ModuleListing, EmptyListsGiveTheHeaderAlone)
{
	ASSERT_EQ(Start(), 0);
	long len = 0;
	EXPECT_EQ(ReadAttr(kChipList, &len), "\r\nrtc chip list:\r\n");
	// Two line ends of 2 bytes around 14 bytes of text make 18; the driver title is one letter
	// shorter, giving 17.
	EXPECT_EQ(len, 18);
	EXPECT_EQ(ReadAttr(kDrvList, &len), "\r\nrtc drv list:\r\n");
	EXPECT_EQ(len, 17);
}

TEST_F(ModuleListing, ChipListingIsByteExact)
{
	Board &board = board_.With({{"clk0", "drvA", "i2c-1", 3}});
	ASSERT_EQ(Start(&board), 0);
	long len = 0;
	std::string text = ReadAttr(kChipList, &len);
	EXPECT_EQ(text, "\r\nrtc chip list:\r\nindex:(0)\r\n  chip_name:clk0\r\n  drv_name:drvA\r\n"
			"  bus_name:i2c-1\r\n  bus_type:3\r\n");
	// 18 for the header, then 11, 18, 17, 18 and 14 for the five lines of the entry, each with its
	// two-byte line end.
	EXPECT_EQ(len, 96);
}

TEST_F(ModuleListing, ChipListingShowsRecordsAsTheyAre)
{
	Board &board = board_.With({{"a", "unbound", "spi", -2}});
	rtc_chip_cfg *b = board.Add("b", "x");
	// Changed after Add but before Start, so the listing meets a record with no bus name and must
	// print "(null)".
	b->bus_name = nullptr;
	ASSERT_EQ(Start(&board), 0);
	std::string text = ReadAttr(kChipList);
	EXPECT_NE(text.find("index:(0)\r\n  chip_name:a\r\n  drv_name:unbound\r\n  bus_name:spi\r\n  "
			    "bus_type:-2\r\n"),
		  std::string::npos)
		<< text;
	EXPECT_NE(text.find("index:(1)\r\n  chip_name:b\r\n  drv_name:x\r\n  bus_name:(null)\r\n"),
		  std::string::npos)
		<< text;
}

TEST_F(ModuleListing, DriverListingInRegistrationOrder)
{
	ASSERT_EQ(Start(), 0);
	FakeDriver a("A"), b("B");
	ASSERT_EQ(Register(a), 0);
	ASSERT_EQ(Register(b), 0);
	EXPECT_EQ(ReadAttr(kDrvList),
		  "\r\nrtc drv list:\r\nindex:(0)\r\n  drv_name:A\r\nindex:(1)\r\n  drv_name:B\r\n");
}

TEST_F(ModuleListing, HeadroomStopsTheDriverListingAfterIndex67)
{
	ASSERT_EQ(Start(), 0);
	// A deque keeps its elements in place as it grows. The registry holds pointers to registered
	// drivers, which a growing vector would leave dangling.
	std::deque<FakeDriver> drivers;
	for (int i = 0; i < 100; ++i) {
		std::string n = std::to_string(i);
		drivers.emplace_back(n + Name(32 - n.size(), 'x'));
		ASSERT_EQ(Register(drivers.back()), 0) << i;
	}
	long len = 0;
	std::string text = ReadAttr(kDrvList, &len);
	// 17 header bytes, 10 entries of 56 bytes and 58 of 57.
	EXPECT_EQ(len, 17 + 10 * 56 + 58 * 57);
	EXPECT_EQ(static_cast<long>(text.size()), len);
	EXPECT_NE(text.find("index:(67)\r\n  drv_name:67"), std::string::npos);
	EXPECT_EQ(text.find("index:(68)"), std::string::npos);
	EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "the last entry is whole";
}

TEST_F(ModuleListing, FullChipListingNeverOverflowsThePage)
{
	// Sixteen chips with the longest names and a long bus name fill the page
	// well past the headroom; the formatter cuts the last piece short.
	Board &board = board_;
	// Each entry takes 1629 bytes while its index has one digit. After the 18-byte header, entry 2
	// begins at 3276 and would end at 4905, so it is cut inside its bus name at 4095.
	std::string bus(1500, 'b');
	for (int i = 0; i < 16; ++i) {
		std::string n = std::to_string(i);
		board.Add(n + Name(32 - n.size(), 'c'), Name(32, 'd'), bus, i);
	}
	ASSERT_EQ(Start(&board), 0);
	long len = 0;
	std::string text = ReadAttr(kChipList, &len);
	EXPECT_EQ(len, 4095);
	EXPECT_EQ(static_cast<long>(text.size()), len);
	EXPECT_EQ(text.find("index:(3)"), std::string::npos) << "no entry begins past the headroom";
}

} // namespace
} // namespace rtc_test
