// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/* The board-configuration stand-in: hands back whatever table the host program set. */
#include <atomic>

#include "bcdb.h"
#include "bcdb_host.h"
#include "host_internal.h"

namespace
{

std::atomic<struct rtc_chip_cfg *> g_table{nullptr};
std::atomic<unsigned int> g_calls{0};

} // namespace

extern "C" {

struct rtc_chip_cfg *bcdb_get_rtc_cfg(void)
{
	rtc_host::might_sleep("bcdb_get_rtc_cfg");
	rtc_host_trace("bcdb_get_rtc_cfg");
	g_calls++;
	return g_table.load();
}

void bcdb_host_set_table(struct rtc_chip_cfg *table)
{
	g_table = table;
	g_calls = 0;
}

unsigned int bcdb_host_calls(void)
{
	return g_calls.load();
}

} /* extern "C" */
