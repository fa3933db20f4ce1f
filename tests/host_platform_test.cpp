// The host kernel as the framework's tests use it: failure injection, user
// copies, lock misuse, files on device nodes, attribute files and leak counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <bcdb.h>
#include <diag.h>
#include <elog.h>
#include <elog_host.h>
#include <rtc/rtc_result.h>
#include <rtc_host.h>

#include "platform/pf_chrdev.h"
#include "platform/pf_mem.h"
#include "platform/pf_misc.h"
#include "platform/pf_sync.h"
#include "platform/pf_sysfs.h"
#include "platform/pf_uaccess.h"

namespace
{

std::vector<std::string> Trace()
{
	std::vector<std::string> out;
	for (size_t i = 0; i < rtc_host_trace_count(); ++i)
		out.emplace_back(rtc_host_trace_at(i));
	return out;
}

std::string LastTrace()
{
	// An empty trace gives "", so that n - 1 is not computed from zero.
	size_t n = rtc_host_trace_count();
	return n == 0 ? "" : rtc_host_trace_at(n - 1);
}

// The type and the function that fills it share a name, so the word struct is needed wherever the
// type is meant.
struct rtc_host_resources Resources()
{
	struct rtc_host_resources r;
	rtc_host_resources(&r);
	return r;
}

/* Waits, boundedly, for a flag another thread sets; false if it never came. */
bool WaitFor(const std::atomic<bool> &flag, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
	// The steady clock keeps the limit right when the system time is changed. The flag is tested
	// before the deadline, so one that is already set gives true even with a limit of zero.
	auto deadline = std::chrono::steady_clock::now() + limit;
	while (!flag.load()) {
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

// Notes the leak count before each test and demands the same count afterwards. It compares with a
// starting value and not with zero because a reset keeps live objects, so leftovers of one test
// would otherwise fail all later ones.
class HostPlatform : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		rtc_host_reset();
		leaks_before_ = rtc_host_leaks();
	}
	void TearDown() override
	{
		// Removes injections and park points that are still pending. It frees no objects, so it
		// cannot hide a leak from the check that follows.
		rtc_host_reset();
		EXPECT_EQ(rtc_host_leaks(), leaks_before_) << "the test left kernel resources behind";
	}
	long leaks_before_ = 0;
};
using HostPlatformDeathTest = HostPlatform;

/* ---- failure injection ---- */

const rtc_pf_attribute kPlainAttr = {"hp_attr", 0444, nullptr};
const rtc_pf_attribute *const kPlainAttrs[] = {&kPlainAttr, nullptr};
// The attribute list ends with a null pointer. A null group name puts the files straight into the
// kobject's directory, while a named group adds a directory level.
const rtc_pf_attr_group kPlainGroup = {nullptr, kPlainAttrs};

/* What the fallible calls below need around them. */
struct Fixtures {
	rtc_pf_class *cls;
	struct kobject *kobj;
};

// Positive, so it cannot be mistaken for success or for a negative errno.
constexpr int kNullResult = 1;	   /* a call that failed by returning NULL */
// Only its address is used: a non-null *made tells the loop that there is something to undo.
int g_made;			   /* stands for a success that leaves no object to hand back */
constexpr uint32_t kNodeDevno = 7; /* device_create's number in the table */

/*
 * One fallible call per kind: make performs it and returns 0, the errno it
 * failed with, or kNullResult; undo releases whatever make left in *made.
 */
struct FallibleCase {
	// Selects the counter for both the injection and the final count, so it has to name the call
	// that make really tests.
	rtc_host_call kind;
	// When true, the caller sees just a null pointer, and the injected errno can be read only from
	// the trace.
	bool null_form;
	const char *traced; /* make's last trace entry when it succeeds */
	const char *undone; /* undo's trace entry */
	// Plain function pointers, so the lambdas in the table can capture nothing. What they need
	// comes in through f, and what they create goes out through made.
	int (*make)(Fixtures &f, void **made);
	void (*undo)(Fixtures &f, void *made);
};

const FallibleCase kFallible[] = {
	{RTC_HOST_KZALLOC, true, "kzalloc 8", "kfree",
	 [](Fixtures &, void **made) {
		 *made = rtc_pf_kzalloc(8);
		 return *made != nullptr ? 0 : kNullResult;
	 },
	 [](Fixtures &, void *made) { rtc_pf_kfree(made); }},
	{RTC_HOST_CLASS_CREATE, false, "class_create hp_other", "class_destroy hp_other",
	 [](Fixtures &, void **made) {
		 rtc_pf_class *cls = rtc_pf_class_create("hp_other");
		 // An error pointer is not null; it carries the errno in its value. It must be sorted out
		 // before *made is set, or undo would try to destroy it.
		 if (rtc_pf_is_err(cls))
			 return static_cast<int>(rtc_pf_ptr_err(cls));
		 *made = cls;
		 return 0;
	 },
	 [](Fixtures &, void *made) { rtc_pf_class_destroy(static_cast<rtc_pf_class *>(made)); }},
	{RTC_HOST_ALLOC_CHRDEV_REGION, false, "alloc_chrdev_region 2 4 hp_region",
	 "unregister_chrdev_region 4",
	 [](Fixtures &, void **made) {
		 // Static because undo reads the number through *made after this function has returned.
		 static uint32_t base;
		 int err = rtc_pf_alloc_chrdev_region(&base, 2, 4, "hp_region");
		 *made = err == 0 ? &base : nullptr;
		 return err;
	 },
	 [](Fixtures &, void *made) { rtc_pf_unregister_chrdev_region(*static_cast<uint32_t *>(made), 4); }},
	{RTC_HOST_CDEV_ALLOC, true, "cdev_alloc", "cdev_del",
	 [](Fixtures &, void **made) {
		 *made = rtc_pf_cdev_alloc();
		 return *made != nullptr ? 0 : kNullResult;
	 },
	 [](Fixtures &, void *made) { rtc_pf_cdev_del(static_cast<struct cdev *>(made)); }},
	// The device is deleted whether or not it was added.
	{RTC_HOST_CDEV_ADD, false, "cdev_add 5 1", "cdev_del",
	 [](Fixtures &, void **made) {
		 struct cdev *cd = rtc_pf_cdev_alloc();
		 *made = cd;
		 // The cdev is stored in *made before this call can fail, so undo also runs after the
		 // injected failure and the allocation is not lost. The trace shows only minor 5 and count
		 // 1, without the major.
		 return rtc_pf_cdev_add(cd, rtc_host_mkdev(300, 5), 1);
	 },
	 [](Fixtures &, void *made) { rtc_pf_cdev_del(static_cast<struct cdev *>(made)); }},
	{RTC_HOST_DEVICE_CREATE, false, "device_create hp_node", "device_destroy 7",
	 [](Fixtures &f, void **made) {
		 struct device *dev = rtc_pf_device_create(f.cls, kNodeDevno, "hp_node");
		 if (rtc_pf_is_err(dev))
			 return static_cast<int>(rtc_pf_ptr_err(dev));
		 *made = dev;
		 return 0;
	 },
	 [](Fixtures &f, void *) { rtc_pf_device_destroy(f.cls, kNodeDevno); }},
	{RTC_HOST_SYSFS_CREATE_GROUP, false, "sysfs_create_group hp_obj", "sysfs_remove_group hp_obj",
	 [](Fixtures &f, void **made) {
		 int err = rtc_pf_sysfs_create_group(f.kobj, &kPlainGroup);
		 *made = err == 0 ? f.kobj : nullptr;
		 return err;
	 },
	 [](Fixtures &f, void *) { rtc_pf_sysfs_remove_group(f.kobj, &kPlainGroup); }},
	{RTC_HOST_ELOG_REGISTER, false, "elog_register 90 hp_log 64", "elog_deregister 90",
	 [](Fixtures &, void **made) {
		 int err = elog_register(90, "hp_log", 64);
		 *made = err == 0 ? &g_made : nullptr;
		 return err;
	 },
	 [](Fixtures &, void *) { (void)elog_deregister(90); }},
	{RTC_HOST_DIAG_CREATE_KOBJECT, true, "diag_create_kobject hp_diag", "diag_delete_kobject hp_diag",
	 [](Fixtures &, void **made) {
		 *made = diag_create_kobject("hp_diag");
		 return *made != nullptr ? 0 : kNullResult;
	 },
	 [](Fixtures &, void *made) { (void)diag_delete_kobject(static_cast<struct kobject *>(made)); }},
	{RTC_HOST_DIAG_MODULE_REGISTER, false, "diag_module_register hp_mod", "diag_module_unregister hp_mod",
	 [](Fixtures &, void **made) {
		 int err = diag_module_register("hp_mod");
		 *made = err == 0 ? &g_made : nullptr;
		 return err;
	 },
	 [](Fixtures &, void *) { (void)diag_module_unregister("hp_mod"); }},
};

TEST_F(HostPlatform, NthCallOfAKindFailsAloneInItsOwnForm)
{
	// Shared by all cases and made before the first reset, so these two are not part of any case's
	// count.
	Fixtures f{rtc_pf_class_create("hp_class"), rtc_host_kobject_create("hp_obj")};
	ASSERT_FALSE(rtc_pf_is_err(f.cls));
	ASSERT_NE(f.kobj, nullptr);
	for (const FallibleCase &c : kFallible) {
		SCOPED_TRACE(rtc_host_call_name(c.kind));
		rtc_host_reset();
		// Failing the second of three calls shows that the call before it is untouched and that
		// the injection is used up after it.
		rtc_host_fail_nth(c.kind, 2, -EIO);
		for (int n = 1; n <= 3; ++n) {
			void *made = nullptr;
			int r = c.make(f, &made);
			if (n == 2) {
				EXPECT_EQ(r, c.null_form ? kNullResult : -EIO) << "call " << n;
				// The errno appears in the trace even when the call itself returned null: "kzalloc
				// 8 -> -5".
				EXPECT_EQ(LastTrace(), std::string(c.traced) + " -> -5") << "call " << n;
			} else {
				EXPECT_EQ(r, 0) << "call " << n;
				EXPECT_EQ(LastTrace(), c.traced) << "call " << n;
			}
			if (made != nullptr) {
				c.undo(f, made);
				EXPECT_EQ(LastTrace(), c.undone) << "call " << n;
			}
		}
		EXPECT_EQ(rtc_host_call_count(c.kind), 3u);
	}
	rtc_host_kobject_put(f.kobj);
	rtc_pf_class_destroy(f.cls);
}

TEST_F(HostPlatform, PendingInjectionsOfOneKindAndOfAnyKindCoexist)
{
	// A call is numbered twice, within its kind and among all calls, and failed calls count in
	// both. The second kzalloc is number 2 of its kind but number 3 overall, so it takes -EBUSY;
	// the last is number 4 of its kind and takes -EIO.
	rtc_host_fail_nth(RTC_HOST_KZALLOC, 1, -ENOMEM);
	rtc_host_fail_nth(RTC_HOST_ANY_CALL, 3, -EBUSY);
	rtc_host_fail_nth(RTC_HOST_KZALLOC, 4, -EIO);

	void *a = rtc_pf_kzalloc(4); // kind 1st: fails
	struct cdev *cd = rtc_pf_cdev_alloc();
	void *b = rtc_pf_kzalloc(4); // any 3rd: fails
	void *c = rtc_pf_kzalloc(4); // kind 3rd
	void *d = rtc_pf_kzalloc(4); // kind 4th: fails
	EXPECT_EQ(a, nullptr);
	EXPECT_NE(cd, nullptr);
	EXPECT_EQ(b, nullptr);
	EXPECT_NE(c, nullptr);
	EXPECT_EQ(d, nullptr);
	EXPECT_EQ(Trace(), (std::vector<std::string>{"kzalloc 4 -> -12", "cdev_alloc", "kzalloc 4 -> -16",
						     "kzalloc 4", "kzalloc 4 -> -5"}));
	EXPECT_EQ(rtc_host_call_count(RTC_HOST_KZALLOC), 4u);
	EXPECT_EQ(rtc_host_call_count(RTC_HOST_ANY_CALL), 5u);
	void *e = rtc_pf_kzalloc(4);
	EXPECT_NE(e, nullptr) << "every injection is used up";
	rtc_pf_kfree(c);
	rtc_pf_kfree(e);
	rtc_pf_cdev_del(cd);

	rtc_host_fail_nth(RTC_HOST_CDEV_ALLOC, 1, -ENOMEM);
	rtc_host_reset();
	EXPECT_EQ(rtc_host_call_count(RTC_HOST_ANY_CALL), 0u);
	struct cdev *after_reset = rtc_pf_cdev_alloc();
	EXPECT_NE(after_reset, nullptr) << "reset drops pending injections";
	if (after_reset != nullptr)
		rtc_pf_cdev_del(after_reset);
}

/* ---- user memory ---- */

TEST_F(HostPlatform, UserCopiesMoveTheAccessiblePrefixAndZeroTheRest)
{
	constexpr int R = RTC_HOST_USER_READ, W = RTC_HOST_USER_WRITE, RW = R | W;
	const struct {
		const char *what;
		int first_prot;	 /* of user[0..16), 0 = unmapped */
		int second_prot; /* of user[16..32) */
		size_t offset;
		unsigned long n;
		bool to_user;
		// The number of bytes left over, as the kernel's copy functions return it. Copying 8 bytes
		// from offset 12 when only the first 16 are accessible moves 4 and gives 4.
		unsigned long not_copied;
	} kCases[] = {
		{"write inside", W, 0, 4, 8, true, 0},
		{"write read-only", R, 0, 4, 8, true, 8},
		{"write unmapped", 0, 0, 4, 8, true, 8},
		{"write past the end", RW, 0, 12, 8, true, 4},
		{"write across two ranges", W, W, 12, 8, true, 0},
		{"write into a read-only second range", W, R, 12, 8, true, 4},
		{"read inside", R, 0, 4, 8, false, 0},
		{"read write-only", W, 0, 4, 8, false, 8},
		{"read unmapped", 0, R, 8, 4, false, 4},
		{"read past the end", RW, 0, 12, 8, false, 4},
		{"read across two ranges", R, RW, 12, 8, false, 0},
	};
	for (const auto &c : kCases) {
		SCOPED_TRACE(c.what);
		// Drops the mapping of the previous case, whose array is gone.
		rtc_host_user_unmap_all();
		unsigned char user[32];
		unsigned char kernel[8];
		// The values 0x40 to 0x5f are all different and none occurs in src, so a byte in the wrong
		// place is noticed.
		for (size_t i = 0; i < sizeof user; ++i)
			user[i] = static_cast<unsigned char>(0x40 + i);
		// Neither zero nor one of the user bytes, so a tail that was zeroed can be told from one
		// that was left alone.
		std::memset(kernel, 0xee, sizeof kernel);
		// One mapping of both halves, each half with its own protection (0: no access).
		const unsigned long base = rtc_host_user_map(user, sizeof user, 0);
		ASSERT_NE(base, 0ul);
		ASSERT_EQ(rtc_host_user_protect(base, 16, c.first_prot), 0);
		ASSERT_EQ(rtc_host_user_protect(base + 16, 16, c.second_prot), 0);
		auto addr = base + c.offset;
		unsigned long copied = c.n - c.not_copied;

		if (c.to_user) {
			const unsigned char src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
			EXPECT_EQ(rtc_pf_copy_to_user(addr, src, c.n), c.not_copied);
			for (size_t i = 0; i < sizeof user; ++i) {
				// For "write past the end", bytes 12 to 15 become 1 to 4, and byte 16 keeps its
				// 0x50.
				bool written = i >= c.offset && i < c.offset + copied;
				EXPECT_EQ(user[i], written ? src[i - c.offset] : 0x40 + i)
					<< "user byte " << i;
			}
		} else {
			EXPECT_EQ(rtc_pf_copy_from_user(kernel, addr, c.n), c.not_copied);
			// A short read zeroes what it could not fetch: with 4 of 8 bytes copied, kernel[4] to
			// kernel[7] must be 0 and not 0xee.
			for (size_t i = 0; i < c.n; ++i)
				EXPECT_EQ(kernel[i], i < copied ? user[c.offset + i] : 0)
					<< "kernel byte " << i;
		}
	}
}

/* ---- locks ---- */

TEST_F(HostPlatform, MutexTracksItsHolderAndExcludesOtherThreads)
{
	rtc_pf_mutex m{};
	rtc_pf_mutex_init(&m, "hp_mutex");
	EXPECT_EQ(LastTrace(), "mutex_init hp_mutex");
	EXPECT_STREQ(rtc_host_mutex_name(&m), "hp_mutex");
	EXPECT_FALSE(rtc_host_mutex_is_held(&m));

	rtc_pf_mutex_lock(&m);
	EXPECT_TRUE(rtc_host_mutex_is_held(&m));
	EXPECT_TRUE(rtc_host_mutex_held_by_self(&m));
	rtc_pf_mutex_assert_held(&m); // the holder passes; the death test covers the others
	std::atomic<bool> other_got_it{false};
	// Starts as the wrong answer, so the check fails unless the thread stored its own. It is read
	// only after join, so it need not be atomic.
	bool seen_by_other = true;
	std::thread other([&] {
		seen_by_other = rtc_host_mutex_held_by_self(&m);
		// Blocks here until the main thread unlocks, which is what the short wait below observes.
		rtc_pf_mutex_lock(&m);
		other_got_it = true;
		rtc_pf_mutex_unlock(&m);
	});
	// Unbounded waits would hang a broken lock; a short wait is enough to catch one that lets both in.
	EXPECT_FALSE(WaitFor(other_got_it, std::chrono::milliseconds(50))) << "both threads inside the mutex";
	rtc_pf_mutex_unlock(&m);
	other.join();
	EXPECT_FALSE(seen_by_other) << "the holder is per thread";
	EXPECT_TRUE(other_got_it);
	EXPECT_FALSE(rtc_host_mutex_is_held(&m));
	// One take by each thread; the time spent waiting adds nothing.
	EXPECT_EQ(rtc_host_mutex_lock_count(&m), 2u);
}

TEST_F(HostPlatform, SpinlockExcludesAcrossThreadsAndCountsTakes)
{
	constexpr int kThreads = 4, kRounds = 20000;
	// Deliberately not atomic: only the spinlock protects it. Two threads inside at once could
	// lose updates and leave it below 4 * 20000 = 80000.
	long counter = 0;
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; ++t) {
		threads.emplace_back([&counter] {
			for (int i = 0; i < kRounds; ++i) {
				unsigned long flags = rtc_pf_spin_lock_irqsave(&g_rtc_lock);
				EXPECT_TRUE(rtc_host_spin_held_by_self());
				rtc_pf_spin_assert_held(&g_rtc_lock);
				counter = counter + 1;
				rtc_pf_spin_unlock_irqrestore(&g_rtc_lock, flags);
			}
			EXPECT_FALSE(rtc_host_spin_held_by_self());
		});
	}
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(counter, kThreads * kRounds);
	EXPECT_EQ(rtc_host_spin_lock_count(), static_cast<unsigned long>(kThreads * kRounds));
}

