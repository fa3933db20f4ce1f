// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * Google Benchmark cases for every hot path: the time record, the lookups,
 * the access calls, the ioctl commands through an open file, and the two
 * listings. Each case starts what it needs before its measured loop (the
 * module, its chips and drivers, an open file, mapped user memory) and
 * fails when the loop allocated anything, in the process or through the
 * host kernel's kzalloc.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <rtc/rtc.h>
#include <rtc/rtc_ioctl.h>
#include <rtc_host.h>

#include "bench_env.h"
#include "hot_paths.h"
#include "module/rtc_module.h"
#include "platform/pf_misc.h"
#include "platform/pf_sysfs.h"

namespace rtc_bench
{

namespace
{

using benchmark::State;

bool g_failed = false;

/*
 * Tells the compiler that v is read and written here, so a call's inputs
 * are not constants and its outputs are not dead. (Not DoNotOptimize(v)
 * on an lvalue: Google Benchmark 1.7's "+m,r" form of it miscompiles
 * eight-byte records with GCC, handing the call garbage.)
 */
template <typename T> inline void touch(T &v)
{
	asm volatile("" : : "g"(&v) : "memory");
}

/*
 * The measured loop: body() runs once per iteration and returns whether
 * the call gave the expected result. Reports allocations made inside the
 * loop as counters, and fails the case on any.
 */
template <typename Body> void measure(State &state, Body body)
{
	const AllocSnapshot before = AllocSnapshot::now();
	bool ok = true;
	for (auto _ : state) {
		if (!body()) {
			ok = false;
			break;
		}
	}
	const AllocSnapshot after = AllocSnapshot::now();
	const auto libc = static_cast<double>(after.libc - before.libc);
	const auto kz = static_cast<double>(after.kzalloc - before.kzalloc);
	state.counters["allocs"] = libc;
	state.counters["kzalloc"] = kz;
	if (!ok) {
		g_failed = true;
		state.SkipWithError("the call did not give its expected result");
	} else if (libc != 0 || kz != 0) {
		g_failed = true;
		char msg[128];
		std::snprintf(msg, sizeof msg, "the measured loop allocated: %.0f blocks, %.0f kzalloc calls",
			      libc, kz);
		state.SkipWithError(msg);
	}
}

/* Fails the case when the module did not start as asked; true when it did. */
bool started(State &state, const Module &m)
{
	if (m.error().empty())
		return true;
	g_failed = true;
	state.SkipWithError(m.error().c_str());
	return false;
}

// ---- the time record ----

void time_bcd_to_bin(State &state)
{
	rtc_time_info bcd = kBcdTime, bin;
	measure(state, [&] {
		touch(bcd);
		int r = rtc_time_bcd_to_bin(&bcd, &bin);
		touch(bin);
		return r == 0;
	});
}

void time_bin_to_bcd(State &state)
{
	rtc_time_info bin = kBinTime, bcd;
	measure(state, [&] {
		touch(bin);
		int r = rtc_time_bin_to_bcd(&bin, &bcd);
		touch(bcd);
		return r == 0;
	});
}

void time_check(State &state)
{
	rtc_time_info bin = kBinTime;
	measure(state, [&] {
		touch(bin);
		return rtc_check_time(&bin) == 0;
	});
}

/* 12:34:56.78 -> :57 touches the seconds only; 31 Dec 2023 23:59:59 carries into every field. */
constexpr rtc_time_info kBinNewYearsEve = {0, 59, 59, 23, 7, 31, 12, 23};
constexpr rtc_time_info kBcdNewYearsEve = {0x00, 0x59, 0x59, 0x23, 0x07, 0x31, 0x12, 0x23};

/* The carry works in place, so each iteration starts again from the same record (an 8-byte copy). */
template <const rtc_time_info *From> void time_carry_bin(State &state)
{
	rtc_time_info t;
	measure(state, [&] {
		t = *From;
		touch(t);
		int r = rtc_time_carry_by_second_bin(&t);
		touch(t);
		return r == 0;
	});
}

template <const rtc_time_info *From> void time_carry_bcd(State &state)
{
	rtc_time_info t;
	measure(state, [&] {
		t = *From;
		touch(t);
		int r = rtc_time_carry_by_second_bcd(&t);
		touch(t);
		return r == 0;
	});
}

void time_days_of_week(State &state)
{
	int32_t year = 2024, month = 3, day = 1;
	measure(state, [&] {
		touch(year);
		int r = rtc_days_of_week(year, month, day);
		touch(r);
		return r == 5;
	});
}

// ---- lookups ----

enum class Key { first, last, miss };

void chip_lookup(State &state, int chips, Key key)
{
	Module m(chips);
	if (!started(state, m))
		return;
	const std::string name = key == Key::first  ? Module::chip_name(0)
				 : key == Key::last ? Module::chip_name(chips - 1)
						    : std::string("rtc99");
	const char *k = name.c_str();
	const bool want_hit = key != Key::miss;
	measure(state, [&] {
		touch(k);
		rtc_desc *desc = rtc_chip_find_by_name(k);
		touch(desc);
		return (desc != nullptr) == want_hit;
	});
}

void driver_lookup_last(State &state)
{
	Module m(0, 99);
	if (!started(state, m))
		return;
	const char *k = "drv098";
	measure(state, [&] {
		touch(k);
		rtc_driver *drv = rtc_driver_find_by_name(k);
		touch(drv);
		return drv != nullptr;
	});
}

// ---- access calls by chip name ----

constexpr const char *kChip = "rtc0";

template <typename Call> void access_call(State &state, Call call)
{
	Module m(1);
	if (!started(state, m))
		return;
	measure(state, [&] { return call() == 0; });
}

void access_set_time(State &state)
{
	access_call(state, [] { return drv_rtc_set_time(kChip, &kBinTime); });
}

void access_get_time(State &state)
{
	rtc_time_info t;
	access_call(state, [&] {
		int r = drv_rtc_get_time(kChip, &t);
		touch(t);
		return r;
	});
}

template <int (*Reader)(const char *, uint32_t *)> void access_word(State &state)
{
	uint32_t w;
	access_call(state, [&] {
		int r = Reader(kChip, &w);
		touch(w);
		return r;
	});
}

void access_clear_halt(State &state)
{
	access_call(state, [] { return drv_rtc_clear_halt(kChip); });
}

// ---- ioctl commands through an open file ----

void ioctl_cmd(State &state, unsigned int cmd)
{
	Module m(1);
	if (!started(state, m))
		return;
	int fd = m.open(0);
	if (fd < 0) {
		g_failed = true;
		state.SkipWithError("cannot open /dev/rtc0");
		return;
	}
	UserBuf buf;
	const unsigned long arg = buf.arg();
	measure(state, [&] {
		long r = rtc_host_ioctl(fd, cmd, arg);
		benchmark::ClobberMemory();
		return r == 0;
	});
}

// ---- the listings ----

template <rtc_pf_ssize_t (*Show)(struct kobject *, struct kobj_attribute *, char *)>
void listing(State &state, int chips, int extra_drivers)
{
	Module m(chips, extra_drivers);
	if (!started(state, m))
		return;
	alignas(64) static char page[RTC_PF_SHOW_BUF_SIZE];
	struct kobject *kobj = rtc_get_diag_kobject();
	if (kobj == nullptr) {
		g_failed = true;
		state.SkipWithError("no diagnostics object");
		return;
	}
	rtc_pf_ssize_t len = 0;
	measure(state, [&] {
		len = Show(kobj, nullptr, page);
		touch(page);
		return len > 0;
	});
	state.counters["bytes"] = static_cast<double>(len);
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}

// ---- the platform's floor under a time read ----

void host_msleep_1(State &state)
{
	measure(state, [] {
		rtc_pf_msleep(1);
		return true;
	});
}

} // namespace

bool hot_paths_failed()
{
	return g_failed;
}

void register_hot_paths()
{
	using benchmark::RegisterBenchmark;
	// Wall-clock time throughout: several cases sleep, and a sleep costs no processor time.
	auto reg = [](const char *name, auto fn) { RegisterBenchmark(name, fn)->UseRealTime(); };

	reg("time/bcd_to_bin", time_bcd_to_bin);
	reg("time/bin_to_bcd", time_bin_to_bcd);
	reg("time/check_time", time_check);
	reg("time/carry_bin/second", time_carry_bin<&kBinTime>);
	reg("time/carry_bin/new_year", time_carry_bin<&kBinNewYearsEve>);
	reg("time/carry_bcd/second", time_carry_bcd<&kBcdTime>);
	reg("time/carry_bcd/new_year", time_carry_bcd<&kBcdNewYearsEve>);
	reg("time/days_of_week", time_days_of_week);

	reg("lookup/chip/chips:1/first", [](State &s) { chip_lookup(s, 1, Key::first); });
	reg("lookup/chip/chips:16/first", [](State &s) { chip_lookup(s, 16, Key::first); });
	reg("lookup/chip/chips:16/last", [](State &s) { chip_lookup(s, 16, Key::last); });
	reg("lookup/chip/chips:16/miss", [](State &s) { chip_lookup(s, 16, Key::miss); });
	reg("lookup/driver/drivers:100/last", driver_lookup_last);

	reg("access/set_time", access_set_time);
	reg("access/get_time", access_get_time);
	reg("access/get_batteryalarm", access_word<drv_rtc_get_batteryalarm>);
	reg("access/get_temperature", access_word<drv_rtc_get_temperature>);
	reg("access/clear_halt", access_clear_halt);
	reg("access/get_capability", access_word<drv_rtc_get_capability>);

	reg("ioctl/SET_TIME", [](State &s) { ioctl_cmd(s, RTC_IOCTL_SET_TIME); });
	reg("ioctl/GET_TIME", [](State &s) { ioctl_cmd(s, RTC_IOCTL_GET_TIME); });
	reg("ioctl/GET_BATTERYALARM", [](State &s) { ioctl_cmd(s, RTC_IOCTL_GET_BATTERYALARM); });
	reg("ioctl/GET_TEMPERATURE", [](State &s) { ioctl_cmd(s, RTC_IOCTL_GET_TEMPERATURE); });
	reg("ioctl/CLEAR_HALT", [](State &s) { ioctl_cmd(s, RTC_IOCTL_CLEAR_HALT); });
	reg("ioctl/GET_CAPABILITY", [](State &s) { ioctl_cmd(s, RTC_IOCTL_GET_CAPABILITY); });

	reg("listing/chips:16", [](State &s) { listing<rtc_chiplist_show>(s, 16, 0); });
	reg("listing/drivers:100", [](State &s) { listing<rtc_drvlist_show>(s, 0, 99); });

	reg("host/msleep_1ms", host_msleep_1);
}

} // namespace rtc_bench
