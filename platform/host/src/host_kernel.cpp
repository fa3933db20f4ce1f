// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The host kernel's bookkeeping: failure injection, the call trace, the
 * resource summary and reset, plus the small stateless services (sleep,
 * the kernel log, the bounded formatter).
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_internal.h"
#include "platform/pf_misc.h"
#include "platform/pf_sysfs.h"

namespace rtc_host
{

void die(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::fputs("rtc_host: fatal: ", stderr);
	std::vfprintf(stderr, fmt, ap);
	std::fputc('\n', stderr);
	va_end(ap);
	std::fflush(stderr);
	std::abort();
}

namespace
{

constexpr const char *kCallNames[] = {
	"kzalloc",
	"class_create",
	"alloc_chrdev_region",
	"cdev_alloc",
	"cdev_add",
	"device_create",
	"sysfs_create_group",
	"elog_register",
	"diag_create_kobject",
	"diag_module_register",
	"copy_to_user",
	"copy_from_user",
	"any",
};
static_assert(std::size(kCallNames) == RTC_HOST_CALL_KINDS + 1, "one name per call kind and one for all");

struct pending_fault {
	int call; /* a kind, or RTC_HOST_ANY_CALL */
	unsigned int left;
	int err;
};

/* Built on first use and never destroyed: usable before static construction
 * and after static destruction, by whichever thread comes first or last. */
struct kernel_state {
	std::mutex inject_lock;
	std::vector<pending_fault> pending;
	std::mutex trace_lock;
	std::deque<std::string> trace; /* a deque: entries handed out never move */
	std::mutex printk_lock;
	std::string printk_log;
	std::deque<std::string> printk_records; /* a deque: records handed out never move */
};

kernel_state &st()
{
	static auto *s = new kernel_state;
	return *s;
}
/*
 * Counted per thread, without the lock, so that calls on different
 * processors (every user copy is one) neither queue for the lock nor share
 * a cache line; the lock guards the pending list, and g_pending says
 * whether it is empty, so a call with nothing armed takes the lock not at
 * all.
 */
sharded_counters<RTC_HOST_CALL_KINDS + 1> g_calls;
std::atomic<size_t> g_pending; /* pending.size(); changed under st().inject_lock */
std::atomic<unsigned long> g_msleep_calls;
std::atomic<unsigned long> g_msleep_ms;

void check_kind(int call, bool any_allowed, const char *what)
{
	if (call < 0 || call > RTC_HOST_CALL_KINDS || (call == RTC_HOST_ANY_CALL && !any_allowed))
		die("%s: no such call kind %d", what, call);
}

__attribute__((format(printf, 1, 0))) std::string vformat(const char *fmt, va_list ap)
{
	va_list again;
	va_copy(again, ap);
	int n = std::vsnprintf(nullptr, 0, fmt, again);
	va_end(again);
	if (n < 0)
		die("trace: bad format \"%s\"", fmt);
	std::string s(static_cast<size_t>(n), '\0');
	std::vsnprintf(s.data(), s.size() + 1, fmt, ap);
	return s;
}

void trace_push(std::string entry)
{
	std::lock_guard<std::mutex> guard(st().trace_lock);
	st().trace.push_back(std::move(entry));
}

} // namespace

void trace_result(int err, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string entry = vformat(fmt, ap);
	va_end(ap);
	if (err != 0)
		entry += " -> " + std::to_string(err);
	trace_push(std::move(entry));
}

} // namespace rtc_host

using rtc_host::die;