/* ---- parking ---- */

TEST_F(HostPlatform, ParkStopsTheNthCallAtItsPointUntilReleased)
{
	// Static, so the lambdas in the table can use it without a capture and still convert to
	// function pointers.
	static rtc_pf_mutex m{};
	rtc_pf_mutex_init(&m, "hp_park");
	const struct {
		const char *what;
		rtc_host_park_point point;
		void (*call)();
	} kCases[] = {
		{"mutex_lock", RTC_HOST_PARK_MUTEX_LOCK,
		 [] {
			 rtc_pf_mutex_lock(&m);
			 rtc_pf_mutex_unlock(&m);
		 }},
		{"elog_kernel", RTC_HOST_PARK_ELOG, [] { (void)elog_kernel(17, 1, 0, "", "", 0, "parked"); }},
	};
	for (const auto &c : kCases) {
		for (const unsigned int nth : {1u, 3u}) {
			const std::string context = std::string(c.what) + ", call " + std::to_string(nth);
			elog_host_clear();
			// The count goes on growing from case to case, so only the difference belongs to this
			// one.
			const unsigned long locks = rtc_host_mutex_lock_count(&m);
			std::atomic<unsigned int> calls_done{0};
			std::atomic<bool> all_done{false};
			// Armed before the thread starts, so that the thread's first call is already number 1.
			rtc_host_park_at(c.point, nth);
			std::thread caller([&] {
				// One call more than nth shows that the point parks once only. With nth = 3, two
				// calls are done while the third is parked, and after the release all four finish.
				for (unsigned int i = 0; i < nth + 1; ++i) {
					c.call();
					calls_done++;
				}
				all_done = true;
			});
			// Returns 1 once a thread is parked. Without this wait, the checks below could run
			// before the caller got there.
			EXPECT_EQ(rtc_host_park_wait(10000), 1) << context;
			EXPECT_EQ(calls_done.load(), nth - 1) << context << ": the calls before it pass";
			// Parked before the call did its work: the mutex untouched, the message unwritten.
			EXPECT_FALSE(rtc_host_mutex_is_held(&m)) << context;
			EXPECT_EQ(elog_host_count(), c.point == RTC_HOST_PARK_ELOG ? nth - 1 : 0) << context;
			EXPECT_FALSE(WaitFor(all_done, std::chrono::milliseconds(20)))
				<< context << ": not parked";
			// Has to come before join, because the parked caller cannot finish without it.
			rtc_host_park_release();
			caller.join();
			EXPECT_EQ(calls_done.load(), nth + 1)
				<< context << ": one park, then every call passes";
			if (c.point == RTC_HOST_PARK_MUTEX_LOCK) {
				EXPECT_EQ(rtc_host_mutex_lock_count(&m) - locks, nth + 1) << context;
			}
		}
	}

	// Released before any call came, and by a reset: nobody parks.
	for (const bool by_reset : {false, true}) {
		rtc_host_park_at(RTC_HOST_PARK_MUTEX_LOCK, 1);
		if (by_reset)
			rtc_host_reset();
		else
			rtc_host_park_release();
		std::atomic<bool> done{false};
		std::thread caller([&] {
			kCases[0].call();
			done = true;
		});
		EXPECT_TRUE(WaitFor(done)) << (by_reset ? "reset" : "release") << " left the point armed";
		// If the point was still armed, this frees the parked caller so that join returns and the
		// failure is reported instead of a hang.
		rtc_host_park_release();
		caller.join();
		EXPECT_EQ(rtc_host_park_wait(0), 0);
	}
}

