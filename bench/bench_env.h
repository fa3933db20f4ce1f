/* SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause) */
/*
 * What every measurement shares: the module started on the host platform
 * with a board of N chips, all served by a driver that answers at once, a
 * number of further registered drivers, and open device files with user
 * memory mapped for their ioctl arguments; plus the allocation check of a
 * measured loop.
 */
#ifndef RTC_BENCH_ENV_H
#define RTC_BENCH_ENV_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <rtc/rtc.h>

namespace rtc_bench
{

/* The record the null driver hands out, BCD: 2024-03-01T12:34:56.78, a Friday. */
extern const rtc_time_info kBcdTime;
/* The same time, binary. */
extern const rtc_time_info kBinTime;

/* Name of the driver every benchmark chip names. */
inline constexpr const char *kNullDriver = "null";

/*
 * The module running on a board of `chips` chips named rtc0, rtc1, ...,
 * each bound to the null driver, with `extra_drivers` more drivers
 * (drv000, drv001, ...) registered after it. Started by the constructor
 * and stopped by the destructor, outside any measured loop.
 */
class Module
{
      public:
	explicit Module(int chips, int extra_drivers = 0);
	~Module();
	Module(const Module &) = delete;
	Module &operator=(const Module &) = delete;

	/* Empty when everything started; else what failed. */
	const std::string &error() const { return error_; }

	/* Opens /dev/<chip i>; a negative errno on failure. */
	int open(int chip);
	static std::string chip_name(int i) { return "rtc" + std::to_string(i); }

      private:
	std::string error_;
	std::deque<std::string> strings_; /* the board table keeps pointers into these */
	std::vector<rtc_chip_cfg> table_;
	std::deque<rtc_driver> drivers_;
	std::vector<int> fds_;
	bool started_ = false;
};

/*
 * User memory for one ioctl argument, mapped readable and writable for as
 * long as it lives; holds a valid binary time for set-time.
 */
class UserBuf
{
      public:
	UserBuf();
	~UserBuf();
	UserBuf(const UserBuf &) = delete;
	UserBuf &operator=(const UserBuf &) = delete;
	unsigned long arg() const { return addr_; }
	const rtc_time_info &time() const { return u_.time; }
	/* The buffer itself, as the program sees it; arg() is its user address, which only copies reach. */
	rtc_time_info *record() { return &u_.time; }
	uint32_t word() const { return u_.word; }

      private:
	/* A line of its own, so that threads' copies to their own buffers do not share one. */
	alignas(64) union {
		rtc_time_info time;
		uint32_t word;
	} u_;
	unsigned long addr_ = 0; /* u_'s user address */
};

/* Allocation counts at one moment: the process's, and the host kernel's kzalloc calls. */
struct AllocSnapshot {
	unsigned long long libc;
	unsigned int kzalloc;
	static AllocSnapshot now();
};

} // namespace rtc_bench

#endif /* RTC_BENCH_ENV_H */
