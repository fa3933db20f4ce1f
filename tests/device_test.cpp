// Chip creation and removal: validation, undo of every failed stage, minors,
// binding at creation, and removal order.
#include "registry/rtc_registry.h"
#include "rtc_fixture.h"

namespace rtc_test
{
namespace
{

/* The trace of creation's one allocation: the descriptor's block and the copy of the bus name after it. */
std::string BlockAlloc(const std::string &bus)
{
	// The last 1 is the terminator of the copied name: "i2c-0" adds 6 bytes to the block, "b" adds
	// 2.
	return "kzalloc " + std::to_string(sizeof(rtc_desc_block) + bus.size() + 1);
}

// Starts the module before each test and then forgets what starting it logged and traced, so that
// the exact comparisons below see only the test's own calls.
class DeviceTest : public ModuleTest
{
      protected:
	void SetUp() override
	{
		ModuleTest::SetUp();
		ASSERT_EQ(Start(), 0);
		ClearObservations();
	}
	/* Minors held by listed chips, in list order. */
	std::vector<uint32_t> Minors()
	{
		std::vector<uint32_t> out;
		// List order is creation order in these tests, so the result can be compared with a
		// literal vector.
		rtc_list_for_each(pos, g_rtc_chip_list) out.push_back(rtc_list_entry<rtc_desc>(pos)->minor);
		return out;
	}
};

TEST_F(DeviceTest, InvalidRecordsFailBeforeAnythingIsMade)
{
	// Gives the duplicate row a chip to collide with. The resource snapshot is taken after it, so
	// the chip is in both counts.
	ASSERT_EQ(rtc_device_create(board_.Add("dup", "drv")), 0);
	ClearObservations();
	struct rtc_host_resources before = Resources();

	// The rows keep only pointers into this string, so it must outlive the table.
	std::string n33 = Name(33);
	const struct {
		const char *what;
		rtc_chip_cfg cfg;
		// The table holds its configuration by value, so a flag has to stand for the NULL pointer.
		bool null_cfg;
		int code;
		const char *msg;
	} kCases[] = {
		{"cfg NULL", {}, true, rtc_code(RTC_OP_DEVICE_CREATE, 0), "rtc create device chip cfg null"},
		{"chip name NULL",
		 {nullptr, "drv", "b", 0, {}},
		 false,
		 rtc_code(RTC_OP_DEVICE_CREATE, 1),
		 "rtc create device chip name invalid"},
		{"chip name empty",
		 {"", "drv", "b", 0, {}},
		 false,
		 rtc_code(RTC_OP_DEVICE_CREATE, 1),
		 "rtc create device chip name invalid"},
		{"chip name 33",
		 {n33.c_str(), "drv", "b", 0, {}},
		 false,
		 rtc_code(RTC_OP_DEVICE_CREATE, 1),
		 "rtc create device chip name invalid"},
		{"drv name NULL",
		 {"x", nullptr, "b", 0, {}},
		 false,
		 rtc_code(RTC_OP_DEVICE_CREATE, 2),
		 "rtc create device drv name invalid"},
		{"drv name 33",
		 {"x", n33.c_str(), "b", 0, {}},
		 false,
		 rtc_code(RTC_OP_DEVICE_CREATE, 2),
		 "rtc create device drv name invalid"},
		{"duplicate",
		 {"dup", "other", "b", 0, {}},
		 false,
		 rtc_code(RTC_OP_DEVICE_CREATE, 3),
		 "rtc create device dup already exist"},
	};
	for (const auto &c : kCases) {
		ClearObservations();
		rtc_chip_cfg cfg = c.cfg;
		EXPECT_EQ(rtc_device_create(c.null_cfg ? nullptr : &cfg), c.code) << c.what;
		EXPECT_EQ(Log(), (std::vector<LogLine>{{1, 1, c.msg}})) << c.what;
		// An empty trace shows that validation comes before the first allocation, so these
		// failures have nothing to undo.
		EXPECT_TRUE(Trace().empty()) << c.what << ": nothing allocated or made";
	}
	struct rtc_host_resources after = Resources();
	EXPECT_EQ(after.allocations, before.allocations);
	EXPECT_EQ(after.nodes, before.nodes);
	rtc_desc *dup = rtc_chip_find_by_name("dup");
	ASSERT_NE(dup, nullptr);
	// The duplicate row asked for driver "other"; the listed chip must still name "drv".
	EXPECT_STREQ(dup->cfg->drv_name, "drv") << "the existing chip is untouched";
	EXPECT_EQ(Minors(), (std::vector<uint32_t>{0}));
}

TEST_F(DeviceTest, CreationMakesEachStageInOrder)
{
	FakeDriver drv("drv");
	ASSERT_EQ(Register(drv), 0);
	ClearObservations();
	ASSERT_EQ(rtc_device_create(board_.Add("clk0", "drv")), 0);
	// The first number of cdev_add is the minor, 0 for the first chip. The order matters to the
	// undo, which runs through these stages backwards.
	EXPECT_EQ(Trace(),
		  (std::vector<std::string>{BlockAlloc("i2c-0"), "cdev_alloc", "cdev_add 0 1",
					    "device_create clk0", "mutex_init &rtc_desc->rtc_mutex"}));
	EXPECT_TRUE(Log().empty());

	rtc_desc *desc = rtc_chip_find_by_name("clk0");
	ASSERT_NE(desc, nullptr);
	EXPECT_EQ(desc->ops, &drv.ops());
	EXPECT_EQ(desc->devno, g_rtc_devno);
	EXPECT_EQ(desc->reserved[1], 0u);
	uint32_t node_devno = 0;
	ASSERT_TRUE(rtc_host_node_lookup("/dev/clk0", &node_devno));
	EXPECT_EQ(node_devno, desc->devno);
	EXPECT_STREQ(rtc_host_node_class("/dev/clk0"), "rtc_chip");
	EXPECT_STREQ(rtc_host_mutex_name(&desc->rtc_mutex), "&rtc_desc->rtc_mutex");

	// init ran once, with no lock, before the chip became visible.
	ASSERT_EQ(drv.Calls().size(), 1u);
	const Call init = drv.Calls()[0];
	EXPECT_EQ(init.slot, "init");
	EXPECT_FALSE(init.chip_mutex_held);
	EXPECT_FALSE(init.spin_held);
	EXPECT_FALSE(init.registry_listed);
}

TEST_F(DeviceTest, NodeNameIsTakenLiterally)
{
	// A name that looks like a format must reach the node unchanged.
	ASSERT_EQ(rtc_device_create(board_.Add("clk%s%n", "drv")), 0);
	uint32_t devno = 0;
	EXPECT_TRUE(rtc_host_node_lookup("/dev/clk%s%n", &devno));
	EXPECT_EQ(devno, g_rtc_devno);
}

TEST_F(DeviceTest, EveryFailedStageIsUndoneInReverse)
{
	// Each row gives the kernel call to fail, its error, and the code, message and trace expected.
	// Keeping the low byte of the errno, as rtc_code_of_errno does, turns -12 into 0xF4 and -16
	// into 0xF0, so the two cdev_add rows differ in code though they share step and message. A
	// failed cdev_add is still followed by cdev_del, which gives back what cdev_alloc made; kfree
	// comes last because the block was made first.
	const std::vector<KernelFailure> kCases = {
		{"descriptor allocation",
		 RTC_HOST_KZALLOC,
		 -12,
		 rtc_code(RTC_OP_DEVICE_CREATE, 4),
		 "rtc create device request memory for c fail",
		 {BlockAlloc("b") + " -> -12"}},
		{"cdev_alloc",
		 RTC_HOST_CDEV_ALLOC,
		 -12,
		 RTC_CODE(RTC_OP_DEVICE_CREATE, 6, 0xF2),
		 "rtc create device c cdev alloc fail",
		 {BlockAlloc("b"), "cdev_alloc -> -12", "kfree"}},
		{"cdev_add ENOMEM",
		 RTC_HOST_CDEV_ADD,
		 -12,
		 rtc_code_errno(RTC_OP_DEVICE_CREATE, 7, -12),
		 "rtc create device c cdev add fail",
		 {BlockAlloc("b"), "cdev_alloc", "cdev_add 1 1 -> -12", "cdev_del", "kfree"}},
		{"cdev_add EBUSY",
		 RTC_HOST_CDEV_ADD,
		 -16,
		 rtc_code_errno(RTC_OP_DEVICE_CREATE, 7, -16),
		 "rtc create device c cdev add fail",
		 {BlockAlloc("b"), "cdev_alloc", "cdev_add 1 1 -> -16", "cdev_del", "kfree"}},
		{"device_create",
		 RTC_HOST_DEVICE_CREATE,
		 -12,
		 rtc_code_errno(RTC_OP_DEVICE_CREATE, 8, -12),
		 "rtc create device c device create fail",
		 {BlockAlloc("b"), "cdev_alloc", "cdev_add 1 1", "device_create c -> -12", "cdev_del",
		  "kfree"}},
	};
	// A chip at minor 0, so the failing one works on minor 1.
	ASSERT_EQ(rtc_device_create(board_.Add("a", "drv")), 0);
	// Taken with chip "a" in place, so each failure must return exactly to this state and not to
	// zero.
	struct rtc_host_resources before = Resources();
	rtc_chip_cfg cfg = {"c", "drv", "b", 0, {}};
	RunKernelFailures(
		kCases, [&] { return rtc_device_create(&cfg); },
		[&](const KernelFailure &c) {
			struct rtc_host_resources after = Resources();
			EXPECT_EQ(after.allocations, before.allocations) << c.what;
			EXPECT_EQ(after.cdevs, before.cdevs) << c.what;
			EXPECT_EQ(after.cdevs_added, before.cdevs_added) << c.what;
			EXPECT_EQ(after.nodes, before.nodes) << c.what;
			// Only bit 0, chip "a", may remain. The trace does not show minors, so this is the
			// check that the number was given back.
			EXPECT_EQ(g_rtc_devno_mask, 1ul) << c.what << ": minor 1 released";
			EXPECT_EQ(rtc_chip_find_by_name("c"), nullptr) << c.what;
			EXPECT_FALSE(rtc_host_node_lookup("/dev/c", nullptr)) << c.what;
		});
	// Nothing stale stands in the way of the same chip afterwards.
	ASSERT_EQ(rtc_device_create(&cfg), 0);
	// Chip "c" gets minor 1, which it could not if one of the failed attempts had kept it.
	EXPECT_EQ(Minors(), (std::vector<uint32_t>{0, 1}));
	ASSERT_EQ(rtc_device_destroy("c"), 0);
}

TEST_F(DeviceTest, SixteenMinorsLowestFirst)
{
	// Takes all minors, 0 to 15, which leaves the next creation without one.
	for (int i = 0; i < 16; ++i)
		ASSERT_EQ(rtc_device_create(board_.Add("c" + std::to_string(i), "drv")), 0) << i;
	struct rtc_host_resources before = Resources();
	ClearObservations();

	EXPECT_EQ(rtc_device_create(board_.Add("c16", "drv")), rtc_code(RTC_OP_DEVICE_CREATE, 5));
	EXPECT_EQ(Log(), (std::vector<LogLine>{{1, 1, "rtc create device c16 no devno"}}));
	// The block is allocated before a minor is looked for, so running out of numbers must free it
	// again; no cdev is made yet.
	EXPECT_EQ(Trace(), (std::vector<std::string>{BlockAlloc("i2c-0"), "kfree"}));
	struct rtc_host_resources after = Resources();
	EXPECT_EQ(after.allocations, before.allocations);
	// Sixteen bits set: the refused chip neither took a minor nor released somebody else's.
	EXPECT_EQ(g_rtc_devno_mask, 0xFFFFul);

	// Freed minors come back lowest first, whatever higher ones are free.
	ASSERT_EQ(rtc_device_destroy("c9"), 0);
	ASSERT_EQ(rtc_device_destroy("c3"), 0);
	ASSERT_EQ(rtc_device_create(board_.Add("n1", "drv")), 0);
	ASSERT_EQ(rtc_device_create(board_.Add("n2", "drv")), 0);
	EXPECT_EQ(rtc_chip_find_by_name("n1")->minor, 3u);
	EXPECT_EQ(rtc_chip_find_by_name("n1")->devno, g_rtc_devno + 3);
	EXPECT_EQ(rtc_chip_find_by_name("n2")->minor, 9u);
	// The results are ignored because c3 and c9 are already gone and their removal reports an
	// error.
	for (int i = 0; i < 16; ++i)
		(void)rtc_device_destroy(("c" + std::to_string(i)).c_str());
	ASSERT_EQ(rtc_device_destroy("n1"), 0);
	ASSERT_EQ(rtc_device_destroy("n2"), 0);
}

TEST_F(DeviceTest, BindingAtCreation)
{
	FakeDriver failing("failing"), no_init("noinit");
	// The first driver's init returns -5, and the second has no init at all.
	failing.Default("init", -5);
	no_init.ops().init = nullptr;
	ASSERT_EQ(Register(failing), 0);
	ASSERT_EQ(Register(no_init), 0);
	ClearObservations();

	// A driver's part in creation is optional: a failing init costs one message, a NULL init is
	// skipped, and a driver nobody registered leaves ops NULL. In each case creation returns 0,
	// and the chip is listed and has its node.
	const struct {
		const char *chip, *drv;
		const rtc_drv_ops *ops;
		std::vector<LogLine> log;
	} kCases[] = {
		{"f", "failing", &failing.ops(), {{1, 1, "rtc init failed when device creat."}}},
		{"n", "noinit", &no_init.ops(), {}},
		{"u", "absent", nullptr, {}},
	};
	for (const auto &c : kCases) {
		elog_host_clear();
		EXPECT_EQ(rtc_device_create(board_.Add(c.chip, c.drv)), 0) << c.chip;
		rtc_desc *desc = rtc_chip_find_by_name(c.chip);
		ASSERT_NE(desc, nullptr) << c.chip << " is listed";
		EXPECT_EQ(desc->ops, c.ops) << c.chip;
		EXPECT_EQ(Log(), c.log) << c.chip;
		EXPECT_TRUE(rtc_host_node_lookup(("/dev/" + std::string(c.chip)).c_str(), nullptr)) << c.chip;
	}
	// The call names the slot and the chip. One entry means that the failed init was not tried
	// again.
	EXPECT_EQ(failing.CallNames(), (std::vector<std::string>{"init:f"}));
	EXPECT_TRUE(no_init.Calls().empty());
}

/* exit's view of the chip: its number, node and listing must already be gone. */
struct ExitView {
	bool node, listed, minor_free, ops_null;
};
// Written by RecordExitView while exit runs and read by the test after rtc_device_destroy has
// returned.
ExitView g_exit_view;

// Runs inside the driver's exit. It reads the chip's name and minor from the descriptor, so the
// block must not be freed until exit has returned.
void RecordExitView(rtc_desc *desc, void *)
{
	g_exit_view.node =
		rtc_host_node_lookup(("/dev/" + std::string(desc->cfg->chip_name)).c_str(), nullptr);
	g_exit_view.listed = rtc_chip_find_by_name(desc->cfg->chip_name) != nullptr;
	// A chip's minor is its bit in the mask: minor 3 is bit 0x8, clear once the number is free.
	g_exit_view.minor_free = (g_rtc_devno_mask & (1ul << desc->minor)) == 0;
	g_exit_view.ops_null = desc->ops == nullptr;
}

TEST_F(DeviceTest, RemovalUndoesInOrderAndReturnsExit)
{
	FakeDriver drv("drv");
	// A value that no stage of removal gives by itself, so the 5 returned below can only come from
	// exit.
	drv.Default("exit", 5);
	ASSERT_EQ(Register(drv), 0);
	ASSERT_EQ(rtc_device_create(board_.Add("clk", "drv")), 0);
	// Read before the removal, which frees the descriptor.
	uint32_t minor = rtc_chip_find_by_name("clk")->minor;
	drv.ClearCalls();
	ClearObservations();
	drv.while_inside = RecordExitView;

	// A nonzero result here does not mean that the chip is still there: removal is complete and
	// just hands on what exit returned.
	EXPECT_EQ(rtc_device_destroy("clk"), 5);
	// The kernel objects go in the reverse order of creation: node, cdev, then the block.
	EXPECT_EQ(Trace(),
		  (std::vector<std::string>{"device_destroy " + std::to_string(minor), "cdev_del", "kfree"}));
	EXPECT_TRUE(Log().empty());
	EXPECT_EQ(drv.CallNames(), (std::vector<std::string>{"exit:clk"}));
	EXPECT_FALSE(drv.Calls()[0].chip_mutex_held);
	EXPECT_FALSE(drv.Calls()[0].spin_held);
	EXPECT_FALSE(g_exit_view.node);
	EXPECT_FALSE(g_exit_view.listed);
	EXPECT_TRUE(g_exit_view.minor_free);
	EXPECT_TRUE(g_exit_view.ops_null) << "unbound before exit runs";
	// Unhooked so that the second removal below does not record another view.
	drv.while_inside = nullptr;

	// Name and number are free again.
	ASSERT_EQ(rtc_device_create(board_.Add("clk", "drv")), 0);
	// The same minor comes back, as it is the lowest free one again.
	EXPECT_EQ(rtc_chip_find_by_name("clk")->minor, minor);
	ASSERT_EQ(rtc_device_destroy("clk"), 5);
}

TEST_F(DeviceTest, RemovalOfUnboundAndUnknownChips)
{
	ASSERT_EQ(rtc_device_create(board_.Add("lone", "absent")), 0);
	ClearObservations();
	// With no driver bound there is no exit to call, so the result is 0.
	EXPECT_EQ(rtc_device_destroy("lone"), 0);
	EXPECT_EQ(rtc_chip_find_by_name("lone"), nullptr);

	std::string n33 = Name(33);
	// A removed, an empty, an overlong and a NULL name all give the same code without a message,
	// while creation logs its refusals. The cast gives the list one element type; a bare nullptr
	// would keep it from being deduced.
	for (const char *name : {"lone", "", n33.c_str(), static_cast<const char *>(nullptr)}) {
		ClearObservations();
		EXPECT_EQ(rtc_device_destroy(name), rtc_code(RTC_OP_DEVICE_DESTROY, 0))
			<< (name ? name : "(NULL)");
		EXPECT_TRUE(Log().empty());
		EXPECT_TRUE(Trace().empty());
	}
}

} // namespace
} // namespace rtc_test
