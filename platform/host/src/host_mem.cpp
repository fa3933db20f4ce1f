// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/* Zero-filled allocations with a ledger of live blocks, and bit operations. */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "host_internal.h"
#include "platform/pf_mem.h"

namespace
{

/* Built on first use and never destroyed: usable before static construction
 * and after static destruction, by whichever thread comes first or last. */
struct mem_state {
	std::mutex lock;
	std::unordered_map<const void *, size_t> blocks; /* start -> size */
};

mem_state &st()
{
	static auto *s = new mem_state;
	return *s;
}

constexpr unsigned long kBitsPerLong = sizeof(unsigned long) * CHAR_BIT;

} // namespace

bool rtc_host::mem_is_kernel(const void *ptr)
{
	auto p = reinterpret_cast<uintptr_t>(ptr);
	std::lock_guard<std::mutex> guard(st().lock);
	for (const auto &b : st().blocks) {
		if (p - reinterpret_cast<uintptr_t>(b.first) < b.second)
			return true;
	}
	return false;
}

void rtc_host::mem_resources(struct rtc_host_resources *out)
{
	std::lock_guard<std::mutex> guard(st().lock);
	out->allocations = static_cast<long>(st().blocks.size());
}

extern "C" {

void *rtc_pf_kzalloc(size_t size)
{
	rtc_host::might_sleep("kzalloc");
	int err = rtc_host_inject(RTC_HOST_KZALLOC);
	// As in the kernel: no block, but a non-NULL pointer that faults when used.
	if (err == 0 && size == 0) {
		rtc_host::trace_result(0, "kzalloc 0");
		return RTC_HOST_ZERO_SIZE_PTR;
	}
	void *block = err != 0 ? nullptr : std::calloc(1, size);
	if (block == nullptr && err == 0)
		err = -ENOMEM;
	if (block != nullptr) {
		std::lock_guard<std::mutex> guard(st().lock);
		st().blocks.emplace(block, size);
	}
	rtc_host::trace_result(err, "kzalloc %zu", size);
	return block;
}

void rtc_pf_kfree(const void *ptr)
{
	rtc_host_trace("kfree");
	if (ptr == nullptr || ptr == RTC_HOST_ZERO_SIZE_PTR)
		return;
	{
		std::lock_guard<std::mutex> guard(st().lock);
		if (st().blocks.erase(ptr) == 0)
			rtc_host::die("kfree(%p): not a block from kzalloc, or freed already", ptr);
	}
	std::free(const_cast<void *>(ptr));
}

unsigned long rtc_pf_find_next_zero_bit(const unsigned long *map, unsigned long size, unsigned long offset)
{
	for (unsigned long bit = offset; bit < size; ++bit) {
		unsigned long word = __atomic_load_n(&map[bit / kBitsPerLong], __ATOMIC_RELAXED);
		if ((word & (1UL << (bit % kBitsPerLong))) == 0)
			return bit;
	}
	return size;
}

void rtc_pf_set_bit(unsigned int nr, volatile unsigned long *map)
{
	__atomic_fetch_or(&map[nr / kBitsPerLong], 1UL << (nr % kBitsPerLong), __ATOMIC_SEQ_CST);
}

void rtc_pf_clear_bit(unsigned int nr, volatile unsigned long *map)
{
	__atomic_fetch_and(&map[nr / kBitsPerLong], ~(1UL << (nr % kBitsPerLong)), __ATOMIC_SEQ_CST);
}

} /* extern "C" */
