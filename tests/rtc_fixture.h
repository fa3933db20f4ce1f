// Test fixture: the module started on the host platform with a small board
// table, fake drivers that record their calls and return scripted results,
// and readers for the event log.
#ifndef RTC_TESTS_FIXTURE_H
#define RTC_TESTS_FIXTURE_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define RTC_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RTC_TEST_ASAN 1
#endif
#endif
#ifdef RTC_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include <bcdb_host.h>
#include <diag_host.h>
#include <elog_host.h>
#include <rtc/rtc.h>
#include <rtc_host.h>

#include "api/rtc_access.h"
#include "chardev/rtc_chardev.h"
#include "module/rtc_module.h"
#include "platform/pf_chrdev.h"
#include "platform/pf_sync.h"
#include "platform/pf_sysfs.h"
#include "registry/rtc_list.h"
#include "registry/rtc_lock.h"
#include "registry/rtc_log.h"
#include "registry/rtc_registry.h"
#include "registry/rtc_result_code.h"

namespace rtc_test
{

struct LogLine {
	int channel;
	int level;
	std::string text;
	bool operator==(const LogLine &o) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const LogLine &l)
{
	return os << "{ch" << l.channel << " L" << l.level << " \"" << l.text << "\"}";
}

/* A result code as the messages print it, "%x" of its unsigned form. */
inline std::string CodeHex(int code)
{
	char text[16];
	std::snprintf(text, sizeof(text), "0x%x", static_cast<unsigned int>(code));
	return text;
}

/* Every message the event log holds, oldest first. */
inline std::vector<LogLine> Log()
{
	std::vector<LogLine> out;
	for (size_t i = 0; i < elog_host_count(); ++i) {
		elog_host_entry e;
		if (elog_host_get(i, &e) == 0)
			out.push_back({e.channel, e.level, e.text});
	}
	return out;
}

/* The host kernel's live resources now. */
inline struct rtc_host_resources Resources()
{
	struct rtc_host_resources r;
	rtc_host_resources(&r);
	return r;
}

inline std::vector<std::string> Trace()
{
	std::vector<std::string> out;
	for (size_t i = 0; i < rtc_host_trace_count(); ++i)
		out.emplace_back(rtc_host_trace_at(i));
	return out;
}

/* The trace entries that begin with one of the prefixes, in order. */
inline std::vector<std::string> TraceOf(std::initializer_list<const char *> prefixes)
{
	std::vector<std::string> out;
	for (const std::string &t : Trace()) {
		for (const char *p : prefixes) {
			if (t.rfind(p, 0) == 0) {
				out.push_back(t);
				break;
			}
		}
	}
	return out;
}

/* A time record from its fields in record order. */
inline rtc_time_info Rec(int ms, int second, int min, int hour, int dow, int dom, int month, int year)
{
	rtc_time_info t;
	t.ms = static_cast<int8_t>(ms);
	t.second = static_cast<int8_t>(second);
	t.min = static_cast<int8_t>(min);
	t.hour = static_cast<int8_t>(hour);
	t.day_of_week = static_cast<int8_t>(dow);
	t.day_of_month = static_cast<int8_t>(dom);
	t.month = static_cast<int8_t>(month);
	t.year = static_cast<int8_t>(year);
	return t;
}

inline std::vector<uint8_t> Bytes(const rtc_time_info &t)
{
	const auto *p = reinterpret_cast<const uint8_t *>(&t);
	return {p, p + sizeof t};
}

/* One recorded entry-point call. */
struct Call {
	std::string slot; /* "init", "set_time", ... */
	std::string chip;
	bool chip_mutex_held; /* the chip's rtc_mutex held by the calling thread */
	bool spin_held;	      /* any spinlock held by the calling thread */
	bool registry_listed; /* the chip findable by name at the time */
};

/*
 * A driver whose entry points record every call and return scripted
 * results. Each slot can be removed (NULL in the table). Results are taken
 * from the slot's queue, then the slot's default.
 */
class FakeDriver
{
      public:
	explicit FakeDriver(std::string name) : name_(std::move(name))
	{
		std::memset(&drv_, 0, sizeof drv_);
		ops_ = {
			.init = &Init,
			.set_time = &SetTime,
			.get_time = &GetTime,
			.get_batteryalarm = &GetAlarm,
			.get_temperature = &GetTemperature,
			.clear_halt = &ClearHalt,
			.reserved1 = nullptr,
			.reserved2 = nullptr,
			.exit = &Exit,
			.get_capability = &GetCapability,
		};
		drv_.name = name_.c_str();
		drv_.ops = &ops_;
		std::lock_guard<std::mutex> g(RegistryMutex());
		Registry()[name_].push_back(this);
	}
	// A driver module's record must not outlive its registration.
	~FakeDriver()
	{
		if (rtc_driver_find_by_name(name_.c_str()) == &drv_)
			(void)rtc_driver_unregister(name_.c_str());
		std::lock_guard<std::mutex> g(RegistryMutex());
		std::erase(Registry()[name_], this);
	}
	FakeDriver(const FakeDriver &) = delete;
	FakeDriver &operator=(const FakeDriver &) = delete;

