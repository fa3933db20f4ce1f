// Concurrency soak: threads issue ioctls and access calls on several chips
// while files open and close and the driver registers and unregisters in a
// loop. The driver counts what must never happen: two calls inside it at
// once for one chip, and any call after its unregistration returned.
#include <random>
#include <thread>

#include <rtc/rtc_ioctl.h>

#include "rtc_fixture.h"

namespace rtc_test
{
namespace
{

constexpr int kChips = 4;
constexpr int kIterations = 1500;

/* A driver that only counts, so the soak measures the framework, not the fake. */
struct SoakDriver {
	static std::atomic<int> inside[16];
	static std::atomic<long> overlaps, after_unregister, entries;
	static std::atomic<bool> gone;

	static int Enter(rtc_desc *desc)
	{
		entries++;
		if (gone.load())
			after_unregister++;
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
std::atomic<long> SoakDriver::overlaps, SoakDriver::after_unregister, SoakDriver::entries;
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

class Soak : public ModuleTest
{
};

TEST_F(Soak, CallsNeverOverlapPerChipNorOutliveUnregistration)
{
	for (int i = 0; i < kChips; ++i)
		board_.Add("s" + std::to_string(i), "soak");
	ASSERT_EQ(Start(&board_), 0);
	rtc_driver drv = {{}, "soak", &kSoakOps};
	SoakDriver::gone = true;
	SoakDriver::overlaps = SoakDriver::after_unregister = SoakDriver::entries = 0;

	std::atomic<long> bad_results{0};
	auto ioctl_worker = [&](unsigned seed) {
		std::mt19937 rng(seed);
		alignas(8) unsigned char buf[8] = {};
		const unsigned long user = rtc_host_user_map(buf, sizeof buf, RTC_HOST_USER_READ | RTC_HOST_USER_WRITE);
		const unsigned int cmds[] = {RTC_IOCTL_GET_BATTERYALARM, RTC_IOCTL_GET_TEMPERATURE,
					     RTC_IOCTL_GET_CAPABILITY, RTC_IOCTL_CLEAR_HALT,
					     RTC_IOCTL_GET_TIME};
		for (int i = 0; i < kIterations; ++i) {
			int fd = rtc_host_open(("/dev/s" + std::to_string(rng() % kChips)).c_str());
			if (fd < 0) {
				bad_results++;
				continue;
			}
			for (int k = 0; k < 4; ++k) {
				// Time reads sleep 1 ms each; keep them rare so the soak stays short.
				unsigned int cmd = cmds[rng() % (i % 16 == 0 ? 5 : 4)];
				long r = rtc_host_ioctl(fd, cmd, user);
				if (r != 0 && r != -19)
					bad_results++;
			}
			rtc_host_close(fd);
		}
		rtc_host_user_unmap(user);
	};
	auto access_worker = [&](unsigned seed) {
		std::mt19937 rng(seed);
		for (int i = 0; i < kIterations; ++i) {
			std::string chip = "s" + std::to_string(rng() % kChips);
			uint32_t word;
			int r = (i % 2) ? drv_rtc_get_capability(chip.c_str(), &word)
					: drv_rtc_clear_halt(chip.c_str());
			// Unbound is the only failure a registered-or-not driver may cause.
			if (r != 0 && r != -0x3A124200 && r != -0x3A120200)
				bad_results++;
		}
	};
	std::atomic<bool> stop{false};
	long cycles = 0;
	auto binder = [&] {
		while (!stop.load()) {
			SoakDriver::gone = false;
			ASSERT_EQ(rtc_driver_register(&drv), 0);
			// Stay bound until the workers have been inside a while.
			for (long until = SoakDriver::entries.load() + 40;
			     SoakDriver::entries.load() < until && !stop.load();)
				std::this_thread::yield();
			ASSERT_EQ(rtc_driver_unregister("soak"), 0);
			// From here on no call may enter the driver.
			SoakDriver::gone = true;
			++cycles;
		}
	};

	std::thread bind_thread(binder);
	std::vector<std::thread> workers;
	for (unsigned t = 0; t < 4; ++t)
		workers.emplace_back(ioctl_worker, 100 + t);
	for (unsigned t = 0; t < 2; ++t)
		workers.emplace_back(access_worker, 200 + t);
	for (auto &w : workers)
		w.join();
	stop = true;
	bind_thread.join();

	std::printf("soak: %ld driver entries, %ld bind cycles, %ld overlaps, %ld calls inside after "
		    "unregistration\n",
		    SoakDriver::entries.load(), cycles, SoakDriver::overlaps.load(),
		    SoakDriver::after_unregister.load());
	EXPECT_EQ(SoakDriver::overlaps.load(), 0);
	EXPECT_EQ(SoakDriver::after_unregister.load(), 0);
	EXPECT_EQ(bad_results.load(), 0);
	EXPECT_GT(cycles, 1);
	EXPECT_GT(SoakDriver::entries.load(), 40);
	EXPECT_EQ(rtc_host_module_refs(), 0);
}

} // namespace
} // namespace rtc_test
