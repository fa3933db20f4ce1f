// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * User memory: an address space of its own. A window of addresses is
 * reserved with no access at all, so that anything but the copy routines
 * touching a user address crashes on the spot, as kernel code dereferencing
 * a user pointer faults on the board. A mapping gives part of the window a
 * backing store in the test's own memory; the copies translate through it.
 * A copy moves the longest prefix that lies in suitable ranges and reports
 * the rest as not copied, as a copy stopping at a fault does.
 */
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "host_internal.h"
#include "platform/pf_uaccess.h"

using rtc_host::die;

namespace
{

/* Room for every mapping a test or a fuzz run holds at once, on 32-bit hosts too. */
constexpr uintptr_t kWindowSize = uintptr_t{64} << 20;
/* Mappings start on this boundary and are kept this far apart, so no copy runs from one into the next. */
constexpr uintptr_t kAlign = 64;
constexpr uintptr_t kGap = 64;

/* A piece of a mapping with one protection; protect splits a mapping into pieces. */
struct user_range {
	uintptr_t len;
	int prot;
	unsigned char *backing; /* NULL only for a range without access */
};

/* Built on first use and never destroyed: usable before static construction
 * and after static destruction, by whichever thread comes first or last. */
struct user_state {
	rtc_host::sharded_shared_mutex lock;	 /* copies read-lock their own shard only */
	uintptr_t base = 0;			 /* the window */
	uintptr_t cursor = 0;			 /* where the next search for room starts */
	std::map<uintptr_t, uintptr_t> mappings; /* start -> length, as rtc_host_user_map made them */
	std::map<uintptr_t, user_range> ranges;	 /* start -> piece; pieces never overlap */