	rtc_driver *drv() { return &drv_; }
	rtc_drv_ops &ops() { return ops_; }
	const std::string &name() const { return name_; }

	int Register()
	{
		int r = rtc_driver_register(&drv_);
		if (r == 0)
			ever_registered_ = true;
		return r;
	}
	int Unregister() { return rtc_driver_unregister(name_.c_str()); }

	/* Scripted results for a slot, consumed first to last, then def. */
	void Script(const std::string &slot, std::deque<int> results)
	{
		std::lock_guard<std::mutex> g(m_);
		scripts_[slot] = std::move(results);
	}
	void Default(const std::string &slot, int result)
	{
		std::lock_guard<std::mutex> g(m_);
		defaults_[slot] = result;
	}
	/* BCD records get_time hands out, one per call, then the last again. */
	void TimeRecords(std::deque<rtc_time_info> records)
	{
		std::lock_guard<std::mutex> g(m_);
		records_ = std::move(records);
	}
	/* The word each status reader writes; unset means the reader writes nothing. */
	void Word(const std::string &slot, uint32_t value)
	{
		std::lock_guard<std::mutex> g(m_);
		words_[slot] = value;
	}
	/* Removes the entry point named slot from the table ("set_time", ...). */
	void Drop(const std::string &slot)
	{
		if (slot == "set_time")
			ops_.set_time = nullptr;
		else if (slot == "get_time")
			ops_.get_time = nullptr;
		else if (slot == "get_batteryalarm")
			ops_.get_batteryalarm = nullptr;
		else if (slot == "get_temperature")
			ops_.get_temperature = nullptr;
		else if (slot == "clear_halt")
			ops_.clear_halt = nullptr;
		else if (slot == "get_capability")
			ops_.get_capability = nullptr;
		else
			ADD_FAILURE() << "no entry point " << slot;
	}
	/* The reader of slot writes nothing again. */
	void ClearWord(const std::string &slot)
	{
		std::lock_guard<std::mutex> g(m_);
		words_.erase(slot);
	}

	std::vector<Call> Calls() const
	{
		std::lock_guard<std::mutex> g(m_);
		return calls_;
	}
	/* Slots called, in order, as "slot:chip". */
	std::vector<std::string> CallNames() const
	{
		std::vector<std::string> out;
		for (const Call &c : Calls())
			out.push_back(c.slot + ":" + c.chip);
		return out;
	}
	size_t CallCount(const std::string &slot) const
	{
		size_t n = 0;
		for (const Call &c : Calls())
			n += c.slot == slot;
		return n;
	}
	/* The BCD bytes set_time was last handed. */
	std::vector<uint8_t> LastSetBytes() const
	{
		std::lock_guard<std::mutex> g(m_);
		return last_set_;
	}
	/* The word pointers the status readers were handed, in order. */
	std::vector<const void *> WordPointers() const
	{
		std::lock_guard<std::mutex> g(m_);
		return word_ptrs_;
	}
	void ClearCalls()
	{
		std::lock_guard<std::mutex> g(m_);
		calls_.clear();
		word_ptrs_.clear();
	}