// googletest runs suites whose names end in DeathTest ahead of the others, before those have
// started threads.
TEST_F(HostPlatformDeathTest, MisuseAbortsLoudly)
{
	const struct {
		const char *what;
		// Runs in the child process of the death test, so a mutex it leaves locked vanishes with
		// the child and the next row starts from the parent's unchanged state.
		void (*misuse)();
		// A regular expression, which is why the parentheses around a mutex name are escaped.
		const char *message;
	} kCases[] = {
		{"lock before init",
		 [] {
			 static rtc_pf_mutex m{};
			 rtc_pf_mutex_lock(&m);
		 },
		 "mutex_lock.*mutex_init never ran"},
		{"unlock before init",
		 [] {
			 static rtc_pf_mutex m{};
			 rtc_pf_mutex_unlock(&m);
		 },
		 "mutex_unlock.*mutex_init never ran"},
		{"recursive lock",
		 [] {
			 static rtc_pf_mutex m{};
			 rtc_pf_mutex_init(&m, "hp_m");
			 rtc_pf_mutex_lock(&m);
			 rtc_pf_mutex_lock(&m);
		 },
		 "mutex_lock\\(hp_m\\).*holds it already"},
		{"unlock when not held",
		 [] {
			 static rtc_pf_mutex m{};
			 rtc_pf_mutex_init(&m, "hp_m");
			 rtc_pf_mutex_unlock(&m);
		 },
		 "mutex_unlock\\(hp_m\\).*not held"},
		{"unlock by another thread",
		 [] {
			 static rtc_pf_mutex m{};
			 rtc_pf_mutex_init(&m, "hp_m");
			 // The thread ends without unlocking, so the mutex stays owned by a thread other than
			 // the caller. The join makes sure that it was locked first.
			 std::thread([] { rtc_pf_mutex_lock(&m); }).join();
			 rtc_pf_mutex_unlock(&m);
		 },
		 "mutex_unlock\\(hp_m\\).*held by another thread"},
		{"spin unlock by a non-holder", [] { rtc_pf_spin_unlock_irqrestore(&g_rtc_lock, 0); },
		 "spin_unlock_irqrestore.*does not hold"},
		{"mutex asserted held when it is free",
		 [] {
			 static rtc_pf_mutex m{};
			 rtc_pf_mutex_init(&m, "hp_m");
			 rtc_pf_mutex_assert_held(&m);
		 },
		 "lockdep_assert_held\\(hp_m\\).*does not hold"},
		{"mutex asserted held when another thread holds it",
		 [] {
			 static rtc_pf_mutex m{};
			 rtc_pf_mutex_init(&m, "hp_m");
			 std::thread([] { rtc_pf_mutex_lock(&m); }).join();
			 rtc_pf_mutex_assert_held(&m);
		 },
		 "lockdep_assert_held\\(hp_m\\).*does not hold"},
		{"spinlock asserted held when it is free", [] { rtc_pf_spin_assert_held(&g_rtc_lock); },
		 "lockdep_assert_held\\(g_rtc_lock\\).*does not hold"},
		{"kfree of a foreign pointer",
		 [] {
			 static int x;
			 rtc_pf_kfree(&x);
		 },
		 "kfree.*not a block from kzalloc"},
		{"kfree twice",
		 [] {
			 // The second kfree must still recognise the address, to tell a block freed before
			 // from a pointer that never came from kzalloc.
			 void *p = rtc_pf_kzalloc(4);
			 rtc_pf_kfree(p);
			 rtc_pf_kfree(p);
		 },
		 "kfree.*freed already"},
		{"unknown region", [] { rtc_pf_unregister_chrdev_region(rtc_host_mkdev(1, 0), 16); },
		 "unregister_chrdev_region.*no region"},
		{"create group on NULL", [] { (void)rtc_pf_sysfs_create_group(nullptr, &kPlainGroup); },
		 "sysfs_create_group: NULL kobject"},
		{"remove group from NULL", [] { rtc_pf_sysfs_remove_group(nullptr, &kPlainGroup); },
		 "sysfs_remove_group: NULL kobject"},
	};
	for (const auto &c : kCases)
		EXPECT_DEATH(c.misuse(), c.message) << c.what;
}

