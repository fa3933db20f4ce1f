// rtcctl's time argument on arbitrary text. Properties: no crash; a refused
// text says why and yields no record; an accepted one is a record the
// framework validates, with the weekday the framework's calendar gives,
// and it round-trips: printed and parsed again it is the same record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <rtc/rtc_time.h>

#include "rtcctl.h"

namespace
{

void Check(bool ok)
{
	if (!ok)
		std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string text(reinterpret_cast<const char *>(data), size);
	std::string why;
	const std::optional<rtc_time_info> t = rtcctl::ParseTime(text, &why);
	if (!t) {
		Check(!why.empty());
		return 0;
	}
	Check(why.empty());
	Check(rtc_check_time(&*t) == 0);
	Check(t->day_of_week == rtc_days_of_week(t->year, t->month, t->day_of_month));
	const std::string printed = rtcctl::FormatTime(*t);
	std::string again_why;
	const std::optional<rtc_time_info> again = rtcctl::ParseTime(printed, &again_why);
	Check(again.has_value());
	Check(std::memcmp(&*again, &*t, sizeof *t) == 0);
	Check(rtcctl::FormatTime(*again) == printed);
	// The date and time of day are the text's own digits.
	Check(text.compare(0, 4, printed, 0, 4) == 0 && text.compare(5, 2, printed, 5, 2) == 0 &&
	      text.compare(8, 2, printed, 8, 2) == 0 && text.compare(11, 8, printed, 11, 8) == 0);
	return 0;
}
