// Concurrency soak: threads issue ioctls and access calls of every kind on
// several chips while files open and close, the driver registers and
// unregisters in a loop and, in the second run, chips are created and
// removed in a loop from records that leave with them. The driver counts
// what must never happen: two calls inside it at once for one chip, a call
// inside it for an unbound chip, and any call after its unregistration
// returned. Under AddressSanitizer any read of a removed chip's descriptor
// or record stops the run.
#include <deque>
#include <optional>
#include <random>
#include <thread>

#include <rtc/rtc_ioctl.h>

#include "rtc_fixture.h"

namespace rtc_test
{
namespace
{

constexpr int kChips = 4;   // listed throughout: s0..s3
constexpr int kChurned = 2; // created and removed over and over: c0, c1
constexpr int kIterations = 1500;

/* A driver that only counts, so the soak measures the framework, not the fake. */
struct SoakDriver {
	static std::atomic<int> inside[16];
	static std::atomic<long> overlaps, after_unregister, unbound, entries;
	static std::atomic<bool> gone;

	static int Enter(rtc_desc *desc)
	{
		entries++;
		if (gone.load())
			after_unregister++;
		// Unbinding, by unregistration or removal, clears ops under the mutex we run under.
		if (rtc_ops_load(desc) == nullptr)
			unbound++;
		if (++inside[desc->minor & 15] > 1)
			overlaps++;
		std::this_thread::yield();
		// Still inside once unregistration has returned: it did not wait for us.
		if (gone.load())
			after_unregister++;
		--inside[desc->minor & 15];
		return 0;
	}
	static int Word(rtc_desc *desc, uint32_t *w)
	{
		*w = desc->minor;
		return Enter(desc);
	}
	static int GetTime(rtc_desc *desc, rtc_time_info *bcd)
	{
		*bcd = Rec(0x00, 0x30, 0x15, 0x10, 0x05, 0x01, 0x03, 0x24);
		return Enter(desc);
	}
	static int SetTime(rtc_desc *desc, const rtc_time_info *) { return Enter(desc); }
	static int Plain(rtc_desc *desc) { return Enter(desc); }
	static int Lifecycle(rtc_desc *) { return 0; }
};
std::atomic<int> SoakDriver::inside[16];
std::atomic<long> SoakDriver::overlaps, SoakDriver::after_unregister, SoakDriver::unbound,
	SoakDriver::entries;
std::atomic<bool> SoakDriver::gone;

const rtc_drv_ops kSoakOps = {
	.init = SoakDriver::Lifecycle,
	.set_time = SoakDriver::SetTime,
	.get_time = SoakDriver::GetTime,
	.get_batteryalarm = SoakDriver::Word,
	.get_temperature = SoakDriver::Word,
	.clear_halt = SoakDriver::Plain,
	.reserved1 = nullptr,
	.reserved2 = nullptr,
	.exit = SoakDriver::Lifecycle,
	.get_capability = SoakDriver::Word,
};

const rtc_time_info kTime = Rec(0, 30, 15, 10, 5, 1, 3, 24);

/* The six calls by name, with the operation whose step 1 (no chip) and step 2 (no driver) they may give. */
struct ByName {
	rtc_result_op op;
	int (*call)(const char *chip);
};
const ByName kByName[] = {
	{RTC_OP_CLEAR_HALT, [](const char *c) { return drv_rtc_clear_halt(c); }},
	{RTC_OP_GET_BATTERYALARM,
	 [](const char *c) {
		 uint32_t w;
		 return drv_rtc_get_batteryalarm(c, &w);
	 }},
	{RTC_OP_GET_TEMPERATURE,
	 [](const char *c) {
		 uint32_t w;
		 return drv_rtc_get_temperature(c, &w);
	 }},
	{RTC_OP_GET_CAPABILITY,
	 [](const char *c) {
		 uint32_t w;
		 return drv_rtc_get_capability(c, &w);
	 }},
	{RTC_OP_SET_TIME, [](const char *c) { return drv_rtc_set_time(c, &kTime); }},
	{RTC_OP_GET_TIME, // last: it sleeps 1 ms, so it is drawn rarely
	 [](const char *c) {
		 rtc_time_info t;
		 return drv_rtc_get_time(c, &t);
	 }},
};
constexpr unsigned int kByNameKinds = std::size(kByName);

const unsigned int kCommands[] = {RTC_IOCTL_GET_BATTERYALARM, RTC_IOCTL_GET_TEMPERATURE,
				  RTC_IOCTL_GET_CAPABILITY,   RTC_IOCTL_CLEAR_HALT,
				  RTC_IOCTL_SET_TIME,	      RTC_IOCTL_GET_TIME};
constexpr unsigned int kCommandKinds = std::size(kCommands);

/* Time reads sleep 1 ms each; every 16th round may draw one, so the soak stays short. */
unsigned int Draw(std::mt19937 &rng, int round, unsigned int kinds)
{
	return static_cast<unsigned int>(rng() % (round % 16 == 0 ? kinds : kinds - 1));
}

class Soak : public ModuleTest
{
      protected:
	/*
	 * Runs the workers against s0..s3 (and c0, c1 when churn) while the
	 * driver registers and unregisters, and, with churn, c0 and c1 are
	 * created and removed, each time from a fresh record that is retired
	 * once its chip is removed.
	 */
	void Run(bool churn)
	{
		for (int i = 0; i < kChips; ++i)
			board_.Add("s" + std::to_string(i), "soak");
		ASSERT_EQ(Start(&board_), 0);
		rtc_driver drv = {{}, "soak", &kSoakOps};
		SoakDriver::gone = true;
		SoakDriver::overlaps = SoakDriver::after_unregister = SoakDriver::unbound =
			SoakDriver::entries = 0;
		const int names = kChips + (churn ? kChurned : 0);
		auto chip_name = [](int i) {
			return i < kChips ? "s" + std::to_string(i) : "c" + std::to_string(i - kChips);
		};

		std::atomic<long> bad_results{0};
		std::atomic<long> found_gone{0}; // outcomes that show a chip removed under the caller
		auto ioctl_worker = [&](unsigned seed) {
			std::mt19937 rng(seed);
			alignas(8) rtc_time_info time = kTime;
			uint32_t word = 0;
			const UserMem user_time(&time, sizeof time, RTC_HOST_USER_READ | RTC_HOST_USER_WRITE);
			const UserMem user_word(&word, sizeof word, RTC_HOST_USER_READ | RTC_HOST_USER_WRITE);
			for (int i = 0; i < kIterations; ++i) {
				const int chip = static_cast<int>(rng() % static_cast<unsigned>(names));
				int fd = rtc_host_open(("/dev/" + chip_name(chip)).c_str());
				if (fd < 0) {
					// A churned chip may be gone: no node, no device, or not listed yet.
					if (chip < kChips || (fd != -2 && fd != -6 && fd != -19))
						bad_results++;
					found_gone++;
					continue;
				}
				// The file is held across several commands, so a removal falls between them.
				for (int k = 0; k < 4; ++k) {
					unsigned int cmd = kCommands[Draw(rng, i, kCommandKinds)];
					const unsigned long arg =
						cmd == RTC_IOCTL_SET_TIME || cmd == RTC_IOCTL_GET_TIME
							? user_time.addr()
							: user_word.addr();
					long r = rtc_host_ioctl(fd, cmd, arg);
					if (r != 0 && r != -19)
						bad_results++;
					found_gone += chip >= kChips && r == -19;
				}
				rtc_host_close(fd);
			}
		};
		auto access_worker = [&](unsigned seed) {
			std::mt19937 rng(seed);
			for (int i = 0; i < kIterations; ++i) {
				const int chip = static_cast<int>(rng() % static_cast<unsigned>(names));
				const ByName &b = kByName[Draw(rng, i, kByNameKinds)];
				int r = b.call(chip_name(chip).c_str());
				// Unbound is the only failure a registered-or-not driver may cause;
				// a churned chip may also be missing.
				const bool missing = chip >= kChips && r == rtc_code(b.op, 1);
				if (r != 0 && r != rtc_code(b.op, 2) && !missing)
					bad_results++;
				found_gone += missing;
			}
		};
		std::atomic<bool> stop{false};
		// Stays until the workers have been inside a while, or the run ends.
		auto some_entries = [&] {
			for (long until = SoakDriver::entries.load() + 40;
			     SoakDriver::entries.load() < until && !stop.load();)
				std::this_thread::yield();
		};
		long bind_cycles = 0;
		auto binder = [&] {
			while (!stop.load()) {
				SoakDriver::gone = false;
				if (rtc_driver_register(&drv) != 0)
					bad_results++;
				some_entries();
				if (rtc_driver_unregister("soak") != 0)
					bad_results++;
				// From here on no call may enter the driver.
				SoakDriver::gone = true;
				++bind_cycles;
			}
		};
		long churn_cycles = 0;
		std::deque<OwnRecord> records; // retired ones stay, poisoned, until the end
		auto churner = [&] {
			while (!stop.load()) {
				for (int k = 0; k < kChurned; ++k) {
					OwnRecord &rec = records.emplace_back(chip_name(kChips + k), "soak");
					if (rtc_device_create(rec.cfg()) != 0)
						bad_results++;
				}
				some_entries();
				for (int k = 0; k < kChurned; ++k) {
					if (rtc_device_destroy(chip_name(kChips + k).c_str()) != 0)
						bad_results++;
					records[records.size() - kChurned + k].Retire();
				}
				++churn_cycles;
			}
		};

		std::thread bind_thread(binder);
		std::optional<std::thread> churn_thread;
		if (churn)
			churn_thread.emplace(churner);
		std::vector<std::thread> workers;
		for (unsigned t = 0; t < 4; ++t)
			workers.emplace_back(ioctl_worker, 100 + t);
		for (unsigned t = 0; t < 2; ++t)
			workers.emplace_back(access_worker, 200 + t);
		for (auto &w : workers)
			w.join();
		stop = true;
		bind_thread.join();
		if (churn_thread)
			churn_thread->join();

		std::printf("soak: %ld driver entries, %ld bind cycles, %ld create/remove cycles (%ld calls, "
			    "opens and commands found their chip gone), %ld overlaps, %ld calls inside after "
			    "unregistration, %ld inside unbound\n",
			    SoakDriver::entries.load(), bind_cycles, churn_cycles, found_gone.load(),
			    SoakDriver::overlaps.load(), SoakDriver::after_unregister.load(),
			    SoakDriver::unbound.load());
		EXPECT_EQ(SoakDriver::overlaps.load(), 0);
		EXPECT_EQ(SoakDriver::after_unregister.load(), 0);
		EXPECT_EQ(SoakDriver::unbound.load(), 0);
		EXPECT_EQ(bad_results.load(), 0);
		EXPECT_GT(bind_cycles, 1);
		EXPECT_GT(SoakDriver::entries.load(), 40);
		EXPECT_EQ(rtc_host_module_refs(), 0);
		if (churn) {
			EXPECT_GT(churn_cycles, 1);
			// A message that read a retired record would show its '#'s.
			for (const LogLine &l : Log())
				EXPECT_EQ(l.text.find('#'), std::string::npos) << l;
		}
	}
};

TEST_F(Soak, CallsNeverOverlapPerChipNorOutliveUnregistration)
{
	Run(false);
}

TEST_F(Soak, ChipsCreatedAndRemovedUnderCallsAndCommandsAreNeverUsedOnceGone)
{
	Run(true);
}

} // namespace
} // namespace rtc_test