	/* Runs fn inside every call of the entry point slot, before its result is taken. */
	void Hook(const std::string &slot, std::function<void(rtc_desc *)> fn)
	{
		std::lock_guard<std::mutex> g(m_);
		hooks_[slot] = std::move(fn);
	}

	/* Largest number of threads seen inside an entry point of one chip at once. */
	int MaxInside() const { return max_inside_.load(); }
	/* Hook run inside every entry point (for concurrency tests). */
	void (*while_inside)(rtc_desc *desc, void *arg) = nullptr;
	void *while_inside_arg = nullptr;

      private:
	static std::mutex &RegistryMutex()
	{
		static std::mutex m;
		return m;
	}
	static std::map<std::string, std::vector<FakeDriver *>> &Registry()
	{
		static std::map<std::string, std::vector<FakeDriver *>> r;
		return r;
	}
	/*
	 * The driver entered for a chip: the one it is bound to, else (exit runs
	 * after unbinding) one of its name that has registered.
	 */
	static FakeDriver *Of(rtc_desc *desc)
	{
		std::lock_guard<std::mutex> g(RegistryMutex());
		const rtc_drv_ops *ops = rtc_ops_load(desc);
		FakeDriver *fallback = nullptr;
		for (FakeDriver *f : Registry()[rtc_chip_drv_name(desc)]) {
			if (&f->ops_ == ops)
				return f;
			if (f->ever_registered_)
				fallback = f;
		}
		if (fallback == nullptr)
			ADD_FAILURE() << "no fake driver for chip " << rtc_chip_name(desc);
		return fallback;
	}

	int Enter(const char *slot, rtc_desc *desc)
	{
		int now = ++inside_[desc->minor & 15];
		for (int prev = max_inside_.load();
		     now > prev && !max_inside_.compare_exchange_weak(prev, now);) {
		}
		// The framework's copies of the record: a chip made from a record that
		// has since been retired still has them.
		Call c{slot, rtc_chip_name(desc), rtc_host_mutex_held_by_self(&desc->rtc_mutex) != 0,
		       rtc_host_spin_held_by_self() != 0, rtc_chip_find_by_name(rtc_chip_name(desc)) == desc};
		if (while_inside != nullptr)
			while_inside(desc, while_inside_arg);
		std::function<void(rtc_desc *)> hook;
		{
			std::lock_guard<std::mutex> g(m_);
			auto it = hooks_.find(slot);
			if (it != hooks_.end())
				hook = it->second;
		}
		if (hook) // without m_: a hook may call back into this driver
			hook(desc);
		std::lock_guard<std::mutex> g(m_);
		calls_.push_back(c);
		int r = defaults_.count(slot) ? defaults_[slot] : 0;
		auto &q = scripts_[slot];
		if (!q.empty()) {
			r = q.front();
			q.pop_front();
		}
		return r;
	}
	void Leave(rtc_desc *desc) { --inside_[desc->minor & 15]; }

	int ReadWord(const char *slot, rtc_desc *desc, uint32_t *word)
	{
		{
			std::lock_guard<std::mutex> g(m_);
			word_ptrs_.push_back(word);
			auto it = words_.find(slot);
			if (it != words_.end())
				*word = it->second;
		}
		int r = Enter(slot, desc);
		Leave(desc);
		return r;
	}

	static int Init(rtc_desc *d)
	{
		FakeDriver *f = Of(d);
		int r = f->Enter("init", d);
		f->Leave(d);
		return r;
	}
	static int Exit(rtc_desc *d)
	{
		FakeDriver *f = Of(d);
		int r = f->Enter("exit", d);
		f->Leave(d);
		return r;
	}
	static int SetTime(rtc_desc *d, const rtc_time_info *bcd)
	{
		FakeDriver *f = Of(d);
		{
			std::lock_guard<std::mutex> g(f->m_);
			f->last_set_ = Bytes(*bcd);
		}
		int r = f->Enter("set_time", d);
		f->Leave(d);
		return r;
	}
	static int GetTime(rtc_desc *d, rtc_time_info *bcd)
	{
		FakeDriver *f = Of(d);
		{
			std::lock_guard<std::mutex> g(f->m_);
			if (!f->records_.empty()) {
				*bcd = f->records_.front();
				if (f->records_.size() > 1)
					f->records_.pop_front();
			}
		}
		int r = f->Enter("get_time", d);
		f->Leave(d);
		return r;
	}
	static int GetAlarm(rtc_desc *d, uint32_t *w) { return Of(d)->ReadWord("get_batteryalarm", d, w); }
	static int GetTemperature(rtc_desc *d, uint32_t *w)
	{
		return Of(d)->ReadWord("get_temperature", d, w);
	}
	static int GetCapability(rtc_desc *d, uint32_t *w) { return Of(d)->ReadWord("get_capability", d, w); }
	static int ClearHalt(rtc_desc *d)
	{
		FakeDriver *f = Of(d);
		int r = f->Enter("clear_halt", d);
		f->Leave(d);
		return r;
	}

