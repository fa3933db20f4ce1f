// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
// The host platform is as strict as the kernel: each fault the kernel (or
// lockdep, or the board's system-call convention) would show is caught on
// the host too, instead of passing the tests unnoticed.
#include <sys/ioctl.h>

#include <linux/fiemap.h>
#include <linux/fs.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pf_mem.h"
#include "platform/pf_misc.h"
#include "platform/pf_uaccess.h"
#include "rtc_fixture.h"
#include "tools/rtcctl/rtcctl_dev.h"

namespace rtc_test
{
namespace
{

// Drives the host platform, and the framework running on it, through calls that break kernel
// rules, and expects either an error result or an abort with a matching message. StrictUser tests
// call the platform directly, StrictFiles adds a character device whose ioctl handler is a probe,
// and StrictModule starts the framework with a board and a fake driver. Aborting statements run in
// a death-test child process, so the locks, mappings and registrations they make never reach the
// parent and need no undoing. The fault tables hold captureless lambdas as plain function
// pointers, so the data those share with a test is static or global.
constexpr int kRW = RTC_HOST_USER_READ | RTC_HOST_USER_WRITE;

// One moment in two encodings: Friday 1 March 2024, 12:34:56.78, from hundredths up to the year.
// This one is BCD, the form driver entry points exchange (0x56 is 56 seconds); kBin holds plain
// numbers, the form callers of drv_rtc_set_time pass.
const rtc_time_info kBcd = Rec(0x78, 0x56, 0x34, 0x12, 0x05, 0x01, 0x03, 0x24);
const rtc_time_info kBin = Rec(78, 56, 34, 12, 5, 1, 3, 24);

/* ---- user memory is an address space of its own ---- */

class StrictUser : public ::testing::Test
{
      protected:
	// Later checks count from zero, such as the two printk records expected below, so state left
	// by an earlier test has to go first.
	void SetUp() override { rtc_host_reset(); }
	void TearDown() override { rtc_host_reset(); }
};
using StrictUserDeathTest = StrictUser;

TEST_F(StrictUser, UserAddressesAreNotTheBackingsAndCopiesTranslate)
{
	unsigned char backing[16];
	std::memset(backing, 0x11, sizeof backing);
	const unsigned long a = rtc_host_user_map(backing, sizeof backing, kRW);
	// The same backing is mapped a second time on purpose: the two addresses must differ even
	// though both reach the same bytes.
	const unsigned long b = rtc_host_user_map(backing, sizeof backing, kRW);
	ASSERT_NE(a, 0ul);
	ASSERT_NE(b, 0ul);
	EXPECT_NE(a, reinterpret_cast<unsigned long>(backing)) << "a user address is no host pointer";
	EXPECT_NE(a, b) << "two mappings never share addresses";
	EXPECT_TRUE(rtc_host_is_user_addr(a));
	EXPECT_FALSE(rtc_host_is_user_addr(reinterpret_cast<unsigned long>(backing)));
	// A host pointer is not user memory at all, mapped or not.
	const unsigned char src[4] = {1, 2, 3, 4};
	// The copy calls return the number of bytes not copied, so 4 means that nothing was written
	// and 0 means full success.
	EXPECT_EQ(rtc_pf_copy_to_user(reinterpret_cast<unsigned long>(backing), src, 4), 4ul);
	// Offsets into a mapping carry over to the backing: a + 2 is backing[2], so the four source
	// bytes land at indexes 2 to 5 and their neighbours keep 0x11.
	EXPECT_EQ(rtc_pf_copy_to_user(a + 2, src, 4), 0ul);
	EXPECT_EQ(std::vector<unsigned char>(backing, backing + 8),
		  (std::vector<unsigned char>{0x11, 0x11, 1, 2, 3, 4, 0x11, 0x11}));
	// Unmapping a mapping takes every piece of it, however protect split it.
	ASSERT_EQ(rtc_host_user_protect(a + 4, 4, RTC_HOST_USER_READ), 0);
	// Making bytes 4 to 7 read-only cut the mapping into 0-3, 4-7 and 8-15. Unmapping by the
	// original start must drop all of them, which the reads at a + 12 (last piece) and a + 4
	// (middle piece) probe.
	rtc_host_user_unmap(a);
	unsigned char k[4];
	EXPECT_EQ(rtc_pf_copy_from_user(k, a + 12, 4), 4ul) << "the tail of a split mapping stays mapped";
	EXPECT_EQ(rtc_pf_copy_from_user(k, a + 4, 4), 4ul);
	rtc_host_user_unmap(b);
}

// Each fault runs in its own child and its message is a regular expression searched for in the
// child's error output. The direct read has an empty pattern, which accepts any text, because it
// is the memory access itself that must kill the process.
TEST_F(StrictUserDeathTest, TouchingUserMemoryOtherThanByCopyAborts)
{
	// Static, so that the captureless lambdas below can name it.
	static unsigned char backing[16];
	const struct {
		const char *what;
		void (*fault)();
		const char *message;
	} kCases[] = {
		{"reading a user address directly",
		 [] {
			 unsigned long u = rtc_host_user_map(backing, sizeof backing, kRW);
			 // The volatile read and the printf keep the compiler from dropping the access,
			 // without which nothing would fault.
			 std::printf("%d\n", *reinterpret_cast<volatile unsigned char *>(u));
		 },
		 ""},
		{"a user address as the kernel side of copy_to_user",
		 [] {
			 // The mapping is readable and writable, so the user side of the copy is in order and
			 // the kernel-side argument is the one thing left to abort on.
			 unsigned long u = rtc_host_user_map(backing, sizeof backing, kRW);
			 (void)rtc_pf_copy_to_user(u, reinterpret_cast<const void *>(u), 8);
		 },
		 "copy_to_user: the kernel-side buffer .* is a user address"},
		{"a user address as the kernel side of copy_from_user",
		 [] {
			 unsigned long u = rtc_host_user_map(backing, sizeof backing, kRW);
			 (void)rtc_pf_copy_from_user(reinterpret_cast<void *>(u), u, 8);
		 },
		 "copy_from_user: the kernel-side buffer .* is a user address"},
		{"unmapping inside a mapping",
		 [] {
			 unsigned long u = rtc_host_user_map(backing, sizeof backing, kRW);
			 // Unmapping takes the address a mapping starts at; u + 4 lies inside one and must not
			 // be rounded down to it.
			 rtc_host_user_unmap(u + 4);
		 },
		 "rtc_host_user_unmap.*no mapping starts there"},
		{"unmapping a host pointer",
		 [] {
			 (void)rtc_host_user_map(backing, sizeof backing, kRW);
			 rtc_host_user_unmap(reinterpret_cast<unsigned long>(backing));
		 },
		 "no mapping starts there"},
		{"a kzalloc block as a backing store",
		 [] { (void)rtc_host_user_map(static_cast<char *>(rtc_pf_kzalloc(8)) + 4, 4, kRW); },
		 "backing store .* is kernel memory from kzalloc"},
		{"a user address as a backing store",
		 [] {
			 unsigned long u = rtc_host_user_map(backing, sizeof backing, kRW);
			 (void)rtc_host_user_map(reinterpret_cast<void *>(u), 4, kRW);
		 },
		 "backing store .* is itself a user address"},
	};
	for (const auto &c : kCases)
		EXPECT_DEATH(c.fault(), c.message) << c.what;
}

/* ---- kzalloc(0) ---- */

TEST_F(StrictUser, ZeroSizedAllocationIsTheKernelsZeroSizePointer)
{
	const long before = rtc_host_leaks();
	// The result is a marker that owns no memory: it is not null, kfree accepts it, and the leak
	// count stays the same before and after the free.
	void *p = rtc_pf_kzalloc(0);
	EXPECT_EQ(p, RTC_HOST_ZERO_SIZE_PTR);
	EXPECT_EQ(rtc_host_leaks(), before) << "no block to leak";
	rtc_pf_kfree(p);
	EXPECT_EQ(rtc_host_leaks(), before);
	EXPECT_DEATH(std::printf("%d\n", *static_cast<volatile char *>(rtc_pf_kzalloc(0))), "")
		<< "using it faults, as in the kernel";
}

/* ---- the kernel log ---- */

TEST_F(StrictUserDeathTest, PrintkRecordsEachMessageAndAMessageMustEndItsLine)
{
	rtc_pf_printk("one\n");
	rtc_pf_printk("two\n");
	EXPECT_EQ(rtc_host_printk_count(), 2u);
	// A record is stored without its newline, so "one\n" reads back as "one". Indexes run from 0
	// to count - 1, and the index equal to the count gives null.
	EXPECT_STREQ(rtc_host_printk_record(0), "one");
	EXPECT_STREQ(rtc_host_printk_record(1), "two");
	EXPECT_EQ(rtc_host_printk_record(2), nullptr);
	EXPECT_DEATH(rtc_pf_printk("no line end"),
		     "printk\\(\"no line end\"\\): the message does not end its line");
	// An empty message has no newline either, so it is refused like any other unfinished line.
	EXPECT_DEATH(rtc_pf_printk(""), "does not end its line");
}

/* ---- lock order and atomic sections ---- */

TEST_F(StrictUserDeathTest, LockOrderIsCheckedByRankAndClass)
{
	// Two separate rules are covered. The name given to rtc_pf_mutex_init is the lock's class, and
	// two locks of one class may not be held together; besides that, a lock's rank must be higher
	// than that of the lock already held, so equal ranks fail too.
	const struct {
		const char *what;
		void (*fault)();
		const char *message;
	} kCases[] = {
		{"two chip mutexes",
		 [] {
			 static rtc_pf_mutex a{}, b{};
			 rtc_pf_mutex_init(&a, "&rtc_desc->rtc_mutex");
			 rtc_pf_mutex_init(&b, "&rtc_desc->rtc_mutex");
			 rtc_pf_mutex_lock(&a);
			 rtc_pf_mutex_lock(&b);
		 },
		 "another lock of class &rtc_desc->rtc_mutex is held already"},
		{"two mutexes of one rank",
		 [] {
			 // The class names differ here, so the class rule does not apply and the equal rank 2
			 // is what aborts.
			 static rtc_pf_mutex a{}, b{};
			 rtc_pf_mutex_init(&a, "st_a");
			 rtc_pf_mutex_init(&b, "st_b");
			 rtc_pf_mutex_lock(&a);
			 rtc_pf_mutex_lock(&b);
		 },
		 "mutex_lock\\(st_b, rank 2\\) taken while holding st_a \\(rank 2\\)"},
		{"the registry mutex under a chip mutex",
		 [] {
			 static rtc_pf_mutex a{};
			 rtc_pf_mutex_init(&a, "&rtc_desc->rtc_mutex");
			 rtc_pf_mutex_lock(&a);
			 rtc_pf_static_mutex_lock(&g_rtc_registry_mutex);
		 },
		 "static_mutex_lock\\(g_rtc_registry_mutex, rank 1\\) taken while holding "
		 "&rtc_desc->rtc_mutex"},
	};
	for (const auto &c : kCases)
		EXPECT_DEATH(c.fault(), c.message) << c.what;

	// The order itself passes, and the chip mutex may be taken again once released.
	static rtc_pf_mutex a{}, b{};
	// The mutexes locked in the cases above were held in the children only, so the parent starts
	// here with no lock held.
	rtc_pf_mutex_init(&a, "&rtc_desc->rtc_mutex");
	rtc_pf_mutex_init(&b, "&rtc_desc->rtc_mutex");
	rtc_pf_static_mutex_lock(&g_rtc_registry_mutex);
	rtc_pf_mutex_lock(&a);
	// The argument is evaluated first: the spinlock is taken, and the flags it returns go straight
	// into the unlock. It comes innermost, under both the registry mutex and a chip mutex.
	rtc_pf_spin_unlock_irqrestore(&g_rtc_lock, rtc_pf_spin_lock_irqsave(&g_rtc_lock));
	rtc_pf_mutex_unlock(&a);
	rtc_pf_mutex_lock(&b);
	rtc_pf_mutex_unlock(&b);
	rtc_pf_static_mutex_unlock(&g_rtc_registry_mutex);
}

TEST_F(StrictUser, AtomicSectionsNestAndAllowWhatNeverSleeps)
{
	// Sections are counted, not flagged: after two enters, one exit still leaves the depth at 1
	// and the thread atomic. An exit at depth 0 aborts.
	rtc_host_atomic_enter();
	rtc_host_atomic_enter();
	EXPECT_TRUE(rtc_host_in_atomic());
	rtc_pf_spin_unlock_irqrestore(&g_rtc_lock, rtc_pf_spin_lock_irqsave(&g_rtc_lock));
	rtc_pf_printk("st atomic\n");
	rtc_host_atomic_exit();
	EXPECT_TRUE(rtc_host_in_atomic());
	rtc_host_atomic_exit();
	EXPECT_FALSE(rtc_host_in_atomic());
	EXPECT_DEATH(rtc_host_atomic_exit(), "in no atomic section");
}

/* ---- attribute files ---- */

struct kobj_attribute *g_seen[2];
int g_seen_n;
rtc_pf_ssize_t RecordingShow(struct kobject *, struct kobj_attribute *attr, char *buf)
{
	// The bound keeps further reads from writing past the two slots of g_seen; the test resets the
	// counter before its own reads.
	if (g_seen_n < 2)
		g_seen[g_seen_n++] = attr;
	return rtc_pf_scnprintf(buf, RTC_PF_SHOW_BUF_SIZE, "x\n");
}

TEST_F(StrictUserDeathTest, AttributeFilesAreTheBackendsOwnAndBadModesOrNamesAbort)
{
	static const rtc_pf_attribute attr = {"st_f", 0444, RecordingShow};
	static const rtc_pf_attribute *const attrs[] = {&attr, nullptr};
	static const rtc_pf_attr_group one = {"one", attrs}, two = {"two", attrs};
	struct kobject *kobj = rtc_host_kobject_create("st_sysfs");
	ASSERT_NE(kobj, nullptr);
	// Both groups list the same framework attribute, so one rtc_pf_attribute yields two files,
	// one/st_f and two/st_f. The reads return 2, the length of "x\n".
	ASSERT_EQ(rtc_pf_sysfs_create_group(kobj, &one), 0);
	ASSERT_EQ(rtc_pf_sysfs_create_group(kobj, &two), 0);
	g_seen_n = 0;
	char buf[8];
	EXPECT_EQ(rtc_host_sysfs_read("/sys/kernel/st_sysfs/one/st_f", buf, sizeof buf), 2);
	EXPECT_EQ(rtc_host_sysfs_read("/sys/kernel/st_sysfs/two/st_f", buf, sizeof buf), 2);
	ASSERT_EQ(g_seen_n, 2);
	EXPECT_NE(static_cast<const void *>(g_seen[0]), static_cast<const void *>(&attr))
		<< "show gets the backend's attribute, not the framework's";
	EXPECT_NE(g_seen[0], g_seen[1]) << "one attribute object per file";

	// The first two modes have a bit outside 0664: 0544 adds 0100 and 0446 adds 0002. The last two
	// stay within 0664 and fail on the relation between classes: 0404 lets others read but not the
	// group, 0464 lets the group write but not the owner.
	static const struct {
		const char *what;
		rtc_pf_attribute attr;
		const char *message;
	} kBad[] = {
		{"an execute bit", {"st_x", 0544, RecordingShow}, "mode 0544: bits outside 0664"},
		{"writable by others", {"st_w", 0446, RecordingShow}, "mode 0446: bits outside 0664"},
		{"others may read, the group not",
		 {"st_o", 0404, RecordingShow},
		 "mode 0404: readable by group or others"},
		{"the group may write, the owner not",
		 {"st_g", 0464, RecordingShow},
		 "mode 0464: writable by the group but not the owner"},
	};
	for (const auto &c : kBad) {
		const rtc_pf_attribute *const list[] = {&c.attr, nullptr};
		const rtc_pf_attr_group grp = {"bad", list};
		// The creation is tried in the child, so the parent's kobject never gains a group called
		// bad and the name can be used again for the next row.
		EXPECT_DEATH((void)rtc_pf_sysfs_create_group(kobj, &grp), c.message) << c.what;
	}
	static const rtc_pf_attribute *const twice[] = {&attr, &attr, nullptr};
	static const rtc_pf_attr_group dup_files = {"dup", twice};
	EXPECT_DEATH((void)rtc_pf_sysfs_create_group(kobj, &dup_files), "st_f is there already");
	EXPECT_DEATH((void)rtc_pf_sysfs_create_group(kobj, &one), "the group one is there already");
	// The groups go before the reference to the kobject they hang on. Group one had to stay until
	// here for the duplicate check above.
	rtc_pf_sysfs_remove_group(kobj, &one);
	rtc_pf_sysfs_remove_group(kobj, &two);
	rtc_host_kobject_put(kobj);
}

/* ---- character devices and files ---- */

struct IoctlProbe {
	long result;
	int calls;
};
IoctlProbe g_probe;
// Counts its calls and returns what the test put in g_probe.result, so a test can tell the
// driver's answer from one the host gave by itself.
long ProbeIoctl(struct file *, unsigned int, unsigned long)
{
	g_probe.calls++;
	return g_probe.result;
}
const rtc_pf_fops kProbeFops = {nullptr, nullptr, nullptr, ProbeIoctl};

class StrictFiles : public StrictUser
{
      protected:
	void SetUp() override
	{
		// This resets the host, so it has to run before the region and the device are registered.
		StrictUser::SetUp();
		// Four numbers are reserved but the device takes only the first, which leaves base_ + 1
		// free for the overlap test.
		ASSERT_EQ(rtc_pf_alloc_chrdev_region(&base_, 0, 4, "st_region"), 0);
		cdev_ = rtc_pf_cdev_alloc();
		ASSERT_NE(cdev_, nullptr);
		// The operations are set before the add, because from the add on the number can be opened.
		rtc_pf_cdev_set_ops(cdev_, &kProbeFops);
		ASSERT_EQ(rtc_pf_cdev_add(cdev_, base_, 1), 0);
		fd_ = rtc_host_open_devno(base_);
		ASSERT_GE(fd_, 0);
		g_probe = {};
	}
	// Undoes SetUp in reverse: the file, the device, its numbers, and the host reset last.
	void TearDown() override
	{
		EXPECT_EQ(rtc_host_close(fd_), 0);
		rtc_pf_cdev_del(cdev_);
		rtc_pf_unregister_chrdev_region(base_, 4);
		StrictUser::TearDown();
	}
	uint32_t base_ = 0;
	struct cdev *cdev_ = nullptr;
	int fd_ = -1;
};
using StrictFilesDeathTest = StrictFiles;

TEST_F(StrictFilesDeathTest, AddingOverlappingNumbersAborts)
{
	// The new device asks for base_ and base_ + 1. Both are in the reserved region, but base_
	// already belongs to cdev_, and that one shared number is enough.
	EXPECT_DEATH(
		{
			struct cdev *other = rtc_pf_cdev_alloc();
			rtc_pf_cdev_set_ops(other, &kProbeFops);
			(void)rtc_pf_cdev_add(other, base_, 2);
		},
		"cdev_add\\(.*\\): the numbers overlap an added character device");
}

TEST_F(StrictFiles, TheIoctlResultIsTheSystemCallsInt)
{
	// The handler returns a long and the caller sees an int. 0x100000005 keeps its low 32 bits and
	// arrives as 5, while a framework code fits and passes unchanged.
	const struct {
		long handler;
		int seen;
	} kCases[] = {
		{0, 0},
		{-14, -14},
		{-515, -ENOTTY},		       // -ENOIOCTLCMD
		{static_cast<long>(0x100000005LL), 5}, // the high half is lost where long is 64 bits
		{static_cast<long>(rtc_code(RTC_OP_IOCTL, 0)), rtc_code(RTC_OP_IOCTL, 0)},
	};
	for (const auto &c : kCases) {
		g_probe.result = c.handler;
		// The command 0x1234 is none of the generic ones, so it reaches ProbeIoctl.
		EXPECT_EQ(rtc_host_ioctl(fd_, 0x1234, 0), c.seen) << c.handler;
	}
}

TEST_F(StrictFiles, GenericCommandsAreAnsweredBeforeTheDriver)
{
	// Input and output in one: the value 1 switches FIONBIO on, and FIGETBSZ later overwrites it
	// with 4096. That row stands last so the earlier ones still read 1.
	int word = 1;
	UserMem mem(&word, sizeof word, kRW);
	unsigned char none;
	// Mapped with no access rights: the address exists, but copies to or from it fail, which gives
	// the -EFAULT rows.
	UserMem no_access(&none, 1, 0);
	const struct {
		const char *what;
		unsigned int cmd;
		unsigned long arg;
		int result;
	} kCases[] = {
		{"FIOCLEX", FIOCLEX, 0, 0},
		{"FIONCLEX", FIONCLEX, 0, 0},
		{"FIONBIO", FIONBIO, mem.addr(), 0},
		{"FIONBIO, bad address", FIONBIO, no_access.addr(), -EFAULT},
		{"FIOASYNC on", FIOASYNC, mem.addr(), -ENOTTY},
		{"FIOASYNC, bad address", FIOASYNC, no_access.addr(), -EFAULT},
		{"FIOQSIZE", FIOQSIZE, mem.addr(), -ENOTTY},
		{"FIFREEZE", FIFREEZE, 0, -EOPNOTSUPP},
		{"FITHAW", FITHAW, 0, -EINVAL},
		{"FS_IOC_FIEMAP", FS_IOC_FIEMAP, mem.addr(), -EOPNOTSUPP},
		{"FIGETBSZ, bad address", FIGETBSZ, no_access.addr(), -EFAULT},
		{"FIGETBSZ", FIGETBSZ, mem.addr(), 0},
	};
	// No row expects 77, so a command that slipped through to the driver would show in its result
	// as well as in the call count.
	g_probe.result = 77;
	for (const auto &c : kCases)
		EXPECT_EQ(rtc_host_ioctl(fd_, c.cmd, c.arg), c.result) << c.what;
	EXPECT_EQ(g_probe.calls, 0) << "the driver never sees a generic command";
	EXPECT_EQ(word, 4096) << "FIGETBSZ wrote the node's block size";
	// The comparison is exact: FIONBIO set the non-blocking flag, FIONCLEX cleared what FIOCLEX
	// had set, and the refused commands left no flag behind.
	EXPECT_EQ(rtc_host_fd_flags(fd_), RTC_HOST_FD_NONBLOCK) << "FIONCLEX came after FIOCLEX";
}

TEST(StrictErrnoRange, RawResultsDecodeWithTheTargetsRange)
{
	// -2000 is an errno to an x86 program, a plain value to an o32 one.
	const rtcctl::CallResult r = rtcctl::FromRaw(-2000);
	// With a limit of 1133, -2000 lies below the errno range -1133 to -1 and stays a plain code;
	// with a limit of 2000 or more it decodes to errno 2000.
	if (RTC_HOST_MAX_ERRNO == 1133) {
		EXPECT_EQ(r.err, 0);
		EXPECT_EQ(r.code, -2000);
	} else {
		EXPECT_EQ(r.err, 2000);
	}
	// The edge itself is still an errno and one step below it is a code: with 1133, -1133 gives
	// err 1133 and -1134 gives code -1134.
	EXPECT_EQ(rtcctl::FromRaw(-RTC_HOST_MAX_ERRNO).err, RTC_HOST_MAX_ERRNO);
	EXPECT_EQ(rtcctl::FromRaw(-RTC_HOST_MAX_ERRNO - 1).code, -RTC_HOST_MAX_ERRNO - 1);
#if defined(__mips__)
	EXPECT_EQ(RTC_HOST_MAX_ERRNO, 1133) << "the board's system calls are o32";
#endif
}

/* ---- the framework on the stricter host ---- */

class StrictModule : public ModuleTest
{
      protected:
	void SetUp() override
	{
		ModuleTest::SetUp();
		board_.Add("c0", "drv0");
		drv_.TimeRecords({kBcd});
	}
	// The unregister result is dropped because a test may never have registered drv_, as in
	// TheModuleStaysWhileAModuleUsingItIsLoaded.
	void TearDown() override
	{
		(void)drv_.Unregister();
		ModuleTest::TearDown();
	}
	Board board_;
	FakeDriver drv_{"drv0"};
};
using StrictModuleDeathTest = StrictModule;

TEST_F(StrictModuleDeathTest, EveryExportedCallThatMaySleepAbortsInAnAtomicSection)
{
	// The chip must exist and be bound before the atomic section, so that the access calls get as
	// far as the chip mutex.
	ASSERT_EQ(Start(&board_), 0);
	ASSERT_EQ(Register(drv_), 0);
	static rtc_chip_cfg extra = {"c9", "drv0", "i2c-9", 0, {}};
	static rtc_driver other = {{}, "drv9", nullptr};
	// Set at run time because drv_ belongs to the fixture, while other is static for the lambdas'
	// sake.
	other.ops = &drv_.ops();
	// sleeper names the function that must report the abort: the registry mutex for create,
	// destroy, register and unregister, the chip mutex for the access calls. The missing chip has
	// no mutex to take, so there the error log is what may sleep.
	const struct {
		const char *what;
		void (*call)();
		const char *sleeper;
	} kSleeping[] = {
		{"rtc_device_create", [] { (void)rtc_device_create(&extra); }, "static_mutex_lock"},
		{"rtc_device_destroy", [] { (void)rtc_device_destroy("c0"); }, "static_mutex_lock"},
		{"rtc_driver_register", [] { (void)rtc_driver_register(&other); }, "static_mutex_lock"},
		{"rtc_driver_unregister", [] { (void)rtc_driver_unregister("drv0"); }, "static_mutex_lock"},
		{"drv_rtc_set_time", [] { (void)drv_rtc_set_time("c0", &kBin); }, "mutex_lock"},
		{"drv_rtc_get_time",
		 [] {
			 rtc_time_info t;
			 (void)drv_rtc_get_time("c0", &t);
		 },
		 "mutex_lock"},
		{"drv_rtc_get_batteryalarm",
		 [] {
			 uint32_t w;
			 (void)drv_rtc_get_batteryalarm("c0", &w);
		 },
		 "mutex_lock"},
		{"drv_rtc_get_temperature",
		 [] {
			 uint32_t w;
			 (void)drv_rtc_get_temperature("c0", &w);
		 },
		 "mutex_lock"},
		{"drv_rtc_clear_halt", [] { (void)drv_rtc_clear_halt("c0"); }, "mutex_lock"},
		{"a failing call, which logs", [] { (void)drv_rtc_clear_halt("nosuch"); }, "elog_kernel"},
	};
	for (const auto &c : kSleeping) {
		EXPECT_DEATH(
			{
				rtc_host_atomic_enter();
				c.call();
			},
			std::string(c.sleeper) + " may sleep")
			<< c.what;
	}
	// The lookups, the register stubs and the carry take no sleeping lock.
	rtc_host_atomic_enter();
	// These run in the test process itself, inside one atomic section, so a sleeping lock in one
	// of them would abort the whole test.
	EXPECT_NE(rtc_chip_find_by_name("c0"), nullptr);
	EXPECT_NE(rtc_driver_find_by_name("drv0"), nullptr);
	uint32_t v = 0;
	EXPECT_EQ(drv_rtc_read_reg("c0", 1, &v), 0);
	EXPECT_EQ(drv_rtc_write_reg("c0", 1, v), 0);
	rtc_time_info t = kBcd;
	EXPECT_EQ(rtc_time_carry_by_second_bcd(&t), 0);
	EXPECT_NE(rtc_get_diag_kobject(), nullptr);
	rtc_host_atomic_exit();
}

/* A driver entry point that calls the access API on another chip nests two chip mutexes. */
int CrossChipGetTime(rtc_desc *, rtc_time_info *bcd)
{
	rtc_time_info other;
	*bcd = kBcd;
	// Runs under the mutex of the chip being read. Taking c1's mutex is then a second lock of the
	// same class, and the abort comes there, before c1's driver is reached.
	return drv_rtc_get_time("c1", &other);
}

/* A driver entry point that creates a chip takes the registry mutex under its chip's. */
int CreatingClearHalt(rtc_desc *)
{
	// Static because a chip's descriptor points to the record it was created from, so the record
	// has to outlive this call.
	static rtc_chip_cfg cfg = {"c7", "drv0", "i2c-7", 0, {}};
	return rtc_device_create(&cfg);
}

TEST_F(StrictModuleDeathTest, DriversThatBreakTheLockOrderAbort)
{
	board_.Add("c1", "drv0");
	ASSERT_EQ(Start(&board_), 0);
	ASSERT_EQ(Register(drv_), 0);
	EXPECT_DEATH(
		{
			drv_.ops().get_time = CrossChipGetTime;
			rtc_time_info t;
			(void)drv_rtc_get_time("c0", &t);
		},
		"another lock of class &rtc_desc->rtc_mutex is held already");
	// The get_time replaced above changed only that child's table, so this case starts from the
	// fake driver's own entry points again.
	EXPECT_DEATH(
		{
			drv_.ops().clear_halt = CreatingClearHalt;
			(void)drv_rtc_clear_halt("c0");
		},
		"static_mutex_lock\\(g_rtc_registry_mutex, rank 1\\) taken while holding "
		"&rtc_desc->rtc_mutex");
}

TEST_F(StrictModule, AChipNamedLikeAKernelNodeIsMadeAndTheKernelsNodeStays)
{
	// Seeded before Start, so the name is already taken when the framework creates its chip's
	// node.
	rtc_host_node_seed("rtc0", rtc_host_mkdev(254, 0)); // the kernel's own clock driver
	board_.Add("console", "drv0");
	board_.Add("rtc0", "drv0");
	ASSERT_EQ(Start(&board_), 0);
	ASSERT_EQ(Register(drv_), 0);
	for (const char *name : {"console", "rtc0"}) {
		SCOPED_TRACE(name);
		const std::string path = std::string("/dev/") + name;
		rtc_desc *desc = rtc_chip_find_by_name(name);
		ASSERT_NE(desc, nullptr) << "the chip is created without error";
		uint32_t devno = 0;
		ASSERT_TRUE(rtc_host_node_lookup(path.c_str(), &devno));
		EXPECT_NE(devno, desc->devno) << "the node stays the kernel's own device";
		EXPECT_STREQ(rtc_host_node_class(path.c_str()), "(kernel)");
		EXPECT_EQ(rtc_host_open(path.c_str()), -ENXIO)
			<< "the kernel's device, which the host has not";
		// The one sign of the clash is the host's trace, a line such as "device_create rtc0: node
		// exists"; the framework's own log, checked after the loop, holds just its start message.
		bool warned = false;
		for (size_t i = 0; i < rtc_host_trace_count(); ++i)
			warned = warned || std::string(rtc_host_trace_at(i)) ==
						   "device_create " + std::string(name) + ": node exists";
		EXPECT_TRUE(warned);
		// The chip is still reachable by its number, as through a node made by hand.
		int fd = rtc_host_open_devno(desc->devno);
		ASSERT_GE(fd, 0);
		EXPECT_EQ(rtc_host_close(fd), 0);
	}
	EXPECT_EQ(Log(),
		  (std::vector<LogLine>{
			  {1, 2, std::string("rtc module init success version:") + g_rtc_version_banner}}))
		<< "the framework cannot tell";
	Stop();
	EXPECT_TRUE(rtc_host_node_lookup("/dev/console", nullptr)) << "removal leaves the kernel's node";
	EXPECT_TRUE(rtc_host_node_lookup("/dev/rtc0", nullptr));
}

TEST_F(StrictModule, TheModuleStaysWhileAModuleUsingItIsLoaded)
{
	ASSERT_EQ(Start(&board_), 0);
	rtc_host_module_user_load("drv0_module");
	static int exits;
	exits = 0;
	// The refusal has to come before the exit function runs, which the counter shows by staying at
	// 0.
	EXPECT_EQ(rtc_host_module_unload([] { exits++; }), -EWOULDBLOCK);
	EXPECT_EQ(exits, 0);
	rtc_host_module_user_unload("drv0_module");
	EXPECT_EQ(rtc_host_module_users(), 0);
	EXPECT_EQ(rtc_host_module_unload(rtc_module_exit), 0);
	// The unload has already run rtc_module_exit, so the fixture must not treat the module as
	// still started.
	started_ = false;
}

/* Runs while start creates c1: a program (another thread) opens c0's file, which the kernel allows. */
int g_open_during_start = -1;
int OpeningInit(rtc_desc *desc)
{
	// c0 comes first on the board, so its node exists by the time init runs for c1. The join keeps
	// start inside this init until the open returns; an open that waited for a lock start holds
	// would hang here.
	if (std::strcmp(desc->cfg->chip_name, "c1") == 0)
		std::thread([] { g_open_during_start = rtc_host_open("/dev/c0"); }).join();
	return 0;
}

TEST_F(StrictModule, AFileOpensWhileStartIsStillCreatingChips)
{
	board_.Add("c1", "drv0");
	drv_.ops().init = OpeningInit;
	ASSERT_EQ(Register(drv_), 0); // so that start binds each chip and runs init as it goes
	g_open_during_start = -1;
	ASSERT_EQ(Start(&board_), 0);
	// The value would still be -1 if init never ran for c1, and a negative errno if the open was
	// refused.
	ASSERT_GE(g_open_during_start, 0);
	EXPECT_EQ(rtc_host_file(g_open_during_start)->private_data, rtc_chip_find_by_name("c0"));
	EXPECT_EQ(rtc_host_close(g_open_during_start), 0);
	drv_.ops().init = nullptr;
}

TEST_F(StrictModule, ReopeningARemovedChipsInodeReachesOpenAndFailsCleanly)
{
	ASSERT_EQ(Start(&board_), 0);
	ASSERT_EQ(Register(drv_), 0);
	int fd = rtc_host_open("/dev/c0");
	ASSERT_GE(fd, 0);
	int again = rtc_host_reopen(fd);
	ASSERT_GE(again, 0) << "the chip is there: an ordinary second open";
	EXPECT_EQ(rtc_host_close(again), 0);
	// Drops the log lines so far, so the check below sees only what the destroy and the failed
	// reopen write.
	ClearObservations();
	ASSERT_EQ(rtc_device_destroy("c0"), 0);
	EXPECT_EQ(rtc_host_reopen(fd), -19) << "rtc_open runs again and finds no chip";
	EXPECT_EQ(Log(), (std::vector<LogLine>{{17, 1, "rtc open fail no chip"}}));
	// A file opened before the chip was destroyed must still close normally afterwards.
	EXPECT_EQ(rtc_host_close(fd), 0);
}

} // namespace
} // namespace rtc_test
