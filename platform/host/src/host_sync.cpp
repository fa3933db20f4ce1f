// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The registry spinlock, the registry's static mutex and the chip mutexes,
 * each tracking its holder so that misuse aborts instead of hanging or
 * passing unnoticed.
 */
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "host_internal.h"
#include "platform/pf_sync.h"

using rtc_host::die;
using rtc_host::thread_self;

namespace
{

thread_local char t_self_token;
/* Spinlocks this thread holds: while non-zero its "interrupts are off". */
thread_local unsigned int t_irq_depth;
/* Atomic sections a test entered on this thread (interrupt, timer or preempt-off context). */
thread_local unsigned int t_atomic_depth;

/*
 * Lock order, outermost first, by rank: a lock may be taken only while
 * every lock the thread holds has a lower rank. Chip mutexes share one
 * rank, so no chip mutex nests in another, as lockdep reports for one
 * class taken twice.
 */
enum lock_rank : int {
	kRankRegistry = 1, /* g_rtc_registry_mutex */
	kRankMutex = 2,	   /* every mutex from rtc_pf_mutex_init (chip mutexes) */
	kRankSpin = 3,	   /* g_rtc_lock */
};

struct held_lock {
	const void *lock;
	int rank;
	const char *cls; /* lock-class name */
};

constexpr unsigned int kMaxHeld = 16;
thread_local held_lock t_held[kMaxHeld];
thread_local unsigned int t_nheld;

const char *shown(const char *cls)
{
	return cls != nullptr ? cls : "(unnamed)";
}

/* Checks lock against the order and records it as held by this thread. */
void order_acquire(const void *lock, int rank, const char *cls, const char *call)
{
	for (unsigned int i = 0; i < t_nheld; ++i) {
		const held_lock &h = t_held[i];
		if (h.lock == lock)
			continue; // the caller reports re-locking one lock itself
		if (cls != nullptr && h.cls != nullptr && h.rank == rank && std::strcmp(h.cls, cls) == 0)
			die("%s(%s): another lock of class %s is held already; lockdep reports possible "
			    "recursive locking",
			    call, shown(cls), shown(cls));
		if (h.rank >= rank)
			die("%s(%s, rank %d) taken while holding %s (rank %d): the lock order is "
			    "g_rtc_registry_mutex, then a chip mutex, then g_rtc_lock",
			    call, shown(cls), rank, shown(h.cls), h.rank);
	}
	if (t_nheld == kMaxHeld)
		die("%s(%s): more than %u locks held by one thread", call, shown(cls), kMaxHeld);
	t_held[t_nheld++] = {lock, rank, cls};
}

void order_release(const void *lock)
{
	for (unsigned int i = t_nheld; i-- > 0;) {
		if (t_held[i].lock == lock) {
			for (unsigned int j = i; j + 1 < t_nheld; ++j)
				t_held[j] = t_held[j + 1];
			--t_nheld;
			return;
		}
	}
}

constexpr uint32_t kMutexMagic = 0x6d757478;

/*
 * A sleeping lock with its holder. The magic word comes first so that a
 * zero-filled, never-initialised storage is recognised before anything
 * else in it is touched.
 */
struct host_mutex {
	uint32_t magic = kMutexMagic;
	std::atomic<bool> held{false};
	std::atomic<const void *> holder{nullptr};
	std::atomic<unsigned long> lock_count{0};
	const char *name;
	int rank;
	std::mutex lock;

	constexpr host_mutex(const char *lock_name, int lock_rank) : name(lock_name), rank(lock_rank) {}

	const char *shown_name() const { return name != nullptr ? name : "(unnamed)"; }

	void acquire(const char *call)
	{
		rtc_host::might_sleep(call);
		if (holder.load() == thread_self())
			die("%s(%s): this thread holds it already; a real kernel deadlocks here", call,
			    shown_name());
		order_acquire(this, rank, name, call);
		lock.lock();
		holder.store(thread_self());
		held.store(true);
		lock_count.fetch_add(1);
	}

	void release(const char *call)
	{
		if (!held.load())
			die("%s(%s): the mutex is not held", call, shown_name());
		if (holder.load() != thread_self())
			die("%s(%s): the mutex is held by another thread", call, shown_name());
		held.store(false);
		holder.store(nullptr);
		order_release(this);
		lock.unlock();
	}
};

static_assert(std::is_standard_layout_v<host_mutex>, "the magic word must sit at offset 0");
static_assert(sizeof(host_mutex) <= RTC_PF_MUTEX_SIZE, "host mutex state must fit struct rtc_pf_mutex");
static_assert(alignof(host_mutex) <= alignof(rtc_pf_mutex), "host mutex state needs stricter alignment");

uint32_t magic_of(const rtc_pf_mutex *mutex)
{
	uint32_t magic;
	std::memcpy(&magic, mutex->opaque.bytes, sizeof(magic));
	return magic;
}

host_mutex *state_of(const rtc_pf_mutex *mutex)
{
	return std::launder(reinterpret_cast<host_mutex *>(const_cast<unsigned char *>(mutex->opaque.bytes)));
}

host_mutex *checked(const rtc_pf_mutex *mutex, const char *call)
{
	if (mutex == nullptr)
		die("%s: NULL mutex", call);
	if (magic_of(mutex) != kMutexMagic)
		die("%s(%p): mutex_init never ran on this mutex", call, static_cast<const void *>(mutex));
	return state_of(mutex);
}

/* For the observers: the state, or NULL when the mutex was never initialised. */
const host_mutex *peek(const rtc_pf_mutex *mutex)
{
	return mutex != nullptr && magic_of(mutex) == kMutexMagic ? state_of(mutex) : nullptr;
}

} // namespace

const void *rtc_host::thread_self()
{
	return &t_self_token;
}