	std::string name_;
	rtc_driver drv_;
	rtc_drv_ops ops_;
	mutable std::mutex m_;
	std::vector<Call> calls_;
	std::map<std::string, std::deque<int>> scripts_;
	std::map<std::string, int> defaults_;
	std::map<std::string, uint32_t> words_;
	std::map<std::string, std::function<void(rtc_desc *)>> hooks_;
	std::deque<rtc_time_info> records_;
	std::vector<uint8_t> last_set_;
	std::vector<const void *> word_ptrs_;
	std::atomic<int> inside_[16] = {};
	std::atomic<int> max_inside_{0};
	bool ever_registered_ = false;
};

/* A board table that owns its strings; records are laid out as the board module lays them. */
class Board
{
      public:
	struct Chip {
		std::string chip, drv, bus;
		int bus_type;
	};
	// Reserved up front: descriptors keep pointers into the table, which must never move.
	static constexpr size_t kMaxRecords = 64;
	Board()
	{
		cfgs_.reserve(kMaxRecords + 1);
		cfgs_.push_back({});
	}
	explicit Board(std::vector<Chip> chips) : Board()
	{
		for (auto &c : chips)
			Add(c.chip, c.drv, c.bus, c.bus_type);
	}
	/* Appends a record; storage is stable (deque) so pointers stay valid. */
	rtc_chip_cfg *Add(const std::string &chip, const std::string &drv, const std::string &bus = "i2c-0",
			  int bus_type = 0)
	{
		EXPECT_LT(cfgs_.size(), kMaxRecords) << "board table would move";
		strings_.push_back(chip);
		const char *c = strings_.back().c_str();
		strings_.push_back(drv);
		const char *d = strings_.back().c_str();
		strings_.push_back(bus);
		const char *b = strings_.back().c_str();
		cfgs_.back() = rtc_chip_cfg{c, d, b, bus_type, {0, 0, 0}};
		cfgs_.push_back({});
		return &cfgs_[cfgs_.size() - 2];
	}
	/* Appends several records; returns the board, for starting with it. */
	Board &With(std::vector<Chip> chips)
	{
		for (auto &c : chips)
			Add(c.chip, c.drv, c.bus, c.bus_type);
		return *this;
	}
	rtc_chip_cfg *table() { return cfgs_.data(); }
	rtc_chip_cfg *at(size_t i) { return &cfgs_[i]; }

      private:
	std::deque<std::string> strings_;
	std::vector<rtc_chip_cfg> cfgs_;
};

/*
 * A program's buffer as user memory for the scope: the buffer is the
 * backing store, addr() the user address a call is given. Only the copy
 * routines can reach the buffer through it.
 */
class UserMem
{
      public:
	UserMem(void *backing, size_t len, int prot) : addr_(rtc_host_user_map(backing, len, prot))
	{
		EXPECT_NE(addr_, 0ul) << "no user address for " << len << " bytes";
	}
	~UserMem()
	{
		if (addr_ != 0)
			rtc_host_user_unmap(addr_);
	}
	UserMem(const UserMem &) = delete;
	UserMem &operator=(const UserMem &) = delete;
	unsigned long addr() const { return addr_; }

