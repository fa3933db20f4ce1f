/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * What the host kernel's pieces and the sibling stand-ins share among
 * themselves: loud failure, the might-sleep check and the traced result.
 */
#ifndef RTC_HOST_INTERNAL_H
#define RTC_HOST_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <mutex>
#include <shared_mutex>

#include "rtc_host.h"

namespace rtc_host
{

/*
 * Per-thread shards, so that state every call touches (call counts, the
 * locks of read-mostly tables) does not put every processor on one cache
 * line. A thread keeps its shard for life; threads share one only beyond
 * kShards of them.
 */
constexpr unsigned int kShards = 64;
unsigned int shard_index();

/*
 * A reader/writer lock whose readers take only their own shard's lock and
 * whose writers take every shard's, in order: readers on different
 * processors never meet, a writer still excludes them all. Lockable, for
 * std::unique_lock; readers use std::shared_lock on reader().
 */
class sharded_shared_mutex
{
      public:
	std::shared_mutex &reader() { return shards_[shard_index()].m; }
	void lock()
	{
		for (shard &s : shards_)
			s.m.lock();
	}
	void unlock()
	{
		for (shard &s : shards_)
			s.m.unlock();
	}

      private:
	struct alignas(64) shard {
		std::shared_mutex m;
	};
	shard shards_[kShards];
};

/* N exact event counts over all threads: each thread adds on its own shard, a read sums them. */
template <size_t N> class sharded_counters
{
      public:
	void add(size_t i) { shards_[shard_index()].n[i].fetch_add(1, std::memory_order_relaxed); }
	unsigned int read(size_t i) const
	{
		unsigned int sum = 0;
		for (const shard &s : shards_)
			sum += s.n[i].load(std::memory_order_relaxed);
		return sum;
	}
	void reset()
	{
		for (shard &s : shards_) {
			for (std::atomic<unsigned int> &n : s.n)
				n.store(0, std::memory_order_relaxed);
		}
	}

      private:
	struct alignas(64) shard {
		std::atomic<unsigned int> n[N] = {};
	};
	shard shards_[kShards];
};

/* Misuse the real kernel would catch: says what happened on stderr and aborts. */
[[noreturn]] void die(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Aborts when this thread holds a spinlock; call names the sleeping call. */
void might_sleep(const char *call);

/* Traces one call; a non-zero err is appended as " -> err". */
void trace_result(int err, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* A token unique to the calling thread while it lives. */
const void *thread_self();

/* The name a live kernel object was created with; call names the caller when it is not one. */
const char *kobject_name(const struct kobject *kobj, const char *call);

/* Whether ptr lies in a live kzalloc block. */
bool mem_is_kernel(const void *ptr);

/* Each piece adds its own live objects to out. */
void mem_resources(struct rtc_host_resources *out);
void chrdev_resources(struct rtc_host_resources *out);
void sysfs_resources(struct rtc_host_resources *out);

void sync_reset();
/* Back to the kernel's own nodes only: seeded extras go. */
void chrdev_reset();

/* Parks the calling thread here when the point is armed and this is its call (rtc_host_park_at). */
void park_point(enum rtc_host_park_point point);

} // namespace rtc_host

#endif /* RTC_HOST_INTERNAL_H */
