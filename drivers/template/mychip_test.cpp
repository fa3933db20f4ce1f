// The driver template run against the real framework on the host, as the
// guide says to try a copy: bound by the board, its time set and read back
// through the framework, the calls it leaves out answered by the framework,
// and a reload finding the same chip.
#include <cstdio>
#include <cstring>

#include <bcdb_host.h>
#include <elog_host.h>
#include <rtc/rtc.h>
#include <rtc_host.h>

#include "mychip.h"

namespace
{

int g_failures = 0;

void Check(bool ok, const char *what)
{
	if (!ok) {
		std::fprintf(stderr, "FAIL %s\n", what);
		++g_failures;
	}
}

} // namespace

int main()
{
	rtc_chip_cfg table[] = {{"clk0", MYCHIP_DRV_NAME, "i2c-0", 0, {0, 0, 0}},
				{"clk1", MYCHIP_DRV_NAME, "i2c-0", 1, {0, 0, 0}},
				{nullptr, nullptr, nullptr, 0, {0, 0, 0}}};
	rtc_host_reset();
	elog_host_clear();
	bcdb_host_set_table(table);
	Check(rtc_module_init() == 0, "the module starts");
	Check(mychip_load() == 0, "the driver registers");

	const rtc_time_info when = {78, 56, 34, 12, 5, 1, 3, 24};
	const rtc_time_info other = {0, 0, 0, 8, 1, 6, 5, 25};
	rtc_time_info got{};
	Check(drv_rtc_set_time("clk0", &when) == 0, "set clk0");
	Check(drv_rtc_set_time("clk1", &other) == 0, "set clk1");
	Check(drv_rtc_get_time("clk0", &got) == 0 && std::memcmp(&got, &when, sizeof got) == 0,
	      "clk0 reads back what was set");
	uint32_t word = 0;
	Check(drv_rtc_get_capability("clk1", &word) == 0 && word == MYCHIP_CAP_HUNDREDTHS,
	      "the capability word");
	Check(drv_rtc_get_batteryalarm("clk0", &word) != 0,
	      "no battery-alarm function: the framework refuses");
	Check(drv_rtc_clear_halt("clk0") != 0, "no clear-halt function: the framework refuses");

	Check(mychip_unload() == 0, "the driver unregisters");
	Check(drv_rtc_get_time("clk0", &got) != 0, "unbound, the chip has no driver");
	Check(mychip_load() == 0, "the driver registers again");
	Check(drv_rtc_get_time("clk1", &got) == 0 && std::memcmp(&got, &other, sizeof got) == 0,
	      "after a reload each chip is found again by name");
	Check(mychip_unload() == 0, "the driver unregisters again");

	rtc_module_exit();
	bcdb_host_set_table(nullptr);
	Check(rtc_host_leaks() == 0, "nothing left behind");
	if (g_failures == 0)
		std::puts("mychip template: all checks passed");
	return g_failures == 0 ? 0 : 1;
}