      private:
	unsigned long addr_;
};

/*
 * A chip's configuration record in memory of its own, as another module
 * keeps one: Retire() is the record leaving with that module once the chip
 * is removed. The record and its strings are overwritten with '#' and,
 * under AddressSanitizer, poisoned, so a later read by the framework shows
 * in a message or stops the test.
 */
class OwnRecord
{
      public:
	OwnRecord(const std::string &chip, const std::string &drv, const std::string &bus = "i2c-9")
	{
		size_ = sizeof(rtc_chip_cfg) + chip.size() + drv.size() + bus.size() + 3;
		block_ = static_cast<char *>(std::calloc(1, size_));
		char *p = block_ + sizeof(rtc_chip_cfg);
		auto put = [&p](const std::string &text) {
			char *at = p;
			std::memcpy(at, text.c_str(), text.size() + 1);
			p += text.size() + 1;
			return at;
		};
		const char *c = put(chip);
		const char *d = put(drv);
		const char *b = put(bus);
		*cfg() = rtc_chip_cfg{c, d, b, 0, {0, 0, 0}};
	}
	~OwnRecord()
	{
#ifdef RTC_TEST_ASAN
		ASAN_UNPOISON_MEMORY_REGION(block_, size_);
#endif
		std::free(block_);
	}
	OwnRecord(const OwnRecord &) = delete;
	OwnRecord &operator=(const OwnRecord &) = delete;

	rtc_chip_cfg *cfg()
	{
		return reinterpret_cast<rtc_chip_cfg *>(block_);
	}

	void Retire()
	{
		// The strings keep their NULs, so a read that slips through natively
		// prints '#'s rather than running on.
		for (char *p = block_ + sizeof(rtc_chip_cfg); p < block_ + size_; ++p) {
			if (*p != '\0')
				*p = '#';
		}
		cfg()->bus_type = -1;
#ifdef RTC_TEST_ASAN
		ASAN_POISON_MEMORY_REGION(block_, size_);
#endif
	}

      private:
	char *block_;
	size_t size_;
};

/*
 * Parks the nth call at a kernel call point from now (rtc_host_park_at)
 * for the scope; the parked thread goes on at Release or at the end of
 * the scope, whichever comes first.
 */
class ParkAt
{
      public:
	ParkAt(rtc_host_park_point point, unsigned int nth) { rtc_host_park_at(point, nth); }
	~ParkAt() { Release(); }
	ParkAt(const ParkAt &) = delete;
	ParkAt &operator=(const ParkAt &) = delete;
	/* Whether a thread is parked at the point (bounded wait). */
	bool Wait() const { return rtc_host_park_wait(10000) != 0; }
	void Release() { rtc_host_park_release(); }
};

/*
 * Starts the module with a board table (empty unless the test gives one)
 * and stops it at the end, then checks that nothing is left: no kernel
 * resource, log channel or diagnostics registration.
 */
class ModuleTest : public ::testing::Test
{
      protected:
	void SetUp() override
	{
		rtc_host_reset();
		rtc_host_user_unmap_all();
		elog_host_clear();
		bcdb_host_set_table(nullptr);
	}

	void TearDown() override
	{
		if (started_)
			Stop();
		rtc_host_user_unmap_all();
		bcdb_host_set_table(nullptr);
		EXPECT_EQ(rtc_host_leaks(), 0) << "kernel resources left after stop";
		EXPECT_EQ(elog_host_channels(), 0);
		EXPECT_EQ(diag_host_registrations(), 0);
		EXPECT_TRUE(rtc_list_empty(g_rtc_chip_list));
		EXPECT_TRUE(rtc_list_empty(g_rtc_drv_list));
		EXPECT_EQ(g_rtc_devno_mask, 0ul);
	}

	/* Starts with the board's table; the log and trace then hold start's work only. */
	int Start(Board *board = nullptr)
	{
		bcdb_host_set_table(board != nullptr ? board->table() : nullptr);
		int r = rtc_module_init();
		started_ = r == 0;
		return r;
	}

	void Stop()
	{
		rtc_module_exit();
		started_ = false;
	}

	/* Registers a fake driver; it unregisters itself when it goes out of scope. */
	int Register(FakeDriver &d) { return d.Register(); }

	void ClearObservations()
	{
		elog_host_clear();
		rtc_host_trace_clear();
	}