/* Under the registry spinlock, and in an atomic section a test enters (interrupt or timer context). */
TEST_F(HostPlatformDeathTest, SleepingUnderTheSpinlockAborts)
{
	const struct {
		const char *call;
		// The arguments are minimal, and the user copies even have length zero: the rule depends
		// on where the call is made, not on whether it would really have to wait.
		void (*sleep)();
	} kCases[] = {
		{"msleep", [] { rtc_pf_msleep(1); }},
		{"mutex_lock",
		 [] {
			 static rtc_pf_mutex m{};
			 rtc_pf_mutex_init(&m, "hp_m");
			 rtc_pf_mutex_lock(&m);
		 }},
		{"static_mutex_lock", [] { rtc_pf_static_mutex_lock(&g_rtc_registry_mutex); }},
		{"kzalloc", [] { (void)rtc_pf_kzalloc(4); }},
		{"cdev_alloc", [] { (void)rtc_pf_cdev_alloc(); }},
		{"class_create", [] { (void)rtc_pf_class_create("hp_c"); }},
		{"copy_to_user", [] { (void)rtc_pf_copy_to_user(0, "", 0); }},
		{"copy_from_user",
		 [] {
			 char b;
			 (void)rtc_pf_copy_from_user(&b, 0, 0);
		 }},
		{"elog_kernel", [] { (void)elog_kernel(17, 1, 0, "", "", 0, "x"); }},
		{"diag_module_register", [] { (void)diag_module_register("hp"); }},
		{"diag_create_kobject", [] { (void)diag_create_kobject("hp"); }},
		{"bcdb_get_rtc_cfg", [] { (void)bcdb_get_rtc_cfg(); }},
	};
	for (const auto &c : kCases) {
		// The lock is taken in the child process only, so nothing needs to be released here. The
		// same holds for the atomic section below.
		EXPECT_DEATH(
			{
				(void)rtc_pf_spin_lock_irqsave(&g_rtc_lock);
				c.sleep();
			},
			std::string(c.call) + " may sleep, but this thread holds a spinlock")
			<< c.call;
		EXPECT_DEATH(
			{
				rtc_host_atomic_enter();
				c.sleep();
			},
			std::string(c.call) + " may sleep, but this thread is in an atomic section")
			<< c.call << " in an atomic section";
	}
}