unsigned int rtc_host::shard_index()
{
	static std::atomic<unsigned int> next{0};
	thread_local const unsigned int index = next.fetch_add(1, std::memory_order_relaxed) % kShards;
	return index;
}

void rtc_host::might_sleep(const char *call)
{
	if (t_irq_depth != 0)
		die("%s may sleep, but this thread holds a spinlock with interrupts off", call);
	if (t_atomic_depth != 0)
		die("%s may sleep, but this thread is in an atomic section", call);
}

struct rtc_pf_spinlock {
	std::mutex lock;
	std::atomic<const void *> owner{nullptr};
	std::atomic<unsigned long> takes{0};
};

struct rtc_pf_static_mutex {
	host_mutex m;
};

extern "C" {

constinit struct rtc_pf_spinlock g_rtc_lock;
constinit struct rtc_pf_static_mutex g_rtc_registry_mutex = {
	host_mutex("g_rtc_registry_mutex", kRankRegistry)};

/* The saved "flags" are the depth before this lock, so a mismatched restore shows. */
unsigned long rtc_pf_spin_lock_irqsave(struct rtc_pf_spinlock *lock)
{
	if (lock == nullptr)
		die("spin_lock_irqsave: NULL lock");
	if (lock->owner.load() == thread_self())
		die("spin_lock_irqsave: this thread holds the lock already; a real kernel deadlocks here");
	order_acquire(lock, kRankSpin, "g_rtc_lock", "spin_lock_irqsave");
	unsigned long flags = t_irq_depth++;
	lock->lock.lock();
	lock->owner.store(thread_self());
	lock->takes.fetch_add(1);
	return flags;
}

void rtc_pf_spin_unlock_irqrestore(struct rtc_pf_spinlock *lock, unsigned long flags)
{
	if (lock == nullptr)
		die("spin_unlock_irqrestore: NULL lock");
	if (lock->owner.load() != thread_self())
		die("spin_unlock_irqrestore: this thread does not hold the lock");
	if (flags + 1 != t_irq_depth)
		die("spin_unlock_irqrestore: flags %lu were not saved by this lock's irqsave", flags);
	lock->owner.store(nullptr);
	order_release(lock);
	lock->lock.unlock();
	t_irq_depth--;
}

void rtc_pf_spin_assert_held(struct rtc_pf_spinlock *lock)
{
	if (lock == nullptr)
		die("spin_assert_held: NULL lock");
	if (lock->owner.load() != thread_self())
		die("lockdep_assert_held(g_rtc_lock): this thread does not hold the lock");
}

void rtc_pf_static_mutex_lock(struct rtc_pf_static_mutex *mutex)
{
	mutex->m.acquire("static_mutex_lock");
}

void rtc_pf_static_mutex_unlock(struct rtc_pf_static_mutex *mutex)
{
	mutex->m.release("static_mutex_unlock");
}

const void *rtc_pf_current_task(void)
{
	return thread_self();
}

void rtc_pf_mutex_init(struct rtc_pf_mutex *mutex, const char *name)
{
	if (mutex == nullptr)
		die("mutex_init: NULL mutex");
	if (magic_of(mutex) == kMutexMagic) {
		host_mutex *old = state_of(mutex);
		if (old->held.load())
			die("mutex_init(%s): the mutex is held", old->shown_name());
		old->~host_mutex();
	}
	new (mutex->opaque.bytes) host_mutex(name, kRankMutex);
	rtc_host_trace("mutex_init %s", name != nullptr ? name : "NULL");
}

void rtc_pf_mutex_lock(struct rtc_pf_mutex *mutex)
{
	rtc_host::park_point(RTC_HOST_PARK_MUTEX_LOCK);
	checked(mutex, "mutex_lock")->acquire("mutex_lock");
}

void rtc_pf_mutex_unlock(struct rtc_pf_mutex *mutex)
{
	checked(mutex, "mutex_unlock")->release("mutex_unlock");
}

void rtc_pf_mutex_assert_held(struct rtc_pf_mutex *mutex)
{
	const host_mutex *m = checked(mutex, "mutex_assert_held");
	if (m->holder.load() != thread_self())
		die("lockdep_assert_held(%s): this thread does not hold the mutex", m->shown_name());
}

int rtc_host_mutex_is_held(const struct rtc_pf_mutex *mutex)
{
	const host_mutex *m = peek(mutex);
	return m != nullptr && m->held.load();
}

int rtc_host_mutex_held_by_self(const struct rtc_pf_mutex *mutex)
{
	const host_mutex *m = peek(mutex);
	return m != nullptr && m->held.load() && m->holder.load() == thread_self();
}

const char *rtc_host_mutex_name(const struct rtc_pf_mutex *mutex)
{
	const host_mutex *m = peek(mutex);
	return m != nullptr ? m->name : nullptr;
}

unsigned long rtc_host_mutex_lock_count(const struct rtc_pf_mutex *mutex)
{
	const host_mutex *m = peek(mutex);
	return m != nullptr ? m->lock_count.load() : 0;
}

int rtc_host_spin_held_by_self(void)
{
	return t_irq_depth != 0;
}

void rtc_host_atomic_enter(void)
{
	t_atomic_depth++;
}

void rtc_host_atomic_exit(void)
{
	if (t_atomic_depth == 0)
		die("rtc_host_atomic_exit: this thread is in no atomic section");
	t_atomic_depth--;
}

int rtc_host_in_atomic(void)
{
	return t_irq_depth != 0 || t_atomic_depth != 0;
}

unsigned long rtc_host_spin_lock_count(void)
{
	return g_rtc_lock.takes.load();
}

} /* extern "C" */

void rtc_host::sync_reset()
{
	g_rtc_lock.takes = 0;
}
