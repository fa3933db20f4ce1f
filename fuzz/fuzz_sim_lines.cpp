// rtcsim's command lines, arbitrary ones, one after another on the default
// board: rtcctl lines against the simulated nodes, fault injection, failed
// kernel services, restarts, driver loads. Properties: no crash and no
// misuse of the host kernel (which aborts on one, as a stop without a start);
// every line ends 0, 1 or 2; a number that is not decimal digits, and a
// line with a NUL, is refused as bad; a line refused as bad (2) changes nothing: no
// kernel call, no event-log message; and whatever ran, the stop at the end
// leaves no kernel resource behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <elog_host.h>
#include <rtc_host.h>

#include "board.h"
#include "sim.h"

namespace
{

void Check(bool ok)
{
	if (!ok)
		std::abort();
}

FILE *DevNull()
{
	static FILE *f = std::fopen("/dev/null", "w");
	return f;
}

constexpr size_t kMaxLines = 24;

/*
 * rtcctl's commands that wait for a clock to move: on the fixed clock they
 * wait until their bound (tosys, compare: seconds; compare --for: up to a
 * day) or, watch, until interrupted; set now and fromsys wait for the
 * system clock's next second. Left out, by any spelling that could reach
 * them.
 */
bool WaitsOnTheClock(const std::string &line)
{
	for (const char *word : {"watch", "tosys", "compare", "now", "fromsys"})
		if (line.find(word) != std::string::npos)
			return true;
	return false;
}

/* "advance X" or "tick X" with an X that is not decimal digits alone: never taken. */
bool NonDecimalCount(const std::string &line)
{
	const size_t start = line.find_first_not_of(" \t");
	if (start == std::string::npos || line.find('#') != std::string::npos)
		return false;
	for (const char *command : {"advance ", "tick "}) {
		if (line.compare(start, std::strlen(command), command) != 0)
			continue;
		const size_t v = line.find_first_not_of(" \t", start + std::strlen(command));
		if (v == std::string::npos)
			return false;
		const size_t end = line.find_first_of(" \t\r\v\f", v);
		const std::string word =
			line.substr(v, end == std::string::npos ? std::string::npos : end - v);
		return word.find_first_not_of("0123456789") != std::string::npos;
	}
	return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string error;
	auto chips = rtcsim::ParseBoard(rtcsim::kDefaultBoard, "(default board)", &error);
	Check(chips.has_value());
	{
		rtcsim::Sim sim(std::move(*chips), DevNull(), DevNull(), true);
		Check(sim.Start() == 0);
		const std::string input(reinterpret_cast<const char *>(data), size);
		size_t at = 0;
		for (size_t n = 0; n < kMaxLines && at <= input.size(); ++n) {
			size_t nl = input.find('\n', at);
			if (nl == std::string::npos)
				nl = input.size();
			const std::string line = input.substr(at, nl - at);
			at = nl + 1;
			if (rtcsim::Sim::IsQuit(line))
				break;
			if (WaitsOnTheClock(line))
				continue;
			const unsigned int calls = rtc_host_call_count(RTC_HOST_ANY_CALL);
			const size_t logged = elog_host_count();
			const int r = sim.Execute(line);
			Check(r == 0 || r == 1 || r == 2);
			Check(r == 2 || (line.find('\0') == std::string::npos && !NonDecimalCount(line)));
			if (r == 2)
				Check(rtc_host_call_count(RTC_HOST_ANY_CALL) == calls &&
				      elog_host_count() == logged);
		}
		rtc_host_fail_clear();
		Check(sim.Stop() == 0);
	}
	Check(rtc_host_leaks() == 0);
	return 0;
}