/* ---- device files ---- */

/* What the test's own device operations saw. */
struct Probe {
	// The counters are atomic because handlers of different files may run at the same time.
	std::atomic<int> opens{0};
	std::atomic<int> releases{0};
	std::atomic<uint32_t> devno{0};
	int open_result = 0;
	/* When set, each ioctl waits until two are inside at once. */
	bool rendezvous = false;
	std::atomic<int> inside{0};
};
// The operations are plain functions without a context argument, so their state is global. Its
// address also serves as the private data that marks a file as opened by ProbeOpen.
Probe g_probe;

int ProbeOpen(struct inode *inode, struct file *file)
{
	// Counted before the result is decided, so that refused opens are counted too. Private data is
	// set only when the open succeeds.
	g_probe.opens++;
	g_probe.devno = rtc_pf_inode_devno(inode);
	if (g_probe.open_result != 0)
		return g_probe.open_result;
	rtc_pf_file_set_private(file, &g_probe);
	return 0;
}

int ProbeRelease(struct inode *, struct file *file)
{
	g_probe.releases++;
	rtc_pf_file_set_private(file, nullptr);
	return 0;
}

/* Answers with its argument as a signed int, or -EBADFD when the file lost its private data. */
long ProbeIoctl(struct file *file, unsigned int, unsigned long arg)
{
	if (rtc_pf_file_private(file) != &g_probe)
		return -EBADFD;
	if (g_probe.rendezvous) {
		// Never decremented within a test, so the first handler still sees 2 when the second has
		// already left. If calls were serialised, the first would wait out the deadline and return
		// -ETIMEDOUT instead of hanging.
		g_probe.inside++;
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (g_probe.inside.load() < 2 && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		if (g_probe.inside.load() < 2)
			return -ETIMEDOUT;
	}
	return static_cast<int>(arg);
}

const rtc_pf_fops kProbeFops = {&__this_module, ProbeOpen, ProbeRelease, ProbeIoctl};

/* A class, a region, a character device with the probe's operations and its node /dev/hp_chip. */
class HostFiles : public HostPlatform
{
      protected:
	void SetUp() override
	{
		// The base goes first, so that the leak count is noted before this fixture creates
		// anything.
		HostPlatform::SetUp();
		g_probe.opens = g_probe.releases = 0;
		g_probe.open_result = 0;
		g_probe.rendezvous = false;
		g_probe.inside = 0;
		cls_ = rtc_pf_class_create("hp_class");
		ASSERT_FALSE(rtc_pf_is_err(cls_));
		ASSERT_EQ(rtc_pf_alloc_chrdev_region(&base_, 0, 16, "hp_region"), 0);
		// Not the first number of the region, so an open that reported base_ in place of the
		// node's own number would be caught.
		devno_ = base_ + 2;
		cdev_ = rtc_pf_cdev_alloc();
		ASSERT_NE(cdev_, nullptr);
		// The operations have to be in place before cdev_add, because a device can be opened as
		// soon as it is added.
		rtc_pf_cdev_set_ops(cdev_, &kProbeFops);
		ASSERT_EQ(rtc_pf_cdev_add(cdev_, devno_, 1), 0);
		ASSERT_FALSE(rtc_pf_is_err(rtc_pf_device_create(cls_, devno_, "hp_chip")));
	}
	void TearDown() override
	{
		rtc_pf_device_destroy(cls_, devno_);
		// A test that deletes the device itself sets cdev_ to null, which prevents a second delete
		// here.
		if (cdev_ != nullptr)
			rtc_pf_cdev_del(cdev_);
		rtc_pf_unregister_chrdev_region(base_, 16);
		rtc_pf_class_destroy(cls_);
		// Runs last, because its leak check must not see the objects released above.
		HostPlatform::TearDown();
	}
	rtc_pf_class *cls_ = nullptr;
	uint32_t base_ = 0;
	uint32_t devno_ = 0;
	struct cdev *cdev_ = nullptr;
};

TEST_F(HostFiles, OpenIoctlCloseThroughTheNode)
{
	int fd = rtc_host_open("/dev/hp_chip");
	ASSERT_GE(fd, 0);
	EXPECT_EQ(g_probe.opens, 1);
	EXPECT_EQ(g_probe.devno, devno_);
	ASSERT_NE(rtc_host_file(fd), nullptr);
	EXPECT_EQ(rtc_pf_file_private(rtc_host_file(fd)), &g_probe);
	// The open file holds a reference on the module named as owner in kProbeFops, and closing it
	// gives the reference back.
	EXPECT_EQ(rtc_host_module_refs(), 1);
	EXPECT_EQ(Resources().open_files, 1);

	// No errno conversion: whatever the handler returns comes back.
	for (long result : {0L, 3L, -19L, static_cast<long>(rtc_code(RTC_OP_IOCTL, 0))})
		EXPECT_EQ(rtc_host_ioctl(fd, 0x40085301, static_cast<unsigned long>(result)), result);

	EXPECT_EQ(rtc_host_close(fd), 0);
	EXPECT_EQ(g_probe.releases, 1);
	EXPECT_EQ(rtc_host_module_refs(), 0);
	EXPECT_EQ(rtc_host_ioctl(fd, 0, 0), -EBADF);
	EXPECT_EQ(rtc_host_close(fd), -EBADF);
}

TEST_F(HostFiles, OpenFailuresLeaveNothingOpen)
{
	// Number 9 lies inside the region, but no character device was added for it. The node is
	// found, so open fails with -ENXIO and not with -ENOENT.
	ASSERT_FALSE(rtc_pf_is_err(rtc_pf_device_create(cls_, base_ + 9, "hp_orphan")));
	const struct {
		const char *what;
		const char *path;
		int open_result;
		int expected;
		int opens; /* calls of the device's open */
	} kCases[] = {
		{"no node", "/dev/hp_none", 0, -ENOENT, 0},
		{"node without a character device", "/dev/hp_orphan", 0, -ENXIO, 0},
		{"the device refuses", "/dev/hp_chip", -ENODEV, -ENODEV, 1},
		{"the device answers positive", "/dev/hp_chip", 7, 7, 1},
	};
	for (const auto &c : kCases) {
		g_probe.opens = 0;
		g_probe.open_result = c.open_result;
		// A positive answer from the device comes back unchanged, so 7 looks like a descriptor.
		// The count of open files shows that nothing was opened.
		EXPECT_EQ(rtc_host_open(c.path), c.expected) << c.what;
		EXPECT_EQ(g_probe.opens, c.opens) << c.what;
		EXPECT_EQ(g_probe.releases, 0) << c.what << ": release only follows a successful open";
		EXPECT_EQ(rtc_host_module_refs(), 0) << c.what;
		EXPECT_EQ(Resources().open_files, 0) << c.what;
	}
	rtc_pf_device_destroy(cls_, base_ + 9);
}

TEST_F(HostFiles, OpenFileOutlivesItsDeletedCharacterDevice)
{
	int fd = rtc_host_open("/dev/hp_chip");
	ASSERT_GE(fd, 0);
	rtc_pf_cdev_del(cdev_);
	cdev_ = nullptr;
	EXPECT_EQ(Resources().cdevs, 0);
	EXPECT_EQ(rtc_host_open("/dev/hp_chip"), -ENXIO) << "the number is gone";
	EXPECT_EQ(rtc_host_ioctl(fd, 1, 5), 5) << "the open file keeps its operations";
	EXPECT_EQ(rtc_host_close(fd), 0);
	EXPECT_EQ(g_probe.releases, 1);
}

TEST_F(HostFiles, IoctlsOnDifferentFilesRunInParallel)
{
	int a = rtc_host_open("/dev/hp_chip");
	// Opened by number instead of through the node, which gives a second, independent file on the
	// same device.
	int b = rtc_host_open_devno(devno_);
	ASSERT_GE(a, 0);
	ASSERT_GE(b, 0);
	// Each handler now waits for the other, so both ioctls have to be issued from threads of their
	// own.
	g_probe.rendezvous = true;
	long ra = 0, rb = 0;
	std::thread ta([&] { ra = rtc_host_ioctl(a, 0, 1); });
	std::thread tb([&] { rb = rtc_host_ioctl(b, 0, 2); });
	ta.join();
	tb.join();
	EXPECT_EQ(ra, 1) << "the handlers never ran at the same time";
	EXPECT_EQ(rb, 2);
	EXPECT_EQ(rtc_host_close(a), 0);
	EXPECT_EQ(rtc_host_close(b), 0);
}

TEST_F(HostFiles, ModuleUnloadWaitsForTheLastOpenFile)
{
	static int exits;
	// The variable is static so that the exit functions can reach it without a capture, and it
	// therefore has to be zeroed for repeated runs in one process.
	exits = 0;
	int fd = rtc_host_open("/dev/hp_chip");
	ASSERT_GE(fd, 0);
	// Unloading does not block: with a file open it answers at once and does not run the exit
	// function.
	EXPECT_EQ(rtc_host_module_unload([] { exits++; }), -EWOULDBLOCK) << "delete_module's answer";
	EXPECT_EQ(exits, 0);
	EXPECT_EQ(rtc_host_close(fd), 0);
	EXPECT_EQ(rtc_host_module_unload([] { exits++; }), 0);
	EXPECT_EQ(exits, 1);
}

/* ---- attribute files ---- */

std::atomic<bool> g_show_entered, g_show_release, g_group_removed, g_removed_during_show;

// Reports that it was entered, then stays inside until g_show_release is set. It has no time
// limit, so a test that starts it must set that flag or its reader thread never ends.
rtc_pf_ssize_t BlockingShow(struct kobject *, struct kobj_attribute *, char *buf)
{
	g_show_entered = true;
	while (!g_show_release.load())
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	g_removed_during_show = g_group_removed.load();
	return rtc_pf_scnprintf(buf, RTC_PF_SHOW_BUF_SIZE, "done\n");
}

TEST_F(HostPlatform, RemoveGroupWaitsForARunningShow)
{
	static const rtc_pf_attribute attr = {"hp_block", 0400, BlockingShow};
	static const rtc_pf_attribute *const attrs[] = {&attr, nullptr};
	static const rtc_pf_attr_group grp = {nullptr, attrs};
	const char *path = "/sys/kernel/hp_sysfs/hp_block";
	g_show_entered = g_show_release = g_group_removed = g_removed_during_show = false;
	struct kobject *kobj = rtc_host_kobject_create("hp_sysfs");
	ASSERT_NE(kobj, nullptr);
	ASSERT_EQ(rtc_pf_sysfs_create_group(kobj, &grp), 0);
	EXPECT_EQ(rtc_host_sysfs_mode(path), 0400);

	char buf[16] = {};
	long read_result = 0;
	std::thread reader([&] { read_result = rtc_host_sysfs_read(path, buf, sizeof buf); });
	// The removal may start only once the show is running. If it came first, the file would be
	// gone and the read would not meet the show at all.
	ASSERT_TRUE(WaitFor(g_show_entered));
	std::thread remover([&] {
		rtc_pf_sysfs_remove_group(kobj, &grp);
		// Set only after remove_group has returned, so the flag stands for a finished removal and
		// not for one that has begun.
		g_group_removed = true;
	});
	// A removal that does not wait would finish well within this.
	EXPECT_FALSE(WaitFor(g_group_removed, std::chrono::milliseconds(100)))
		<< "remove_group returned while a show was running";
	g_show_release = true;
	reader.join();
	remover.join();
	// The show samples the flag after its release but before it returns, so true would mean that
	// the removal finished underneath it.
	EXPECT_FALSE(g_removed_during_show);
	// The length of "done\n": a show already running when the removal began still delivers its
	// full text.
	EXPECT_EQ(read_result, 5);
	EXPECT_STREQ(buf, "done\n");
	EXPECT_EQ(rtc_host_sysfs_read(path, buf, sizeof buf), -ENOENT);
	rtc_host_kobject_put(kobj);
}

rtc_pf_ssize_t HelloShow(struct kobject *, struct kobj_attribute *, char *buf)
{
	return rtc_pf_scnprintf(buf, RTC_PF_SHOW_BUF_SIZE, "hello\n");
}
rtc_pf_ssize_t FullPageShow(struct kobject *, struct kobj_attribute *, char *buf)
{
	// The longest result accepted: 4095 of the page's 4096 bytes. TooLongShow claims one more.
	std::memset(buf, 'x', RTC_PF_SHOW_BUF_SIZE - 1);
	return RTC_PF_SHOW_BUF_SIZE - 1;
}
rtc_pf_ssize_t FailingShow(struct kobject *, struct kobj_attribute *, char *)
{
	return -EIO;
}
rtc_pf_ssize_t OverrunShow(struct kobject *, struct kobj_attribute *, char *buf)
{
	// One byte too many is written but an ordinary length is returned, so only a check of the
	// memory behind the page can notice.
	std::memset(buf, 'x', RTC_PF_SHOW_BUF_SIZE + 1);
	return 10;
}
rtc_pf_ssize_t TooLongShow(struct kobject *, struct kobj_attribute *, char *)
{
	return RTC_PF_SHOW_BUF_SIZE;
}
rtc_pf_ssize_t NotErrnoShow(struct kobject *, struct kobj_attribute *, char *)
{
	// Linux errnos end at 4095, so this negative value is not one.
	return -5000;
}

/* Puts the show in a one-file group on /sys/kernel/hp_show, reads it, and takes it all down again. */
long ReadShow(rtc_pf_ssize_t (*show)(struct kobject *, struct kobj_attribute *, char *), char *buf,
	      size_t size)
{
	// Locals are enough because the group is removed before the function returns.
	const rtc_pf_attribute attr = {"f", 0400, show};
	const rtc_pf_attribute *const attrs[] = {&attr, nullptr};
	const rtc_pf_attr_group grp = {"g", attrs};
	struct kobject *kobj = rtc_host_kobject_create("hp_show");
	// The value returned on a failed setup lies outside the errno range, so it cannot be taken for
	// the answer of a show.
	if (kobj == nullptr || rtc_pf_sysfs_create_group(kobj, &grp) != 0)
		return -9999;
	long r = rtc_host_sysfs_read("/sys/kernel/hp_show/g/f", buf, size);
	rtc_pf_sysfs_remove_group(kobj, &grp);
	rtc_host_kobject_put(kobj);
	return r;
}

TEST_F(HostPlatform, ShowResultIsCopiedUpToTheCallersBuffer)
{
	const struct {
		const char *what;
		rtc_pf_ssize_t (*show)(struct kobject *, struct kobj_attribute *, char *);
		size_t size;
		// The length the show returned, not the number of bytes that fitted: "hello\n" read into 4
		// bytes gives 6 and stores "hel" with its terminator.
		long result;
		std::string text;
	} kCases[] = {
		{"fits", HelloShow, 64, 6, "hello\n"},
		{"cut to the buffer", HelloShow, 4, 6, "hel"},
		{"a full page", FullPageShow, 5000, 4095, std::string(4095, 'x')},
		{"an errno", FailingShow, 64, -EIO, ""},
	};
	for (const auto &c : kCases) {
		// The filling holds no zero byte, so the terminator has to come from the read itself, even
		// when the show fails and the text is empty.
		std::vector<char> buf(c.size, '#');
		EXPECT_EQ(ReadShow(c.show, buf.data(), buf.size()), c.result) << c.what;
		EXPECT_EQ(std::string(buf.data()), c.text) << c.what;
	}
}

TEST_F(HostPlatformDeathTest, ShowOutsideItsPageAborts)
{
	const struct {
		const char *what;
		rtc_pf_ssize_t (*show)(struct kobject *, struct kobj_attribute *, char *);
		const char *message;
	} kCases[] = {
		{"writes past the page", OverrunShow, "wrote past its 4096-byte page"},
		{"claims the whole page", TooLongShow, "returned 4096"},
		{"returns no errno", NotErrnoShow, "returned -5000"},
	};
	for (const auto &c : kCases) {
		char buf[8];
		EXPECT_DEATH((void)ReadShow(c.show, buf, sizeof buf), c.message) << c.what;
	}
}

/* ---- resources ---- */

TEST_F(HostPlatform, EveryLiveObjectCountsAsALeakUntilReleased)
{
	const struct {
		const char *what;
		// Picks the one figure this kind of object must raise, so an object booked under the wrong
		// kind fails the test.
		int (*count)(const struct rtc_host_resources &);
		void *(*make)();
		void (*release)(void *);
	} kCases[] = {
		{"allocation",
		 [](const struct rtc_host_resources &r) { return static_cast<int>(r.allocations); },
		 [] { return rtc_pf_kzalloc(1); }, [](void *p) { rtc_pf_kfree(p); }},
		{"class", [](const struct rtc_host_resources &r) { return r.classes; },
		 [] { return static_cast<void *>(rtc_pf_class_create("hp_leak")); },
		 [](void *p) { rtc_pf_class_destroy(static_cast<rtc_pf_class *>(p)); }},
		{"region", [](const struct rtc_host_resources &r) { return r.regions; },
		 [] {
			 // Static because release reads the number through the returned pointer later on.
			 static uint32_t base;
			 return rtc_pf_alloc_chrdev_region(&base, 0, 1, "hp_leak") == 0
					? static_cast<void *>(&base)
					: nullptr;
		 },
		 [](void *p) { rtc_pf_unregister_chrdev_region(*static_cast<uint32_t *>(p), 1); }},
		{"cdev", [](const struct rtc_host_resources &r) { return r.cdevs; },
		 [] { return static_cast<void *>(rtc_pf_cdev_alloc()); },
		 [](void *p) { rtc_pf_cdev_del(static_cast<struct cdev *>(p)); }},
		{"added cdev", [](const struct rtc_host_resources &r) { return r.cdevs_added; },
		 [] {
			 struct cdev *cd = rtc_pf_cdev_alloc();
			 (void)rtc_pf_cdev_add(cd, rtc_host_mkdev(301, 0), 1);
			 return static_cast<void *>(cd);
		 },
		 [](void *p) { rtc_pf_cdev_del(static_cast<struct cdev *>(p)); }},
		{"kobject", [](const struct rtc_host_resources &r) { return r.kobjects; },
		 [] { return static_cast<void *>(rtc_host_kobject_create("hp_leak")); },
		 [](void *p) { rtc_host_kobject_put(static_cast<struct kobject *>(p)); }},
	};
	for (const auto &c : kCases) {
		// Taken anew for each case, so the expected growth is exactly one object.
		struct rtc_host_resources before = Resources();
		void *made = c.make();
		ASSERT_NE(made, nullptr) << c.what;
		EXPECT_EQ(c.count(Resources()), c.count(before) + 1) << c.what;
		EXPECT_GT(rtc_host_leaks(), leaks_before_) << c.what;
		rtc_host_reset();
		EXPECT_EQ(c.count(Resources()), c.count(before) + 1)
			<< c.what << ": reset keeps live objects";
		c.release(made);
		EXPECT_EQ(rtc_host_leaks(), leaks_before_) << c.what;
	}
}

/* ---- small services the framework's code depends on ---- */

TEST_F(HostPlatform, FindNextZeroBit)
{
	constexpr unsigned long kAll = ~0UL;
	constexpr unsigned long kBits = sizeof(unsigned long) * CHAR_BIT; /* 32 on the target */
	const struct {
		// Bit 0 is the lowest bit of map[0]. 0xb is binary 1011, so its first zero is bit 2. With
		// map[0] full and map[1] = 0x1, the search crosses into the second word and gives kBits +
		// 1.
		unsigned long map[2];
		unsigned long size, offset, expected;
	} kCases[] = {
		{{0, 0}, 16, 0, 0},
		{{0xb, 0}, 16, 0, 2},
		{{0x7, 0}, 16, 1, 3},
		{{0xffff, 0}, 16, 0, 16},
		{{0x7fff, 0}, 16, 0, 15},
		{{kAll, 0x2}, 2 * kBits, 0, kBits},
		{{kAll, 0x1}, 2 * kBits, 0, kBits + 1},
		{{0, 0}, 16, 16, 16},
	};
	for (const auto &c : kCases) {
		unsigned long got = rtc_pf_find_next_zero_bit(c.map, c.size, c.offset);
		// When no zero bit is left, any result from size upwards is accepted, so callers have to
		// test for >= size and not for equality.
		if (c.expected >= c.size)
			EXPECT_GE(got, c.size) << std::hex << c.map[0] << " from " << c.offset;
		else
			EXPECT_EQ(got, c.expected) << std::hex << c.map[0] << " from " << c.offset;
	}
	unsigned long map = 0;
	rtc_pf_set_bit(0, &map);
	rtc_pf_set_bit(1, &map);
	rtc_pf_clear_bit(0, &map);
	// Setting bits 0 and 1 gives 0x3, and clearing bit 0 leaves 0x2.
	EXPECT_EQ(map, 0x2ul);
}

TEST_F(HostPlatform, ScnprintfReturnsWhatItStored)
{
	const struct {
		size_t size;
		// The characters really stored, without the terminator. With size 5, "hell" fits and the
		// result is 4, where snprintf would return 5.
		int result;
		const char *text;
	} kCases[] = {{16, 5, "hello"}, {6, 5, "hello"}, {5, 4, "hell"}, {1, 0, ""}};
	for (const auto &c : kCases) {
		char buf[16];
		std::memset(buf, '#', sizeof buf);
		EXPECT_EQ(rtc_pf_scnprintf(buf, c.size, "%s", "hello"), c.result) << c.size;
		EXPECT_STREQ(buf, c.text) << c.size;
	}
	char untouched = '#';
	// With size 0 there is no room even for a terminator, so the buffer must not be touched.
	EXPECT_EQ(rtc_pf_scnprintf(&untouched, 0, "hello"), 0);
	EXPECT_EQ(untouched, '#');
}

TEST_F(HostPlatform, EventLogRecordsEveryMessageOnAnyChannel)
{
	elog_host_clear();
	std::string longer(600, 'y');
	EXPECT_EQ(elog_kernel(1, 2, 3, "a4", "a5", 6, "n=%d %s", 42, longer.c_str()), 0);
	ASSERT_EQ(elog_host_count(), 1u);
	elog_host_entry e;
	ASSERT_EQ(elog_host_get(0, &e), 0);
	EXPECT_EQ(e.channel, 1) << "recorded although the channel is not registered";
	EXPECT_EQ(e.level, 2);
	EXPECT_EQ(e.a3, 3);
	EXPECT_STREQ(e.a4, "a4");
	EXPECT_STREQ(e.a5, "a5");
	EXPECT_EQ(e.a6, 6);
	// The stored text is cut to ELOG_HOST_TEXT_MAX - 1 characters, which leaves the last byte for
	// the terminator.
	EXPECT_EQ(std::string(e.text), ("n=42 " + longer).substr(0, ELOG_HOST_TEXT_MAX - 1));
	// One message was logged, so index 1 is past the end and is refused with -1.
	EXPECT_EQ(elog_host_get(1, &e), -1);
	elog_host_clear();
}

} // namespace
