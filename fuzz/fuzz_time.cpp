// Time record properties on arbitrary bytes: decoding never leaves the
// record, a valid record survives encode and decode, and the one-second
// carry yields a valid record or year 100; the BCD carry changes the
// caller's record only on success.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <elog_host.h>
#include <rtc/rtc.h>
#include <rtc/rtc_time.h>

namespace
{

void Check(bool ok)
{
	if (!ok)
		std::abort();
}

/* Exactly eight bytes on the heap, so AddressSanitizer sees any byte past the record. */
std::unique_ptr<rtc_time_info> Record(const uint8_t *bytes)
{
	auto r = std::make_unique<rtc_time_info>();
	std::memcpy(r.get(), bytes, sizeof *r);
	return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < sizeof(rtc_time_info))
		return 0;
	elog_host_clear();
	auto bcd = Record(data);
	auto bin = std::make_unique<rtc_time_info>();
	const int decoded = rtc_time_bcd_to_bin(bcd.get(), bin.get());
	Check(decoded == 0 || decoded == -1);
	Check((decoded == 0) == (rtc_check_time(bin.get()) == 0));

	// The same bytes read as a binary record.
	auto raw = Record(data);
	if (rtc_check_time(raw.get()) == 0) {
		auto enc = std::make_unique<rtc_time_info>();
		auto back = std::make_unique<rtc_time_info>();
		Check(rtc_time_bin_to_bcd(raw.get(), enc.get()) == 0);
		Check(rtc_time_bcd_to_bin(enc.get(), back.get()) == 0);
		Check(std::memcmp(raw.get(), back.get(), sizeof *raw) == 0);

		auto carried = Record(data);
		const int r = rtc_time_carry_by_second_bin(carried.get());
		Check((r == 0 && rtc_check_time(carried.get()) == 0) || (r == -1 && carried->year == 100));
		Check(carried->ms == 0);
	} else {
		auto enc = Record(data + (size >= 16 ? 8 : 0));
		auto before = Record(data + (size >= 16 ? 8 : 0));
		Check(rtc_time_bin_to_bcd(raw.get(), enc.get()) == -1);
		Check(std::memcmp(enc.get(), before.get(), sizeof *enc) == 0);
	}

	// The BCD carry: the caller's record is written only on success, and then decodes.
	auto bcd_carry = Record(data);
	const int c = rtc_time_carry_by_second_bcd(bcd_carry.get());
	if (c == 0) {
		auto out = std::make_unique<rtc_time_info>();
		Check(rtc_time_bcd_to_bin(bcd_carry.get(), out.get()) == 0);
	} else {
		Check(c == -1);
		Check(std::memcmp(bcd_carry.get(), data, sizeof(rtc_time_info)) == 0);
		Check(elog_host_count() == 1);
	}
	return 0;
}