	user_state()
	{
		void *w = mmap(nullptr, kWindowSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
			       -1, 0);
		if (w == MAP_FAILED)
			die("user memory: cannot reserve a %zu-byte window of addresses",
			    static_cast<size_t>(kWindowSize));
		base = reinterpret_cast<uintptr_t>(w);
		cursor = base;
	}
};

user_state &st()
{
	static auto *s = new user_state;
	return *s;
}

bool in_window(uintptr_t addr)
{
	return addr - st().base < kWindowSize;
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

/* Moves n bytes between kernel memory and the backing of [addr, addr + n), which the caller checked. */
void move_locked(uintptr_t addr, unsigned char *kernel, unsigned long n, bool to_user)
{
	unsigned long done = 0;
	while (done < n) {
		auto it = std::prev(st().ranges.upper_bound(addr + done));
		uintptr_t offset = addr + done - it->first;
		uintptr_t room = it->second.len - offset;
		unsigned long chunk = room < n - done ? static_cast<unsigned long>(room) : n - done;
		unsigned char *user = it->second.backing + offset;
		if (to_user)
			std::memcpy(user, kernel + done, chunk);
		else
			std::memcpy(kernel + done, user, chunk);
		done += chunk;
	}
}

/* The lowest free start at or after from that leaves len bytes and the gap free, or 0. */
uintptr_t room_from_locked(uintptr_t from, uintptr_t len)
{
	uintptr_t end = st().base + kWindowSize;
	uintptr_t at = (from + kAlign - 1) & ~(kAlign - 1);
	for (;;) {
		if (at < from || at > end || end - at < len + kGap)
			return 0;
		auto next = st().mappings.lower_bound(at);
		if (next != st().mappings.begin()) {
			auto prev = std::prev(next);
			if (prev->first + prev->second + kGap > at) {
				at = (prev->first + prev->second + kGap + kAlign - 1) & ~(kAlign - 1);
				continue;
			}
		}
		if (next != st().mappings.end() && next->first < at + len + kGap) {
			at = (next->first + next->second + kGap + kAlign - 1) & ~(kAlign - 1);
			continue;
		}
		return at;
	}
}

/* Splits the piece that holds addr so that a piece starts at addr. */
void split_at_locked(uintptr_t addr)
{
	auto it = st().ranges.upper_bound(addr);
	if (it == st().ranges.begin())
		return;
	--it;
	if (it->first == addr || it->first + it->second.len <= addr)
		return;
	user_range head = it->second;
	uintptr_t offset = addr - it->first;
	user_range tail = {head.len - offset, head.prot,
			   head.backing != nullptr ? head.backing + offset : nullptr};
	it->second.len = offset;
	st().ranges[addr] = tail;
}

void check_kernel_side(const void *kernel, const char *call)
{
	if (in_window(reinterpret_cast<uintptr_t>(kernel)))
		die("%s: the kernel-side buffer %p is a user address; only the other side may be one", call,
		    kernel);
}

} // namespace

extern "C" {

unsigned long rtc_host_user_map(void *backing, size_t len, int prot)
{
	if (len == 0 || (prot & ~(RTC_HOST_USER_READ | RTC_HOST_USER_WRITE)) != 0 ||
	    (backing == nullptr && prot != 0))
		return 0;
	if (in_window(reinterpret_cast<uintptr_t>(backing)))
		die("rtc_host_user_map: the backing store %p is itself a user address", backing);
	if (backing != nullptr && rtc_host::mem_is_kernel(backing))
		die("rtc_host_user_map: the backing store %p is kernel memory from kzalloc", backing);
	std::unique_lock<rtc_host::sharded_shared_mutex> guard(st().lock);
	uintptr_t at = room_from_locked(st().cursor, len);
	if (at == 0)
		at = room_from_locked(st().base, len);
	if (at == 0)
		return 0;
	st().mappings[at] = len;
	st().ranges[at] = {len, prot, static_cast<unsigned char *>(backing)};
	st().cursor = at + len + kGap;
	return at;
}

int rtc_host_user_protect(unsigned long addr, size_t len, int prot)
{
	if (len == 0 || (prot & ~(RTC_HOST_USER_READ | RTC_HOST_USER_WRITE)) != 0)
		return -EINVAL;
	std::unique_lock<rtc_host::sharded_shared_mutex> guard(st().lock);
	auto m = st().mappings.upper_bound(addr);
	if (m == st().mappings.begin() || addr + len < addr ||
	    std::prev(m)->first + std::prev(m)->second < addr + len)
		return -ENOMEM;
	--m;
	if (prot != 0 && st().ranges.lower_bound(m->first)->second.backing == nullptr)
		return -EINVAL;
	split_at_locked(addr);
	split_at_locked(addr + len);
	for (auto it = st().ranges.find(addr); it != st().ranges.end() && it->first < addr + len; ++it)
		it->second.prot = prot;
	return 0;
}

void rtc_host_user_unmap(unsigned long addr)
{
	std::unique_lock<rtc_host::sharded_shared_mutex> guard(st().lock);
	auto m = st().mappings.find(addr);
	if (m == st().mappings.end())
		die("rtc_host_user_unmap(0x%lx): no mapping starts there", addr);
	uintptr_t end = m->first + m->second;
	for (auto it = st().ranges.lower_bound(m->first); it != st().ranges.end() && it->first < end;)
		it = st().ranges.erase(it);
	st().mappings.erase(m);
}

void rtc_host_user_unmap_all(void)
{
	std::unique_lock<rtc_host::sharded_shared_mutex> guard(st().lock);
	st().ranges.clear();
	st().mappings.clear();
	st().cursor = st().base;
}

int rtc_host_is_user_addr(unsigned long addr)
{
	return in_window(addr);
}

unsigned long rtc_pf_copy_to_user(unsigned long to, const void *from, unsigned long n)
{
	rtc_host::might_sleep("copy_to_user");
	check_kernel_side(from, "copy_to_user");
	std::shared_lock<std::shared_mutex> guard(st().lock.reader());
	unsigned long ok = rtc_host_inject(RTC_HOST_COPY_TO_USER) != 0
				   ? 0
				   : accessible_locked(to, n, RTC_HOST_USER_WRITE);
	move_locked(to, static_cast<unsigned char *>(const_cast<void *>(from)), ok, true);
	return n - ok;
}

unsigned long rtc_pf_copy_from_user(void *to, unsigned long from, unsigned long n)
{
	rtc_host::might_sleep("copy_from_user");
	check_kernel_side(to, "copy_from_user");
	std::shared_lock<std::shared_mutex> guard(st().lock.reader());
	unsigned long ok = rtc_host_inject(RTC_HOST_COPY_FROM_USER) != 0
				   ? 0
				   : accessible_locked(from, n, RTC_HOST_USER_READ);
	move_locked(from, static_cast<unsigned char *>(to), ok, false);
	std::memset(static_cast<char *>(to) + ok, 0, n - ok);
	return n - ok;
}

} /* extern "C" */
