// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Latency of a time read: each get-time ioctl timed on its own, against
 * the 1 ms the read must sleep first. A series of the bare sleep, taken
 * in alternation with the ioctls so that both see the same machine, shows
 * what the framework and the host platform add on top of it. Both run
 * twice: with the thread's default timer slack (how far the kernel may
 * defer a wake-up to batch it with others) and with a slack of 1 us, the
 * tight range a kernel build gets from a ranged sleep. What a
 * jiffy-rounded msleep(1) would cost is printed from the kernel's HZ: it
 * waits msecs_to_jiffies(1) + 1 = 2 ticks from inside the current tick.
 */
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include <sys/prctl.h>

#include <rtc/rtc_ioctl.h>
#include <rtc_host.h>

#include "alloc_count.h"
#include "bench_env.h"
#include "hot_paths.h"
#include "platform/pf_misc.h"

namespace rtc_bench
{

namespace
{

constexpr double kLimitUs = 1000.0;
constexpr double kGoalUs = 1200.0;

long long now_ns(clockid_t clock = CLOCK_MONOTONIC)
{
	timespec ts;
	clock_gettime(clock, &ts);
	return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct Dist {
	double min, median, p90, p99, max; /* microseconds */
	unsigned long long allocs;
	bool failed;
};

Dist summary(std::vector<long long> &ns, unsigned long long allocs, bool failed)
{
	std::sort(ns.begin(), ns.end());
	auto at = [&](double q) {
		size_t i = static_cast<size_t>(q * static_cast<double>(ns.size() - 1) + 0.5);
		return static_cast<double>(ns[i]) / 1000.0;
	};
	return {at(0), at(0.5), at(0.9), at(0.99), at(1), allocs, failed};
}

/*
 * Times n calls each of a and b, one by one and in alternation; each
 * returns false on a failed call. Allocations are counted over a's calls.
 */
template <typename A, typename B> void paired(int n, A a, B b, Dist *da, Dist *db)
{
	std::vector<long long> na(static_cast<size_t>(n)), nb(static_cast<size_t>(n));
	bool fa = false, fb = false;
	unsigned long long allocs = 0;
	for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
		const unsigned long long a0 = rtc_bench_allocations();
		long long t0 = now_ns();
		fa |= !a();
		na[i] = now_ns() - t0;
		allocs += rtc_bench_allocations() - a0;
		t0 = now_ns();
		fb |= !b();
		nb[i] = now_ns() - t0;
	}
	*da = summary(na, allocs, fa);
	*db = summary(nb, 0, fb);
}

void print_row(const char *what, const Dist &d)
{
	std::printf("  %-44s %9.1f %9.1f %9.1f %9.1f %9.1f %7llu%s\n", what, d.min, d.median, d.p90, d.p99,
		    d.max, d.allocs, d.failed ? "  FAILED CALLS" : "");
}

/* The kernel's tick length, from the resolution of the clock that advances once a tick. */
long long tick_ns()
{
	timespec res;
	if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0)
		return 0;
	return static_cast<long long>(res.tv_sec) * 1000000000LL + res.tv_nsec;
}

} // namespace

int run_latency(int samples)
{
	Module m(1);
	if (!m.error().empty()) {
		std::fprintf(stderr, "rtc_bench: %s\n", m.error().c_str());
		return 1;
	}
	const int fd = m.open(0);
	if (fd < 0) {
		std::fprintf(stderr, "rtc_bench: cannot open /dev/rtc0: %d\n", fd);
		return 1;
	}
	UserBuf buf;
	const unsigned long arg = buf.arg();
	auto get_time = [&] { return rtc_host_ioctl(fd, RTC_IOCTL_GET_TIME, arg) == 0; };
	auto sleep_1 = [] {
		rtc_pf_msleep(1);
		return true;
	};

	const long long tick = tick_ns();
	const int default_slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
	std::printf("latency of a time read: %d samples per series, microseconds\n", samples);
	std::printf("  kernel tick: %.3f ms (HZ %lld); default timer slack: %d ns\n",
		    static_cast<double>(tick) / 1e6, tick > 0 ? 1000000000LL / tick : 0, default_slack);
	std::printf("  %-44s %9s %9s %9s %9s %9s %7s\n", "series", "min", "median", "p90", "p99", "max",
		    "allocs");

	Dist ioctl_default, sleep_default, ioctl_tight{}, sleep_tight{};
	// Warm-up: the first calls fault in code and data.
	paired(std::min(samples, 50), get_time, sleep_1, &ioctl_default, &sleep_default);

	paired(samples, get_time, sleep_1, &ioctl_default, &sleep_default);
	print_row("get-time ioctl, default slack", ioctl_default);
	print_row("host msleep(1) alone, default slack", sleep_default);

	bool tight_ok = prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0) == 0;
	if (tight_ok) {
		paired(samples, get_time, sleep_1, &ioctl_tight, &sleep_tight);
		print_row("get-time ioctl, 1 us slack (tight range)", ioctl_tight);
		print_row("host msleep(1) alone, 1 us slack", sleep_tight);
		(void)prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(default_slack), 0, 0, 0);
	} else {
		std::printf("  (cannot set the timer slack: tight-range series left out)\n");
	}
	if (tick > 0)
		std::printf("  a jiffy-rounded msleep(1) at this HZ: 2 ticks from inside the current one, "
			    "%.1f to %.1f "
			    "ms (from HZ, not measured)\n",
			    static_cast<double>(tick) / 1e6, 2.0 * static_cast<double>(tick) / 1e6);

	auto verdict = [](const Dist &d) { return d.median <= kGoalUs ? "met" : "MISSED"; };
	std::printf("  limit %.0f us (the sleep before the first attempt); goal: median within %.0f us\n",
		    kLimitUs, kGoalUs);
	std::printf(
		"  default slack:   median %.1f us = %.2f x limit, framework and host on top of the sleep "
		"%.1f us; goal %s\n",
		ioctl_default.median, ioctl_default.median / kLimitUs,
		ioctl_default.median - sleep_default.median, verdict(ioctl_default));
	if (tight_ok)
		std::printf(
			"  1 us slack:      median %.1f us = %.2f x limit, framework and host on top of the "
			"sleep %.1f us; goal %s\n",
			ioctl_tight.median, ioctl_tight.median / kLimitUs,
			ioctl_tight.median - sleep_tight.median, verdict(ioctl_tight));

	bool bad = ioctl_default.failed || ioctl_tight.failed || ioctl_default.allocs != 0 ||
		   ioctl_tight.allocs != 0;
	if (bad)
		std::printf("  FAILED: a get-time ioctl failed or allocated\n");
	return bad ? 1 : 0;
}

} // namespace rtc_bench