	/* Creates a chip from a record of its own, as another module would; creation's result. */
	int CreateOwn(const std::string &chip, const std::string &drv)
	{
		own_records_.emplace_back(chip, drv);
		return rtc_device_create(own_records_.back().cfg());
	}
	/*
	 * Removes the chip CreateOwn made last while a call is parked: runs call
	 * on a thread of its own until it parks at the nth call at point, removes
	 * the chip, retires its record, runs while_parked, then lets the call go
	 * on and waits for it.
	 */
	::testing::AssertionResult RemoveWhileParked(rtc_host_park_point point, unsigned int nth,
						     std::function<void()> call,
						     const std::function<void()> &while_parked = {});

	bool started_ = false;
	// Members, not test locals: descriptors keep pointers into the records
	// until TearDown stops the module.
	Board board_;
	Board extra_;
	std::deque<OwnRecord> own_records_; // after the boards: kept until the module has stopped
};

/*
 * One row of a table of kernel-call failures: the nth call (the first) of
 * a kind fails with err, and the operation is to return code after one
 * message on channel 1 with exactly the kernel calls of trace, undo
 * included.
 */
struct KernelFailure {
	const char *what;
	rtc_host_call call;
	int err;
	int code;
	std::string msg;
	std::vector<std::string> trace;
};

/*
 * The runner of such tables (device creation, module start): for each row,
 * a clean log and trace, the failure injected, attempt() run and judged,
 * then after(row) for the table's own checks, and the injection cleared.
 */
template <typename Attempt, typename After>
void RunKernelFailures(const std::vector<KernelFailure> &rows, Attempt attempt, After after)
{
	for (const KernelFailure &c : rows) {
		elog_host_clear();
		rtc_host_trace_clear();
		rtc_host_fail_nth(c.call, 1, c.err);
		EXPECT_EQ(attempt(), c.code) << c.what;
		EXPECT_EQ(Log(), (std::vector<LogLine>{{1, 1, c.msg}})) << c.what;
		EXPECT_EQ(Trace(), c.trace) << c.what;
		after(c);
		rtc_host_fail_clear();
	}
}

/*
 * The family of tests about chips bound to one fake driver: the module
 * started with a board of the given chips and the driver registered (or,
 * with start false, neither yet). TearDown closes every file opened
 * through Open and still open, unregisters the driver if it is still
 * registered, then ModuleTest's leak check runs.
 */
class BoundChipTest : public ModuleTest
{
      protected:
	BoundChipTest(std::vector<Board::Chip> chips, const std::string &drv, bool start = true)
	    : drv_(drv), start_(start)
	{
		board_.With(std::move(chips));
	}

	void SetUp() override
	{
		ModuleTest::SetUp();
		if (!start_)
			return;
		ASSERT_EQ(Start(&board_), 0);
		ASSERT_EQ(Register(drv_), 0);
	}

	void TearDown() override
	{
		for (int fd : fds_)
			EXPECT_EQ(rtc_host_close(fd), 0);
		fds_.clear();
		if (rtc_driver_find_by_name(drv_.drv()->name) == drv_.drv()) {
			EXPECT_EQ(drv_.Unregister(), 0);
		}
		ModuleTest::TearDown();
	}

	/* Opens the chip's node; TearDown closes it unless the test does through Close. */
	int Open(const std::string &chip)
	{
		const int fd = rtc_host_open(("/dev/" + chip).c_str());
		if (fd >= 0)
			fds_.push_back(fd);
		return fd;
	}
	int Close(int fd)
	{
		std::erase(fds_, fd);
		return rtc_host_close(fd);
	}
	/* How often the chip's mutex has been taken. */
	unsigned long Locks(const rtc_desc *d) const { return rtc_host_mutex_lock_count(&d->rtc_mutex); }

	FakeDriver drv_;
	std::vector<int> fds_;

      private:
	bool start_;
};

/* The messages of work done for callers (channel 17): a failure and a notice. */
inline LogLine Fail(const std::string &text)
{
	return {17, 1, text};
}

inline LogLine Info(const std::string &text)
{
	return {17, 2, text};
}

inline std::string Name(size_t len, char fill = 'a')
{
	return std::string(len, fill);
}

/* Holds a chip's rtc_mutex as the framework's own callers do, until Release or the end of scope. */
class HeldMutex
{
      public:
	explicit HeldMutex(rtc_pf_mutex *m) : m_(m) { rtc_pf_mutex_lock(m_); }
	~HeldMutex() { Release(); }
	HeldMutex(const HeldMutex &) = delete;
	HeldMutex &operator=(const HeldMutex &) = delete;
	void Release()
	{
		if (m_ != nullptr)
			rtc_pf_mutex_unlock(m_);
		m_ = nullptr;
	}

