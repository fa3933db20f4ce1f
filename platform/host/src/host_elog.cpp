// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/* The event-log stand-in: channel registrations and a bounded message history. */
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "elog.h"
#include "elog_host.h"
#include "host_internal.h"

namespace
{

/* Newest messages kept; older ones are dropped and counted. */
constexpr size_t kHistory = 100000;

/* Stored compactly; expanded to struct elog_host_entry on the way out. */
struct message {
	int channel;
	int level;
	int a3;
	int a6;
	// Sized from the public entry's fields, so elog_host_get can copy these arrays whole with
	// their terminators.
	char a4[sizeof(elog_host_entry::a4)];
	char a5[sizeof(elog_host_entry::a5)];
	std::string text;
};

/* Built on first use and never destroyed: usable before static construction
 * and after static destruction, by whichever thread comes first or last. */
struct elog_state {
	std::mutex lock;
	std::set<int> channels;
	std::deque<message> history;
	// Messages evicted since the last clear; this plus the history size is the number recorded
	// since then.
	size_t dropped = 0;
};

elog_state &st()
{
	static auto *s = new elog_state;
	return *s;
}
std::atomic<bool> g_echo{false};

void copy_field(char *dst, size_t size, const char *src)
{
	// Cuts an overlong source to size - 1 characters and still terminates it; NULL is stored as an
	// empty string.
	std::snprintf(dst, size, "%s", src != nullptr ? src : "");
}

bool echo_on()
{
	// The environment is read once, on the first call, so later changes to it go unseen. When it
	// turns echo on, elog_host_set_echo(0) cannot turn it off.
	static const bool from_env = [] {
		const char *v = std::getenv("RTC_ELOG_ECHO");
		return v != nullptr && *v != '\0';
	}();
	return from_env || g_echo.load();
}

} // namespace

extern "C" {

int elog_register(int channel, const char *name, int size)
{
	rtc_host::might_sleep("elog_register");
	int err = rtc_host_inject(RTC_HOST_ELOG_REGISTER);
	if (err == 0) {
		std::lock_guard<std::mutex> guard(st().lock);
		// Only the channel number is the key: a second registration under another name or size
		// still gets -EEXIST.
		if (!st().channels.insert(channel).second)
			err = -EEXIST;
	}
	rtc_host::trace_result(err, "elog_register %d %s %d", channel, name != nullptr ? name : "NULL", size);
	return err;
}

int elog_deregister(int channel)
{
	rtc_host::might_sleep("elog_deregister");
	int err;
	{
		std::lock_guard<std::mutex> guard(st().lock);
		err = st().channels.erase(channel) != 0 ? 0 : -ENOENT;
	}
	rtc_host::trace_result(err, "elog_deregister %d", channel);
	return err;
}

/* Recorded whether or not the channel is registered: callers never check first. */
int elog_kernel(int channel, int level, int a3, const char *a4, const char *a5, int a6, const char *format,
		...)
{
	rtc_host::might_sleep("elog_kernel");
	if (format == nullptr)
		rtc_host::die("elog_kernel(ch%d): NULL format", channel);
	// Parking comes before the lock is taken, so a thread held here does not block others from
	// logging or reading the history.
	rtc_host::park_point(RTC_HOST_PARK_ELOG);
	char text[ELOG_HOST_TEXT_MAX];
	va_list ap;
	va_start(ap, format);
	std::vsnprintf(text, sizeof(text), format, ap);
	va_end(ap);

	message m{channel, level, a3, a6, {}, {}, text};
	copy_field(m.a4, sizeof(m.a4), a4);
	copy_field(m.a5, sizeof(m.a5), a5);
	// Formatting is done by now, which keeps the locked part short. Echoing under the same lock
	// makes the stderr order match the history order.
	std::lock_guard<std::mutex> guard(st().lock);
	if (echo_on())
		std::fprintf(stderr, "elog ch%d L%d: %s\n", channel, level, text);
	// With 100000 messages held, the next one evicts index 0 and raises dropped by one, so the
	// size stays at 100000.
	if (st().history.size() == kHistory) {
		st().history.pop_front();
		st().dropped++;
	}
	st().history.push_back(std::move(m));
	return 0;
}

size_t elog_host_count(void)
{
	std::lock_guard<std::mutex> guard(st().lock);
	return st().history.size();
}

int elog_host_get(size_t i, struct elog_host_entry *out)
{
	std::lock_guard<std::mutex> guard(st().lock);
	if (i >= st().history.size())
		return -1;
	// Index 0 is the oldest message kept, and each eviction shifts the indexes down by one. The
	// reference is good only under the lock, hence the copy into out.
	const message &m = st().history[i];
	out->channel = m.channel;
	out->level = m.level;
	out->a3 = m.a3;
	out->a6 = m.a6;
	std::memcpy(out->a4, m.a4, sizeof(out->a4));
	std::memcpy(out->a5, m.a5, sizeof(out->a5));
	copy_field(out->text, sizeof(out->text), m.text.c_str());
	return 0;
}

size_t elog_host_dropped(void)
{
	std::lock_guard<std::mutex> guard(st().lock);
	return st().dropped;
}

void elog_host_clear(void)
{
	std::lock_guard<std::mutex> guard(st().lock);
	// Channel registrations survive a clear; only the messages and their drop count go.
	st().history.clear();
	st().dropped = 0;
}

void elog_host_set_echo(int on)
{
	g_echo = on != 0;
}

int elog_host_channel_registered(int channel)
{
	std::lock_guard<std::mutex> guard(st().lock);
	return st().channels.count(channel) != 0;
}

int elog_host_channels(void)
{
	std::lock_guard<std::mutex> guard(st().lock);
	return static_cast<int>(st().channels.size());
}

} /* extern "C" */
