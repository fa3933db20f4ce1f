// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtcctl's device access on real files: what the target's kernel serves.
 * A path that is not what it must be (a character device, a regular
 * listing) is refused after a non-blocking open, so that a FIFO in its
 * place never stops the tool.
 */
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rtcctl_dev.h"

namespace rtcctl
{
namespace
{

/* path opened without blocking: fd >= 0 when fstat's mode passes is_kind, else -errno or wrong_kind. */
int OpenOfKind(const char *path, bool (*is_kind)(mode_t), int wrong_kind)
{
	int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return -errno;
	struct stat st {
	};
	if (::fstat(fd, &st) != 0 || !is_kind(st.st_mode)) {
		const int e = is_kind(st.st_mode) ? -errno : wrong_kind;
		::close(fd);
		return e;
	}
	return fd;
}

} // namespace

int DevOpen(const char *path)
{
	int fd = OpenOfKind(
		path, [](mode_t m) { return S_ISCHR(m); }, kDevNotCharDevice);
	if (fd < 0)
		return fd;
	// The clock's calls do not depend on it; a device that does must see the usual blocking file.
	const int flags = ::fcntl(fd, F_GETFL);
	if (flags >= 0)
		(void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
	return fd;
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
	int fd = OpenOfKind(
		path, [](mode_t m) { return S_ISREG(m); }, kDevNotRegularFile);
	if (fd < 0)
		return fd;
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
		if (text->size() > kDevListingMax) {
			::close(fd);
			return kDevTooLong;
		}
	}
	::close(fd);
	return 0;
}

int SysClockGet(struct timespec *ts)
{
	return clock_gettime(CLOCK_REALTIME, ts) == 0 ? 0 : -errno;
}

int SysClockSet(const struct timespec *ts)
{
	return clock_settime(CLOCK_REALTIME, ts) == 0 ? 0 : -errno;
}

} // namespace rtcctl