      private:
	rtc_pf_mutex *m_;
};

/*
 * A thread whose sleep can be awaited, to park a call on a lock that has no
 * hook: WaitAsleepOrDone() returns once the thread sleeps in the kernel
 * (blocked on a mutex or condition) or has finished, or false after the
 * timeout. Joined at the end of scope.
 */
class Worker
{
      public:
	explicit Worker(std::function<void()> fn)
	    : thread_([this, fn = std::move(fn)] {
		      tid_.store(static_cast<int>(::syscall(SYS_gettid)));
		      fn();
		      done_.store(true);
	      })
	{
	}
	~Worker() { Join(); }
	Worker(const Worker &) = delete;
	Worker &operator=(const Worker &) = delete;

	void Join()
	{
		if (thread_.joinable())
			thread_.join();
	}
	bool Done() const { return done_.load(); }

	bool WaitAsleepOrDone(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
	{
		const auto deadline = std::chrono::steady_clock::now() + timeout;
		while (std::chrono::steady_clock::now() < deadline) {
			if (done_.load())
				return true;
			const int tid = tid_.load();
			if (tid != 0 && Asleep(tid))
				return true;
			std::this_thread::yield();
		}
		return false;
	}

      private:
	/* The state letter of /proc/self/task/<tid>/stat: S (or D) while the thread waits. */
	static bool Asleep(int tid)
	{
		std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
		std::string stat;
		if (!std::getline(in, stat))
			return false;
		const size_t paren = stat.rfind(')');
		if (paren == std::string::npos || paren + 2 >= stat.size())
			return false;
		return stat[paren + 2] == 'S' || stat[paren + 2] == 'D';
	}

	std::atomic<int> tid_{0};
	std::atomic<bool> done_{false};
	std::thread thread_; // last: started once the flags above exist
};

inline ::testing::AssertionResult ModuleTest::RemoveWhileParked(rtc_host_park_point point, unsigned int nth,
								std::function<void()> call,
								const std::function<void()> &while_parked)
{
	OwnRecord &rec = own_records_.back();
	int removed = 0;
	{
		std::optional<Worker> caller; // joined after the park's release
		ParkAt park(point, nth);
		caller.emplace(std::move(call));
		if (!park.Wait())
			return ::testing::AssertionFailure() << "the call never came to the park";
		removed = rtc_device_destroy(rec.cfg()->chip_name);
		rec.Retire();
		if (while_parked)
			while_parked();
	}
	if (removed != 0)
		return ::testing::AssertionFailure() << "removal returned " << removed;
	return ::testing::AssertionSuccess();
}

/*
 * The recheck under the chip's mutex: runs call on a thread of its own
 * while this thread holds chip's rtc_mutex; once the call waits for it,
 * unbinds the chip as unregistration does (under that mutex), lets the
 * call go on and waits for it, then binds the chip to ops again. Fails
 * when the call returns before the mutex is released.
 */
inline ::testing::AssertionResult UnbindWhileCallWaits(rtc_desc *chip, const rtc_drv_ops *ops,
						       const std::function<void()> &call)
{
	{
		std::optional<Worker> caller;
		HeldMutex held(&chip->rtc_mutex);
		caller.emplace(call);
		if (!caller->WaitAsleepOrDone())
			return ::testing::AssertionFailure() << "the call neither slept nor returned";
		if (caller->Done())
			return ::testing::AssertionFailure() << "returned while the chip's mutex was held";
		rtc_ops_store(chip, nullptr); // what unbinding does, under the mutex
		held.Release();
		caller->Join();
	}
	rtc_ops_store(chip, ops);
	return ::testing::AssertionSuccess();
}

} // namespace rtc_test

#endif // RTC_TESTS_FIXTURE_H
