// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * User memory: the ranges a test declares readable or writable. A copy
 * moves the longest prefix that lies in suitable ranges and reports the
 * rest as not copied, as a copy stopping at a fault does.
 */
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "host_internal.h"
#include "pf_uaccess.h"

namespace
{

struct user_range {
	uintptr_t len;
	int prot;
};

/* Built on first use and never destroyed: usable before static construction
 * and after static destruction, by whichever thread comes first or last. */
struct user_state {
	rtc_host::sharded_shared_mutex lock; /* copies read-lock their own shard only */
	std::map<uintptr_t, user_range> ranges; /* start -> range; ranges never overlap */
};

user_state &st()
{
	static auto *s = new user_state;
	return *s;
}

/* Bytes from addr on, at most n, that ranges with prot cover without a gap. */
unsigned long accessible_locked(uintptr_t addr, unsigned long n, int prot)
{
	// A copy never wraps past the top of the address space.
	if (addr + n < addr)
		n = static_cast<unsigned long>(0 - addr);
	unsigned long done = 0;
	while (done < n) {
		uintptr_t at = addr + done;
		auto it = st().ranges.upper_bound(at);
		if (it == st().ranges.begin())
			break;
		--it;
		uintptr_t offset = at - it->first;
		if (offset >= it->second.len || (it->second.prot & prot) != prot)
			break;
		uintptr_t room = it->second.len - offset;
		done += room < n - done ? static_cast<unsigned long>(room) : n - done;
	}
	return done;
}

} // namespace

extern "C" {

/* Like a fixed mapping, the new range replaces whatever part of older ones it covers. */
int rtc_host_user_map(const void *addr, size_t len, int prot)
{
	auto start = reinterpret_cast<uintptr_t>(addr);
	uintptr_t end = start + len;
	if (len == 0 || end < start || prot == 0 || (prot & ~(RTC_HOST_USER_READ | RTC_HOST_USER_WRITE)) != 0)
		return -EINVAL;
	std::unique_lock<rtc_host::sharded_shared_mutex> guard(st().lock);
	auto &ranges = st().ranges;
	auto it = ranges.lower_bound(start);
	if (it != ranges.begin() && std::prev(it)->first + std::prev(it)->second.len > start)
		--it;
	while (it != ranges.end() && it->first < end) {
		uintptr_t old_start = it->first;
		uintptr_t old_end = old_start + it->second.len;
		int old_prot = it->second.prot;
		it = ranges.erase(it);
		if (old_start < start)
			ranges[old_start] = {start - old_start, old_prot};
		if (old_end > end)
			ranges[end] = {old_end - end, old_prot};
	}
	ranges[start] = {len, prot};
	return 0;
}

void rtc_host_user_unmap(const void *addr)
{
	std::unique_lock<rtc_host::sharded_shared_mutex> guard(st().lock);
	st().ranges.erase(reinterpret_cast<uintptr_t>(addr));
}

void rtc_host_user_unmap_all(void)
{
	std::unique_lock<rtc_host::sharded_shared_mutex> guard(st().lock);
	st().ranges.clear();
}

unsigned long rtc_pf_copy_to_user(unsigned long to, const void *from, unsigned long n)
{
	rtc_host::might_sleep("copy_to_user");
	std::shared_lock<std::shared_mutex> guard(st().lock.reader());
	unsigned long ok = rtc_host_inject(RTC_HOST_COPY_TO_USER) != 0
				   ? 0
				   : accessible_locked(to, n, RTC_HOST_USER_WRITE);
	if (ok != 0)
		std::memcpy(reinterpret_cast<void *>(to), from, ok);
	return n - ok;
}

unsigned long rtc_pf_copy_from_user(void *to, unsigned long from, unsigned long n)
{
	rtc_host::might_sleep("copy_from_user");
	std::shared_lock<std::shared_mutex> guard(st().lock.reader());
	unsigned long ok = rtc_host_inject(RTC_HOST_COPY_FROM_USER) != 0
				   ? 0
				   : accessible_locked(from, n, RTC_HOST_USER_READ);
	if (ok != 0)
		std::memcpy(to, reinterpret_cast<const void *>(from), ok);
	std::memset(static_cast<char *>(to) + ok, 0, n - ok);
	return n - ok;
}

} /* extern "C" */
