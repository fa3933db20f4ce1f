// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtcctl's device access on the host platform: the simulated nodes and
 * attribute files, with the buffer declared as user memory for the call.
 * The handler's raw result goes through the kernel's convention, so the
 * output matches what the tool prints on the target.
 */
#include <rtc_host.h>

#include "rtcctl_dev.h"

namespace rtcctl
{

int DevOpen(const char *path)
{
	return rtc_host_open(path);
}

CallResult DevIoctl(int fd, unsigned int cmd, void *buf, size_t len)
{
	const unsigned long user =
		buf != nullptr && len != 0 ? rtc_host_user_map(buf, len, RTC_HOST_USER_READ | RTC_HOST_USER_WRITE) : 0;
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

} // namespace rtcctl