extern "C" {

/* ---- failure injection ---- */

void rtc_host_fail_nth(enum rtc_host_call call, unsigned int nth, int err)
{
	rtc_host::check_kind(call, true, "rtc_host_fail_nth");
	if (nth == 0)
		die("rtc_host_fail_nth(%s): nth counts from 1, the next call", rtc_host::kCallNames[call]);
	if (err >= 0 || err < -4095)
		die("rtc_host_fail_nth(%s): %d is not a negative errno", rtc_host::kCallNames[call], err);
	std::lock_guard<std::mutex> guard(rtc_host::st().inject_lock);
	rtc_host::st().pending.push_back({call, nth, err});
	rtc_host::g_pending.store(rtc_host::st().pending.size());
}

void rtc_host_fail_clear(void)
{
	std::lock_guard<std::mutex> guard(rtc_host::st().inject_lock);
	rtc_host::st().pending.clear();
	rtc_host::g_pending.store(0);
}

unsigned int rtc_host_call_count(enum rtc_host_call call)
{
	rtc_host::check_kind(call, true, "rtc_host_call_count");
	return rtc_host::g_calls.read(call);
}

const char *rtc_host_call_name(enum rtc_host_call call)
{
	if (call < 0 || call > RTC_HOST_CALL_KINDS)
		return nullptr;
	return rtc_host::kCallNames[call];
}

/*
 * Every pending fault that watches this kind counts the call; when two
 * come due on the same call, the one armed first gives the errno and both
 * are used up.
 */
int rtc_host_inject(enum rtc_host_call call)
{
	rtc_host::check_kind(call, false, "rtc_host_inject");
	if (rtc_host::g_pending.load() == 0) {
		rtc_host::g_calls.add(call);
		rtc_host::g_calls.add(RTC_HOST_ANY_CALL);
		return 0;
	}
	std::lock_guard<std::mutex> guard(rtc_host::st().inject_lock);
	rtc_host::g_calls.add(call);
	rtc_host::g_calls.add(RTC_HOST_ANY_CALL);
	int err = 0;
	auto &pending = rtc_host::st().pending;
	for (auto it = pending.begin(); it != pending.end();) {
		if ((it->call == call || it->call == RTC_HOST_ANY_CALL) && --it->left == 0) {
			if (err == 0)
				err = it->err;
			it = pending.erase(it);
		} else {
			++it;
		}
	}
	rtc_host::g_pending.store(pending.size());
	return err;
}

/* ---- trace ---- */

void rtc_host_trace_clear(void)
{
	std::lock_guard<std::mutex> guard(rtc_host::st().trace_lock);
	rtc_host::st().trace.clear();
}

size_t rtc_host_trace_count(void)
{
	std::lock_guard<std::mutex> guard(rtc_host::st().trace_lock);
	return rtc_host::st().trace.size();
}

const char *rtc_host_trace_at(size_t i)
{
	std::lock_guard<std::mutex> guard(rtc_host::st().trace_lock);
	return i < rtc_host::st().trace.size() ? rtc_host::st().trace[i].c_str() : nullptr;
}

void rtc_host_trace(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string entry = rtc_host::vformat(fmt, ap);
	va_end(ap);
	rtc_host::trace_push(std::move(entry));
}

/* ---- resources and reset ---- */

void rtc_host_resources(struct rtc_host_resources *out)
{
	*out = {};
	rtc_host::mem_resources(out);
	rtc_host::chrdev_resources(out);
	rtc_host::sysfs_resources(out);
}

long rtc_host_leaks(void)
{
	struct rtc_host_resources r;
	rtc_host_resources(&r);
	return r.allocations + r.classes + r.regions + r.cdevs + r.cdevs_added + r.nodes + r.groups +
	       r.kobjects + r.open_files;
}

void rtc_host_reset(void)
{
	{
		std::lock_guard<std::mutex> guard(rtc_host::st().inject_lock);
		rtc_host::st().pending.clear();
		rtc_host::g_pending.store(0);
		rtc_host::g_calls.reset();
	}
	rtc_host_trace_clear();
	rtc_host::g_msleep_calls = 0;
	rtc_host::g_msleep_ms = 0;
	{
		std::lock_guard<std::mutex> guard(rtc_host::st().printk_lock);
		rtc_host::st().printk_log.clear();
		rtc_host::st().printk_records.clear();
	}
	rtc_host_user_unmap_all();
	rtc_host::sync_reset();
	rtc_host::chrdev_reset();
	rtc_host_park_release();
}

/* ---- sleeps and the kernel log ---- */

void rtc_pf_msleep(unsigned int ms)
{
	rtc_host::might_sleep("msleep");
	rtc_host::g_msleep_calls++;
	rtc_host::g_msleep_ms += ms;
	// sleep_for may wake early; only the monotonic clock says the time has passed.
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
	for (auto now = std::chrono::steady_clock::now(); now < deadline;
	     now = std::chrono::steady_clock::now())
		std::this_thread::sleep_for(deadline - now);
}

unsigned long rtc_host_msleep_calls(void)
{
	return rtc_host::g_msleep_calls;
}

unsigned long rtc_host_msleep_total_ms(void)
{
	return rtc_host::g_msleep_ms;
}

/*
 * Each call is a record of its own, as in 6.1; 4.4 instead runs a record
 * without a line end into the same task's next printk, so on the board two
 * such messages share a line. A message must therefore end its line.
 */
void rtc_pf_printk(const char *text)
{
	if (text == nullptr)
		die("printk: NULL text");
	size_t len = std::strlen(text);
	if (len == 0 || text[len - 1] != '\n')
		die("printk(\"%s\"): the message does not end its line; on the board the next one would "
		    "continue it",
		    text);
	std::lock_guard<std::mutex> guard(rtc_host::st().printk_lock);
	rtc_host::st().printk_log += text;
	rtc_host::st().printk_records.emplace_back(text, len - 1);
}

size_t rtc_host_printk_count(void)
{
	std::lock_guard<std::mutex> guard(rtc_host::st().printk_lock);
	return rtc_host::st().printk_records.size();
}

const char *rtc_host_printk_record(size_t i)
{
	std::lock_guard<std::mutex> guard(rtc_host::st().printk_lock);
	const auto &records = rtc_host::st().printk_records;
	return i < records.size() ? records[i].c_str() : nullptr;
}

/* A copy per thread, so the text stays put while other threads keep logging. */
const char *rtc_host_printk_log(void)
{
	thread_local std::string snapshot;
	std::lock_guard<std::mutex> guard(rtc_host::st().printk_lock);
	snapshot = rtc_host::st().printk_log;
	return snapshot.c_str();
}

/* ---- the bounded formatter ---- */

int rtc_pf_scnprintf(char *buf, size_t size, const char *fmt, ...)
{
	if (size == 0)
		return 0;
	va_list ap;
	va_start(ap, fmt);
	int n = std::vsnprintf(buf, size, fmt, ap);
	va_end(ap);
	if (n < 0) {
		buf[0] = '\0';
		return 0;
	}
	return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}

} /* extern "C" */
