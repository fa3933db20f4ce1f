// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/* rtcctl's device access on real files: what the target's kernel serves. */
#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "rtcctl_dev.h"

namespace rtcctl
{

int DevOpen(const char *path)
{
	int fd = ::open(path, O_RDONLY | O_CLOEXEC);
	return fd >= 0 ? fd : -errno;
}

/* The C library has already split the kernel's result: -1 and errno, or the value. */
CallResult DevIoctl(int fd, unsigned int cmd, void *buf, size_t)
{
	CallResult r;
	int v = ::ioctl(fd, cmd, buf);
	if (v == -1)
		r.err = errno;
	else
		r.code = v;
	return r;
}

void DevClose(int fd)
{
	(void)::close(fd);
}

int DevReadFile(const char *path, std::string *text)
{
	int fd = ::open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	text->clear();
	char buf[4096];
	for (;;) {
		ssize_t n = ::read(fd, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			int e = errno;
			::close(fd);
			return -e;
		}
		if (n == 0)
			break;
		text->append(buf, static_cast<size_t>(n));
	}
	::close(fd);
	return 0;
}

} // namespace rtcctl
