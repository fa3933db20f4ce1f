// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The device access rtcctl's commands run on, chosen at link time:
 * dev_posix.cpp (open/ioctl/read on real files, for the target and any
 * kernel) or dev_host.cpp (the host platform's node table, inside rtcsim).
 */
#ifndef RTC_TOOLS_RTCCTL_DEV_H
#define RTC_TOOLS_RTCCTL_DEV_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <time.h>

namespace rtcctl
{

/*
 * How a call ended, after the kernel's convention: a result in
 * -kMaxErrno..-1 reaches a program as an errno, any other non-zero result
 * (a framework code, a driver's own value) as the call's value itself.
 */
#if defined(__mips__) && defined(_ABIO32) && _MIPS_SIM == _ABIO32
constexpr long kMaxErrno = 1133; /* the o32 system call's error range */
#else
constexpr long kMaxErrno = 4095;
#endif

struct CallResult {
	int err = 0;	  /* errno, or 0 */
	int32_t code = 0; /* the call's non-zero value when err is 0 */
	bool ok() const { return err == 0 && code == 0; }
};

/* The kernel's convention applied to a handler's raw result. */
inline CallResult FromRaw(long raw)
{
	CallResult r;
	if (raw >= -kMaxErrno && raw <= -1)
		r.err = static_cast<int>(-raw);
	else
		r.code = static_cast<int32_t>(raw);
	return r;
}

/* Failures of our own, below every -errno: the file is not of the kind asked for. */
constexpr int kDevNotCharDevice = -5001;  /* a device file that is no character device */
constexpr int kDevNotRegularFile = -5002; /* a listing that is no regular file */
constexpr int kDevTooLong = -5003;	  /* a listing longer than kDevListingMax */
constexpr size_t kDevListingMax = 65536;  /* a listing is one page; far more is no listing */

/*
 * An open device file: fd >= 0, -errno, or kDevNotCharDevice. Opening never
 * blocks: a FIFO or other file in the device's place is refused, not waited on.
 */
int DevOpen(const char *path);
/* One ioctl with a buffer of len bytes (NULL, 0 for none). */
CallResult DevIoctl(int fd, unsigned int cmd, void *buf, size_t len);
void DevClose(int fd);
/* The whole text of an attribute file: 0, -errno, kDevNotRegularFile or kDevTooLong. */
int DevReadFile(const char *path, std::string *text);

/*
 * The system clock (CLOCK_REALTIME): 0 or -errno. The real files' layer
 * reads and sets the machine's own; the host platform's keeps a clock of
 * its own, so that no run of rtcsim or its tests ever sets the machine's.
 */
int SysClockGet(struct timespec *ts);
int SysClockSet(const struct timespec *ts);
/* The host platform's layer only: its next SysClockSet fails with -err (rtcsim's fail-sysclock). */
void SysClockFailNextSet(int err);

} // namespace rtcctl

#endif // RTC_TOOLS_RTCCTL_DEV_H
