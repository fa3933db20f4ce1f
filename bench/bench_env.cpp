// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#include "bench_env.h"

#include <bcdb_host.h>
#include <elog_host.h>
#include <rtc_host.h>

#include <cstdio>

#include "alloc_count.h"
#include "registry/rtc_registry.h"

namespace rtc_bench
{

namespace
{

// Hands out a valid BCD record, so drv_get_time_bin decodes it on the first attempt and neither
// retries nor logs.
int null_time_out(rtc_desc *, rtc_time_info *bcd)
{
	*bcd = kBcdTime;
	return 0;
}

int null_time_in(rtc_desc *, const rtc_time_info *)
{
	return 0;
}

int null_word(rtc_desc *, uint32_t *word)
{
	*word = 0;
	return 0;
}

int null_plain(rtc_desc *)
{
	return 0;
}

/* A driver that does no work: every entry point answers at once. */
constexpr rtc_drv_ops kNullOps = {
	.init = null_plain,
	.set_time = null_time_in,
	.get_time = null_time_out,
	.get_batteryalarm = null_word,
	.get_temperature = null_word,
	.clear_halt = null_plain,
	.reserved1 = nullptr,
	.reserved2 = nullptr,
	.exit = null_plain,
	.get_capability = null_word,
};

// Text longer than 127 characters is cut by snprintf, not overrun.
std::string errstr(const char *what, long r)
{
	char buf[128];
	std::snprintf(buf, sizeof buf, "%s failed: %ld", what, r);
	return buf;
}

} // namespace

// Fields run from the smallest unit up, with the weekday between hour and day: 0x78 here and 78
// below are the same hundredths.
const rtc_time_info kBcdTime = {0x78, 0x56, 0x34, 0x12, 0x05, 0x01, 0x03, 0x24};
const rtc_time_info kBinTime = {78, 56, 34, 12, 5, 1, 3, 24};

// Failures are left in error_ rather than thrown, so the destructor still runs and must cope with
// a start that stopped at any step.
Module::Module(int chips, int extra_drivers)
{
	rtc_host_reset();
	elog_host_clear();
	if (rtc_host_leaks() != 0) {
		error_ = "host kernel resources left over from an earlier run";
		return;
	}
	table_.reserve(static_cast<size_t>(chips) + 1);
	for (int i = 0; i < chips; ++i) {
		// A deque never moves its elements when it grows at the end, so earlier c_str() pointers
		// stay valid, even for short strings stored inside the object.
		const char *chip = strings_.emplace_back(chip_name(i)).c_str();
		const char *bus = strings_.emplace_back("i2c-" + std::to_string(i)).c_str();
		table_.push_back({chip, kNullDriver, bus, 0, {0, 0, 0}});
	}
	// The table is handed over as a bare pointer without a length; this empty entry closes it.
	table_.push_back({});
	bcdb_host_set_table(table_.data());
	int r = rtc_module_init();
	if (r != 0) {
		error_ = errstr("rtc_module_init", r);
		return;
	}
	started_ = true;

	// Every entry is built before the first is registered. The null driver comes first, since the
	// chips name it.
	drivers_.push_back({{nullptr, nullptr}, kNullDriver, &kNullOps});
	for (int i = 0; i < extra_drivers; ++i) {
		char name[16];
		std::snprintf(name, sizeof name, "drv%03d", i);
		drivers_.push_back({{nullptr, nullptr}, strings_.emplace_back(name).c_str(), &kNullOps});
	}
	for (rtc_driver &drv : drivers_) {
		r = rtc_driver_register(&drv);
		if (r != 0) {
			error_ = errstr("rtc_driver_register", r);
			drv.name = nullptr; /* not registered: not unregistered either */
			return;
		}
	}
	// Registration succeeding is not enough: each chip must also have an operations table, or the
	// measured calls would fail.
	for (int i = 0; i < chips; ++i) {
		rtc_desc *desc = rtc_chip_find_by_name(table_[static_cast<size_t>(i)].chip_name);
		if (desc == nullptr || rtc_ops_load(desc) == nullptr) {
			error_ = "chip " + chip_name(i) + " is not bound";
			return;
		}
	}
}

Module::~Module()
{
	for (int fd : fds_)
		(void)rtc_host_close(fd);
	for (auto it = drivers_.rbegin(); it != drivers_.rend(); ++it) {
		// After a failed registration the later entries still have names but were never
		// registered; comparing addresses skips them.
		if (it->name != nullptr && rtc_driver_find_by_name(it->name) == &*it)
			(void)rtc_driver_unregister(it->name);
	}
	if (started_)
		rtc_module_exit();
	// The table and its strings die with this object, so the host must let go of them first.
	bcdb_host_set_table(nullptr);
	if (rtc_host_leaks() != 0)
		std::fprintf(stderr, "rtc_bench: %ld host kernel resources left after stop\n",
			     rtc_host_leaks());
}

int Module::open(int chip)
{
	int fd = rtc_host_open(("/dev/" + chip_name(chip)).c_str());
	if (fd >= 0)
		fds_.push_back(fd);
	return fd;
}

UserBuf::UserBuf()
{
	// The word shares these bytes, so a command that returns a word overwrites the start of the
	// time.
	u_.time = kBinTime;
	addr_ = rtc_host_user_map(&u_, sizeof u_, RTC_HOST_USER_READ | RTC_HOST_USER_WRITE);
	if (addr_ == 0)
		std::fprintf(stderr, "rtc_bench: cannot map user memory\n");
}

UserBuf::~UserBuf()
{
	if (addr_ != 0)
		rtc_host_user_unmap(addr_);
}

AllocSnapshot AllocSnapshot::now()
{
	// The host kernel's count first: its first use builds the kernel's state, which allocates.
	const unsigned int kz = rtc_host_call_count(RTC_HOST_KZALLOC);
	return {rtc_bench_allocations(), kz};
}

} // namespace rtc_bench
