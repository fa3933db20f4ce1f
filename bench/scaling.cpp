// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Scaling of the ioctl path: get-capability ioctls from 1, 2, 4 and 8
 * threads, each on its own chip through its own open file, and from 8
 * threads on one chip (each with its own file). A thread's loop is the
 * ioctl and nothing else; throughput is counted over a fixed wall-clock
 * window once every thread is running, and each configuration's figure
 * is the median of several windows. A control runs the same threads on a
 * time-record conversion, which shares nothing at all: its ratio is what
 * this machine gives for work that cannot contend.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <rtc/rtc_ioctl.h>
#include <rtc_host.h>

#include "alloc_count.h"
#include "bench_env.h"
#include "hot_paths.h"

namespace rtc_bench
{

namespace
{

constexpr int kMaxThreads = 8;
constexpr int kWindows = 5;

struct alignas(64) Slot {
	std::atomic<unsigned long long> ops{0};
	std::atomic<unsigned long long> failures{0};
};

struct Run {
	double ops_per_s;
	unsigned long long failures;
	unsigned long long allocs;
};

/* One ioctl on the thread's file; true when it failed. */
bool one_ioctl(int fd, UserBuf &buf)
{
	return rtc_host_ioctl(fd, RTC_IOCTL_GET_CAPABILITY, buf.arg()) != 0;
}

/* The control: a conversion on the thread's own record (the ioctl argument's memory). */
bool one_conversion(int, UserBuf &buf)
{
	rtc_time_info bcd = kBcdTime;
	asm volatile("" : : "g"(&bcd) : "memory");
	return rtc_time_bcd_to_bin(&bcd, buf.record()) != 0;
}

/* One window: threads on fds[0..n), counting calls of op for run_ms once all are running. */
Run window(bool (*op)(int, UserBuf &), const std::vector<int> &fds,
	   const std::vector<std::unique_ptr<UserBuf>> &bufs, int n, int run_ms)
{
	std::vector<Slot> slots(static_cast<size_t>(n));
	std::atomic<int> ready{0};
	std::atomic<int> phase{0}; /* 0 wait, 1 count, 2 stop */
	std::vector<std::thread> threads;
	threads.reserve(static_cast<size_t>(n));
	for (int t = 0; t < n; ++t) {
		threads.emplace_back([&, t] {
			const int fd = fds[static_cast<size_t>(t)];
			UserBuf &buf = *bufs[static_cast<size_t>(t)];
			Slot &slot = slots[static_cast<size_t>(t)];
			ready.fetch_add(1);
			while (phase.load(std::memory_order_acquire) == 0) {
			}
			unsigned long long ops = 0, failures = 0;
			while (phase.load(std::memory_order_relaxed) == 1) {
				failures += op(fd, buf);
				++ops;
			}
			slot.ops.store(ops);
			slot.failures.store(failures);
		});
	}
	while (ready.load() != n) {
	}
	const unsigned long long a0 = rtc_bench_allocations();
	const auto t0 = std::chrono::steady_clock::now();
	phase.store(1, std::memory_order_release);
	std::this_thread::sleep_for(std::chrono::milliseconds(run_ms));
	phase.store(2, std::memory_order_relaxed);
	const auto t1 = std::chrono::steady_clock::now();
	for (std::thread &th : threads)
		th.join();
	const unsigned long long allocs = rtc_bench_allocations() - a0;
	// The sleeping main thread's own wake-up may allocate nothing; joins do not either.
	unsigned long long ops = 0, failures = 0;
	for (const Slot &s : slots) {
		ops += s.ops.load();
		failures += s.failures.load();
	}
	const double secs = std::chrono::duration<double>(t1 - t0).count();
	return {static_cast<double>(ops) / secs, failures, allocs};
}

} // namespace

int run_scaling(int run_ms)
{
	Module m(kMaxThreads);
	if (!m.error().empty()) {
		std::fprintf(stderr, "rtc_bench: %s\n", m.error().c_str());
		return 1;
	}
	std::vector<int> own, shared;
	std::vector<std::unique_ptr<UserBuf>> bufs;
	for (int t = 0; t < kMaxThreads; ++t) {
		own.push_back(m.open(t));
		shared.push_back(m.open(0));
		bufs.push_back(std::make_unique<UserBuf>());
		if (own.back() < 0 || shared.back() < 0) {
			std::fprintf(stderr, "rtc_bench: cannot open the device files\n");
			return 1;
		}
	}

	struct Config {
		int threads;
		bool one_chip;
		bool control;
	};
	const Config configs[] = {{1, false, false}, {2, false, false}, {4, false, false}, {8, false, false},
				  {8, true, false},  {1, false, true},	{8, false, true}};
	std::printf("scaling of get-capability ioctls: median of %d windows of %d ms, %u processors\n",
		    kWindows, run_ms, std::thread::hardware_concurrency());
	std::printf("  %-28s %14s %12s %10s %8s\n", "threads", "calls/s", "ns/call/thr", "x 1 thread",
		    "ideal");
	(void)window(one_ioctl, own, bufs, 1, run_ms); // warm-up
	double base = 0, control_base = 0;
	bool bad = false;
	for (const Config &c : configs) {
		std::vector<double> rates;
		unsigned long long failures = 0, allocs = 0;
		for (int w = 0; w < kWindows; ++w) {
			Run r = window(c.control ? one_conversion : one_ioctl, c.one_chip ? shared : own,
				       bufs, c.threads, run_ms);
			rates.push_back(r.ops_per_s);
			failures += r.failures;
			allocs += r.allocs;
		}
		std::sort(rates.begin(), rates.end());
		const double rate = rates[rates.size() / 2];
		if (c.threads == 1)
			(c.control ? control_base : base) = rate;
		char label[64];
		std::snprintf(label, sizeof label, "%d, %s", c.threads,
			      c.control	   ? "control: bcd_to_bin"
			      : c.one_chip ? "all on one chip"
					   : "one chip each");
		std::printf("  %-28s %14.0f %12.1f %10.2f %8d%s%s\n", label, rate, 1e9 * c.threads / rate,
			    rate / (c.control ? control_base : base), c.one_chip ? 1 : c.threads,
			    failures != 0 ? "  FAILED IOCTLS" : "", allocs != 0 ? "  ALLOCATED" : "");
		bad |= failures != 0 || allocs != 0;
	}
	return bad ? 1 : 0;
}

} // namespace rtc_bench
