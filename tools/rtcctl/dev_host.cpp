// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtcctl's device access on the host platform: the simulated nodes and
 * attribute files, with the buffer declared as user memory for the call.
 * The handler's raw result goes through the kernel's convention, so the
 * output matches what the tool prints on the target. The system clock is
 * the host's own plus an offset that setting it moves: a simulated board
 * never sets the machine's clock.
 */
#include <cerrno>
#include <ctime>

#include <rtc_host.h>

#include "rtcctl_dev.h"

namespace rtcctl
{
namespace
{

/* The simulated system clock less the host's, in nanoseconds. */
int64_t g_system_offset_ns = 0;
/* The errno the next setting of it fails with, or 0. */
int g_fail_next_set = 0;

int64_t HostNanoseconds(bool *ok)
{
	struct timespec ts {
	};
	*ok = clock_gettime(CLOCK_REALTIME, &ts) == 0;
	return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

int DevOpen(const char *path)
{
	return rtc_host_open(path);
}

CallResult DevIoctl(int fd, unsigned int cmd, void *buf, size_t len)
{
	const unsigned long user =
		buf != nullptr && len != 0
			? rtc_host_user_map(buf, len, RTC_HOST_USER_READ | RTC_HOST_USER_WRITE)
			: 0;
	long raw = rtc_host_ioctl(fd, cmd, user);
	if (user != 0)
		rtc_host_user_unmap(user);
	return FromRaw(raw);
}

void DevClose(int fd)
{
	(void)rtc_host_close(fd);
}

int DevReadFile(const char *path, std::string *text)
{
	char page[4097];
	long n = rtc_host_sysfs_read(path, page, sizeof page);
	if (n < 0)
		return static_cast<int>(n);
	text->assign(page);
	return 0;
}

int SysClockGet(struct timespec *ts)
{
	bool ok;
	const int64_t ns = HostNanoseconds(&ok) + g_system_offset_ns;
	if (!ok)
		return -errno;
	ts->tv_sec = static_cast<time_t>(ns / 1000000000);
	ts->tv_nsec = static_cast<long>(ns % 1000000000);
	return 0;
}

void SysClockFailNextSet(int err)
{
	g_fail_next_set = err;
}

int SysClockSet(const struct timespec *ts)
{
	if (const int e = g_fail_next_set; e != 0) {
		g_fail_next_set = 0;
		return -e;
	}
	if (ts->tv_nsec < 0 || ts->tv_nsec >= 1000000000)
		return -EINVAL;
	bool ok;
	const int64_t host = HostNanoseconds(&ok);
	if (!ok)
		return -errno;
	g_system_offset_ns = static_cast<int64_t>(ts->tv_sec) * 1000000000 + ts->tv_nsec - host;
	return 0;
}

} // namespace rtcctl
