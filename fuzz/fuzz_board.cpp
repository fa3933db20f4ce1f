// Arbitrary board tables: names of any length and bytes, duplicates, NULL
// fields, more records than minors, a driver that may match, and at times a
// failing kernel call. Start then stop must leave nothing behind, and every
// listed chip must have a valid, unique name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <bcdb_host.h>
#include <diag_host.h>
#include <elog_host.h>
#include <rtc/rtc.h>
#include <rtc_host.h>

namespace
{

void Check(bool ok)
{
	if (!ok)
		std::abort();
}

/* Reads the input front to back; past its end everything is zero. */
struct Reader {
	const uint8_t *data;
	size_t size;
	size_t at = 0;
	uint8_t Byte() { return at < size ? data[at++] : 0; }
	/* A name of 0..40 bytes, or NULL. Bytes are taken as they come, NUL included. */
	const char *Name(std::deque<std::string> &store)
	{
		uint8_t len = Byte();
		if (len == 0xFF)
			return nullptr;
		len %= 41;
		std::string s;
		for (uint8_t i = 0; i < len; ++i)
			s.push_back(static_cast<char>(Byte() % 4 == 0 ? 'a' + Byte() % 3 : Byte()));
		store.push_back(s);
		return store.back().c_str();
	}
};

int Init(rtc_desc *)
{
	return 0;
}
const rtc_drv_ops kOps = {Init, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, Init, nullptr};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Reader in{data, size};
	rtc_host_reset();
	elog_host_clear();
	const uint8_t fail_at = in.Byte();
	const uint8_t records = in.Byte() % 24;
	std::deque<std::string> store;
	std::vector<rtc_chip_cfg> table;
	for (uint8_t i = 0; i < records; ++i) {
		rtc_chip_cfg cfg = {};
		cfg.chip_name = in.Name(store);
		cfg.drv_name = in.Name(store);
		cfg.bus_name = in.Name(store);
		cfg.bus_type = static_cast<int8_t>(in.Byte());
		if (cfg.chip_name == nullptr)
			cfg.chip_name = ""; /* a NULL chip name would end the table here */
		table.push_back(cfg);
	}
	table.push_back({});
	std::deque<std::string> drv_store;
	rtc_driver drv = {{}, in.Name(drv_store), &kOps};
	const bool with_driver = drv.name != nullptr && in.Byte() % 2 == 0;

	if (fail_at < 40)
		rtc_host_fail_nth(RTC_HOST_ANY_CALL, fail_at + 1u, -12);
	bcdb_host_set_table(table.data());
	const bool driver_registered = with_driver && rtc_driver_register(&drv) == 0;
	const int r = rtc_module_init();
	rtc_host_fail_clear();
	if (r == 0) {
		char page[4096];
		Check(rtc_host_sysfs_read("/sys/kernel/rtc_chip/rtc_chip_list", page, sizeof page) < 4096);
		int listed = 0;
		for (const rtc_chip_cfg &cfg : table) {
			if (cfg.chip_name == nullptr)
				break;
			rtc_desc *desc = rtc_chip_find_by_name(cfg.chip_name);
			if (desc != nullptr) {
				Check(std::strcmp(desc->cfg->chip_name, cfg.chip_name) == 0);
				Check(std::strlen(cfg.chip_name) >= 1 && std::strlen(cfg.chip_name) <= 32);
				listed += desc->cfg == &cfg;
			}
		}
		Check(listed <= 16);
		rtc_module_exit();
	}
	if (driver_registered)
		Check(rtc_driver_unregister(drv.name) == 0);
	Check(rtc_host_leaks() == 0);
	Check(elog_host_channels() == 0);
	Check(diag_host_registrations() == 0);
	bcdb_host_set_table(nullptr);
	return 0;
}
