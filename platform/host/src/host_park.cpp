// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Parking a thread at a kernel call: the one way a test can stop a call
 * between two of its steps, change the world under it and then let it go
 * on, deterministically. An unarmed point costs one atomic load.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "host_internal.h"

namespace
{

/* Built on first use and never destroyed, as the other host state. */
struct park_state {
	std::mutex lock;
	std::condition_variable changed;
	int point = -1;		     /* the armed point, or -1 */
	unsigned int left = 0;	     /* calls at it until the one that parks */
	unsigned long armed_gen = 0; /* one per arming */
	unsigned long parked_gen = 0;
	unsigned long released_gen = 0;
};

park_state &ps()
{
	static auto *s = new park_state;
	return *s;
}

std::atomic<bool> g_armed{false};

} // namespace

void rtc_host::park_point(enum rtc_host_park_point point)
{
	if (!g_armed.load(std::memory_order_acquire))
		return;
	park_state &s = ps();
	std::unique_lock<std::mutex> l(s.lock);
	if (s.point != static_cast<int>(point) || s.left == 0 || --s.left != 0)
		return;
	const unsigned long gen = s.armed_gen;
	g_armed.store(false);
	s.point = -1;
	s.parked_gen = gen;
	s.changed.notify_all();
	s.changed.wait(l, [&] { return s.released_gen >= gen; });
}

extern "C" {

void rtc_host_park_at(enum rtc_host_park_point point, unsigned int nth)
{
	if (point < 0 || point >= RTC_HOST_PARK_POINTS || nth == 0)
		rtc_host::die("park_at(%d, %u): no such point, or no call to park", static_cast<int>(point),
			      nth);
	park_state &s = ps();
	std::lock_guard<std::mutex> l(s.lock);
	// A thread still parked from an earlier arming goes on first.
	s.released_gen = s.armed_gen;
	++s.armed_gen;
	s.point = point;
	s.left = nth;
	g_armed.store(true, std::memory_order_release);
	s.changed.notify_all();
}

int rtc_host_park_wait(unsigned int timeout_ms)
{
	park_state &s = ps();
	std::unique_lock<std::mutex> l(s.lock);
	return s.changed.wait_for(l, std::chrono::milliseconds(timeout_ms),
				  [&] { return s.armed_gen != 0 && s.parked_gen == s.armed_gen; })
		       ? 1
		       : 0;
}

void rtc_host_park_release(void)
{
	park_state &s = ps();
	std::lock_guard<std::mutex> l(s.lock);
	g_armed.store(false);
	s.point = -1;
	s.left = 0;
	s.released_gen = s.armed_gen;
	s.changed.notify_all();
}

} /* extern "C" */
