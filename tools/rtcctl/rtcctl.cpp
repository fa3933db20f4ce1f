// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtcctl's commands. Every argument is parsed and every given time checked
 * before the device file is opened, so bad input never reaches a chip.
 * The status words are the chip driver's own: shown, never interpreted.
 */
#include "rtcctl.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <csignal>

#include <rtc/rtc_ioctl.h>
#include <rtc/rtc_result.h>
#include <rtc/rtc_time.h>

#include "rtcctl_dev.h"

/*
 * The build names the banner (CMake: project version and git revision). A
 * build that does not, such as a bare compiler line, still builds and says so.
 */
#ifndef RTC_VERSION_BANNER
#define RTC_VERSION_BANNER "(no version given to this build)"
#endif

namespace rtcctl
{
namespace
{

constexpr const char *kDefaultDevice = "/dev/rtc0";
constexpr const char *kDefaultSysfs = "/sys/kernel/rtc_chip";

const char *const kWeekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
				 "Friday", "Saturday", "Sunday"};
const char *const kMonths[] = {"January", "February", "March",	   "April",   "May",	  "June",
			       "July",	  "August",   "September", "October", "November", "December"};

/* ---- JSON: one flat object per command, keys in the order written ---- */

/* Length of the well-formed UTF-8 sequence at s[at], or 0 (overlong, surrogate, past U+10FFFF, cut short). */
size_t Utf8Length(const std::string &s, size_t at)
{
	const auto byte = [&](size_t i) {
		return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0u;
	};
	const unsigned c = byte(0);
	const auto tail = [&](size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
	if (c < 0x80)
		return 1;
	if (c >= 0xC2 && c <= 0xDF)
		return tail(1) ? 2 : 0;
	if (c >= 0xE0 && c <= 0xEF) {
		const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
		return byte(1) >= lo && byte(1) <= hi && tail(2) ? 3 : 0;
	}
	if (c >= 0xF0 && c <= 0xF4) {
		const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
		return byte(1) >= lo && byte(1) <= hi && tail(2) && tail(3) ? 4 : 0;
	}
	return 0;
}

/* A JSON string of any bytes: each byte that is not part of well-formed UTF-8 becomes U+FFFD. */
std::string Quote(const std::string &s)
{
	std::string out = "\"";
	for (size_t at = 0; at < s.size();) {
		const unsigned char c = static_cast<unsigned char>(s[at]);
		if (c >= 0x80) {
			const size_t n = Utf8Length(s, at);
			out += n == 0 ? std::string("\\ufffd") : s.substr(at, n);
			at += n == 0 ? 1 : n;
			continue;
		}
		++at;
		switch (c) {
		case '"':
			out += "\\\"";
			break;
		case '\\':
			out += "\\\\";
			break;
		case '\n':
			out += "\\n";
			break;
		case '\r':
			out += "\\r";
			break;
		case '\t':
			out += "\\t";
			break;
		default:
			if (c < 0x20) {
				char buf[8];
				std::snprintf(buf, sizeof buf, "\\u%04x", c);
				out += buf;
			} else {
				out += static_cast<char>(c);
			}
		}
	}
	return out + "\"";
}

class JsonObject
{
      public:
	JsonObject &Str(const char *key, const std::string &v) { return Raw(key, Quote(v)); }
	JsonObject &Num(const char *key, long long v) { return Raw(key, std::to_string(v)); }
	JsonObject &Bool(const char *key, bool v) { return Raw(key, v ? "true" : "false"); }
	JsonObject &Raw(const char *key, const std::string &json)
	{
		text_ += (text_.size() > 1 ? "," : "") + Quote(key) + ":" + json;
		return *this;
	}
	std::string Text() const { return text_ + "}"; }

      private:
	std::string text_ = "{";
};

std::string Hex32(uint32_t v)
{
	char buf[16];
	std::snprintf(buf, sizeof buf, "0x%08x", v);
	return buf;
}

/* ---- commands ---- */

enum class Kind { Show, Set, SetNow, Alarm, Temp, Caps, ClearHalt, List, ToSys, Compare, Watch };

struct Command {
	Kind kind;
	std::string name;
	int op; /* the framework's operation its device call is, or -1 */
	rtc_time_info time{};
};

/* The three status words: one command each, the same steps. */
struct WordCommand {
	Kind kind;
	unsigned int ioctl;
	const char *label;
};
const WordCommand kWordCommands[] = {
	{Kind::Alarm, RTC_IOCTL_GET_BATTERYALARM, "battery-alarm word"},
	{Kind::Temp, RTC_IOCTL_GET_TEMPERATURE, "temperature word"},
	{Kind::Caps, RTC_IOCTL_GET_CAPABILITY, "capability word"},
};

struct Options {
	std::string device;
	std::string sysfs = kDefaultSysfs;
	bool json = false;
	long compare_for_s = 0; /* compare: the interval of a drift measurement; 0 for the offset alone */
	long watch_count = 0;	/* watch: the readings to show; 0 until interrupted */
	bool force = false;	/* tosys: apply a chip time from before this build */
	std::vector<Command> commands;
};

/* A second edge comes within a second on a running chip; twice that leaves room for a slow bus. */
constexpr long kEdgeWaitMs = 2000;
/* Between two readings of a chip waiting for its edge: well under the 10 ms the edge is caught in. */
constexpr long kEdgePollUs = 1000;
/* Between two readings of a watched chip. */
constexpr long kWatchPollUs = 10000;

/*
 * SIGINT and SIGTERM end a watch after the line it is printing, and a
 * compare's interval; the command line ends there too.
 */
volatile sig_atomic_t g_interrupted = 0;

/*
 * The errno of the first write to standard output that failed in this run,
 * taken when it failed: by the time the stream is checked again, errno says
 * something else (a sleep's EINTR). Told is set once it has been reported.
 */
struct OutputState {
	int err = 0;
	bool told = false;
};
OutputState g_output;

/* vfprintf, noting the errno of the first failure. */
void Put(FILE *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void Put(FILE *out, const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	const int n = std::vfprintf(out, format, ap);
	va_end(ap);
	if ((n < 0 || std::ferror(out)) && g_output.err == 0)
		g_output.err = errno != 0 ? errno : EIO;
}

/* Whatever was put is written out: 0, or the errno of the first write that failed. */
int FlushOutput(FILE *out)
{
	if (std::fflush(out) != 0 && g_output.err == 0)
		g_output.err = errno != 0 ? errno : EIO;
	if (std::ferror(out) && g_output.err == 0)
		g_output.err = EIO;
	return g_output.err;
}

/* Standard output, once flushed, took everything; else a message (once a run) and false. */
bool OutputWritten(FILE *out, FILE *err)
{
	const int e = FlushOutput(out);
	if (e == 0)
		return true;
	if (!g_output.told)
		std::fprintf(err, "rtcctl: cannot write the output: %s\n", std::strerror(e));
	g_output.told = true;
	return false;
}

void OnInterrupt(int)
{
	g_interrupted = 1;
}

/* The handlers of SIGINT and SIGTERM for as long as it lives, the earlier ones put back after. */
class InterruptScope
{
      public:
	InterruptScope()
	{
		g_interrupted = 0;
		struct sigaction sa {
		};
		sa.sa_handler = OnInterrupt;
		sigemptyset(&sa.sa_mask);
		(void)sigaction(SIGINT, &sa, &old_int_);
		(void)sigaction(SIGTERM, &sa, &old_term_);
	}
	~InterruptScope()
	{
		(void)sigaction(SIGINT, &old_int_, nullptr);
		(void)sigaction(SIGTERM, &old_term_, nullptr);
	}
	InterruptScope(const InterruptScope &) = delete;
	InterruptScope &operator=(const InterruptScope &) = delete;

      private:
	struct sigaction old_int_ {
	};
	struct sigaction old_term_ {
	};
};

double MonotonicSeconds()
{
	struct timespec ts {
	};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void SleepMicroseconds(int64_t us)
{
	struct timespec ts = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
	(void)nanosleep(&ts, nullptr);
}

/* Sleeps for us, or less when SIGINT or SIGTERM comes first: false then. */
bool SleepUnlessInterrupted(int64_t us)
{
	const double until = MonotonicSeconds() + static_cast<double>(us) / 1e6;
	for (double now = MonotonicSeconds(); now < until && g_interrupted == 0; now = MonotonicSeconds())
		SleepMicroseconds(std::min<int64_t>(static_cast<int64_t>((until - now) * 1e6) + 1, 100000));
	return g_interrupted == 0;
}

/*
 * The day this rtcctl was built, as seconds since 1970 at its midnight
 * (UTC), from the compiler's __DATE__, "Mmm dd yyyy" (which a reproducible
 * build takes from SOURCE_DATE_EPOCH). No clock that is running right can
 * read earlier.
 */
int64_t BuildDay(std::string *text)
{
	static const char kNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
	const char *date = __DATE__;
	struct tm tm {
	};
	tm.tm_mon = static_cast<int>((std::strstr(kNames, std::string(date, 3).c_str()) - kNames) / 3);
	tm.tm_mday = std::atoi(date + 4);
	tm.tm_year = std::atoi(date + 7) - 1900;
	char buf[48];
	std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
	*text = buf;
	return static_cast<int64_t>(timegm(&tm));
}

/* A chip's record as seconds since 1970 (UTC), the hundredths left out. */
int64_t ChipSeconds(const rtc_time_info &t)
{
	struct tm tm {
	};
	tm.tm_year = 100 + t.year;
	tm.tm_mon = t.month - 1;
	tm.tm_mday = t.day_of_month;
	tm.tm_hour = t.hour;
	tm.tm_min = t.min;
	tm.tm_sec = t.second;
	return static_cast<int64_t>(timegm(&tm));
}

/* The same as a JSON number, which has no '+'. */
std::string JsonDecimal(double v, int decimals);

double ChipTime(const rtc_time_info &t)
{
	return static_cast<double>(ChipSeconds(t)) + t.ms / 100.0;
}

double Seconds(const struct timespec &ts)
{
	return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string Signed(double v, int decimals)
{
	char buf[48];
	std::snprintf(buf, sizeof buf, "%+.*f", decimals, v);
	/* No -0.00: a value that rounds to nought has no sign. */
	if (buf[0] == '-' && std::strspn(buf + 1, "0.") == std::strlen(buf + 1))
		buf[0] = '+';
	return buf;
}

std::string JsonDecimal(double v, int decimals)
{
	const std::string s = Signed(v, decimals);
	return s[0] == '+' ? s.substr(1) : s;
}

class Runner
{
      public:
	Runner(const Options &opt, FILE *out, FILE *err) : opt_(opt), out_(out), err_(err) {}
	~Runner()
	{
		if (fd_ >= 0)
			DevClose(fd_);
	}
	Runner(const Runner &) = delete;
	Runner &operator=(const Runner &) = delete;

	int Run(const Command &c)
	{
		switch (c.kind) {
		case Kind::Show:
			return Show(c);
		case Kind::Set:
			return Set(c, c.time);
		case Kind::SetNow:
			return SetNow(c);
		case Kind::ClearHalt:
			return ClearHalt(c);
		case Kind::List:
			return List(c);
		case Kind::ToSys:
			return ToSys(c);
		case Kind::Compare:
			return Compare(c);
		case Kind::Watch:
			return Watch(c);
		case Kind::Alarm:
		case Kind::Temp:
		case Kind::Caps:
			break;
		}
		for (const WordCommand &w : kWordCommands)
			if (w.kind == c.kind)
				return Word(c, w);
		return kExitUsage;
	}

      private:
	JsonObject Begin(const Command &c, bool with_device = true) const
	{
		JsonObject j;
		j.Str("command", c.name);
		if (with_device)
			j.Str("device", opt_.device);
		return j;
	}

	void Emit(const JsonObject &j) const { Put(out_, "%s\n", j.Text().c_str()); }

	/*
	 * A failed call on what (the device, or for list the listing file): the
	 * errno's text, or the value as the framework's code in hex and in words.
	 */
	int Failed(const Command &c, const CallResult &r, const std::string &what) const
	{
		JsonObject j = Begin(c, c.kind != Kind::List);
		if (c.kind == Kind::List)
			j.Str("file", what);
		j.Bool("ok", false);
		if (r.err != 0) {
			std::fprintf(err_, "rtcctl: %s: %s: %s (errno %d)\n", c.name.c_str(), what.c_str(),
				     std::strerror(r.err), r.err);
			j.Num("errno", r.err).Str("error", std::strerror(r.err));
		} else {
			const std::string hex = Hex32(static_cast<uint32_t>(r.code));
			const std::string meaning = CodeMeaning(r.code, c.op);
			std::fprintf(err_, "rtcctl: %s: %s: failed with code %s (%d)%s%s\n", c.name.c_str(),
				     what.c_str(), hex.c_str(), r.code, meaning.empty() ? "" : ": ",
				     meaning.c_str());
			j.Str("code", hex).Num("result", r.code);
			if (!meaning.empty())
				j.Str("meaning", meaning);
		}
		if (opt_.json)
			Emit(j);
		return kExitCallFailed;
	}

	/* A failure of the device access layer's own (DevOpen, DevReadFile), or an errno. */
	int FileFailed(const Command &c, int e, const std::string &path) const
	{
		const char *own = e == kDevNotCharDevice    ? "not a character device"
				  : e == kDevNotRegularFile ? "not a regular file"
							    : nullptr;
		const std::string too_long =
			"longer than " + std::to_string(kDevListingMax) + " bytes: not a listing";
		if (own == nullptr && e != kDevTooLong) {
			CallResult r;
			r.err = -e;
			return Failed(c, r, path);
		}
		const std::string why = own != nullptr ? own : too_long;
		std::fprintf(err_, "rtcctl: %s: %s: %s\n", c.name.c_str(), path.c_str(), why.c_str());
		if (opt_.json)
			Emit(Begin(c, c.kind != Kind::List)
				     .Bool("ok", false)
				     .Str("file", path)
				     .Str("error", why));
		return kExitCallFailed;
	}

	/* Opens the device file on first use; 0, or the exit status of the failure. */
	int Open(const Command &c)
	{
		if (fd_ >= 0)
			return 0;
		int fd = DevOpen(opt_.device.c_str());
		if (fd < 0)
			return FileFailed(c, fd, opt_.device);
		fd_ = fd;
		return 0;
	}

	int Show(const Command &c)
	{
		if (int e = Open(c))
			return e;
		rtc_time_info t{};
		CallResult r = DevIoctl(fd_, RTC_IOCTL_GET_TIME, &t, sizeof t);
		if (!r.ok())
			return Failed(c, r, opt_.device);
		const std::string when = FormatTime(t), day = WeekdayName(t.day_of_week);
		if (opt_.json)
			Emit(Begin(c).Bool("ok", true)
				     .Str("time", when)
				     .Str("weekday", day)
				     .Num("day_of_week", t.day_of_week));
		else
			Put(out_, "%s %s\n", when.c_str(), day.c_str());
		return kExitOk;
	}

	/* whole: the time was taken at a second's edge, so it has no hundredths to show. */
	int Set(const Command &c, rtc_time_info t, bool whole = false)
	{
		if (int e = Open(c))
			return e;
		const rtc_time_info sent = t;
		CallResult r = DevIoctl(fd_, RTC_IOCTL_SET_TIME, &t, sizeof t);
		if (!r.ok())
			return Failed(c, r, opt_.device);
		std::string when = FormatTime(sent);
		const std::string day = WeekdayName(sent.day_of_week);
		if (whole)
			when.resize(when.size() - 3);
		if (opt_.json)
			Emit(Begin(c).Bool("ok", true)
				     .Str("time", when)
				     .Str("weekday", day)
				     .Num("day_of_week", sent.day_of_week));
		else
			Put(out_, "set %s %s\n", when.c_str(), day.c_str());
		return kExitOk;
	}

	/* A failure of the command's own, not of a call: the message, and with --json one object. */
	int Trouble(const Command &c, const std::string &label, const std::string &why, bool with_device,
		    int status = kExitCallFailed) const
	{
		std::fprintf(err_, "rtcctl: %s: %s\n", label.c_str(), why.c_str());
		if (opt_.json)
			Emit(Begin(c, with_device).Bool("ok", false).Str("error", why));
		return status;
	}

	/* The system clock, through the device layer (which a host build replaces); 0 or the exit status. */
	int SystemNow(const Command &c, const std::string &label, struct timespec *ts) const
	{
		const int e = SysClockGet(ts);
		if (e == 0)
			return 0;
		return Trouble(c, label, std::string("cannot read the system clock: ") + std::strerror(-e),
			       false);
	}

	/*
	 * The system clock's time at its next second edge, set then: a chip of
	 * whole seconds starts its second where the system's starts, as tosys
	 * reads at the chip's edge. The time is shown in whole seconds, all the
	 * digits it has, which every chip keeps.
	 */
	int SetNow(const Command &c)
	{
		const std::string label = c.name == "set" ? "set now" : c.name;
		struct timespec ts {
		};
		struct tm tm {
		};
		if (int e = Open(c))
			return e;
		if (int e = SystemNow(c, label, &ts))
			return e;
		SleepMicroseconds((1000000000 - ts.tv_nsec) / 1000);
		if (int e = SystemNow(c, label, &ts))
			return e;
		if (gmtime_r(&ts.tv_sec, &tm) == nullptr)
			return Trouble(c, label, "the system clock reads a time no calendar holds", false);
		char text[96];
		std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
			      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
		std::string why;
		std::optional<rtc_time_info> t = ParseTime(text, &why);
		if (!t)
			return Trouble(c, label, "the system clock cannot be set on the chip: " + why, false,
				       kExitUsage);
		return Set(c, *t, true);
	}

	/* One reading of the chip's time; 0 or the exit status of the failure. */
	int Read(const Command &c, rtc_time_info *t)
	{
		if (int e = Open(c))
			return e;
		CallResult r = DevIoctl(fd_, RTC_IOCTL_GET_TIME, t, sizeof *t);
		return r.ok() ? 0 : Failed(c, r, opt_.device);
	}

	/* What a chip whose time has stayed at t for the edge's wait is told to be. */
	static std::string StoodStill(const rtc_time_info &t)
	{
		return "the chip's time stayed at " + FormatTime(t) + " for " +
		       std::to_string(kEdgeWaitMs / 1000) + " s: its clock is not running (halted?)";
	}

	/*
	 * Reads the chip until its second changes, so that the reading is the
	 * edge itself, hundredths or not: *t is the first reading of the new
	 * second, *read_at when it came (monotonic seconds).
	 */
	int WaitEdge(const Command &c, rtc_time_info *t, double *read_at)
	{
		rtc_time_info first{};
		if (int e = Read(c, &first))
			return e;
		const int64_t from = ChipSeconds(first);
		const double deadline = MonotonicSeconds() + kEdgeWaitMs / 1000.0;
		for (;;) {
			if (int e = Read(c, t))
				return e;
			*read_at = MonotonicSeconds();
			if (ChipSeconds(*t) != from)
				return 0;
			if (*read_at > deadline)
				return Trouble(c, c.name + ": " + opt_.device, StoodStill(first), true);
			SleepMicroseconds(kEdgePollUs);
		}
	}

	int ToSys(const Command &c)
	{
		rtc_time_info t{};
		double read_at = 0;
		if (int e = WaitEdge(c, &t, &read_at))
			return e;
		const std::string when = FormatTime(t), day = WeekdayName(t.day_of_week);
		/* A chip that lost its time restarts at its first day: never the system's time. */
		std::string built;
		if (ChipSeconds(t) < BuildDay(&built) && !opt_.force) {
			const std::string why = "the chip reads " + when +
						", before this rtcctl was built (" + built +
						"): it has lost its time; the system clock is left "
						"alone (--force sets it all the same)";
			std::fprintf(err_, "rtcctl: %s: %s: %s\n", c.name.c_str(), opt_.device.c_str(),
				     why.c_str());
			if (opt_.json)
				Emit(Begin(c).Bool("ok", false)
					     .Str("time", when)
					     .Str("built", built)
					     .Str("error", why));
			return kExitCallFailed;
		}
		/* The chip's time now: the edge's reading and what has passed since. */
		const double now = ChipTime(t) + (MonotonicSeconds() - read_at);
		struct timespec ts;
		ts.tv_sec = static_cast<time_t>(now);
		ts.tv_nsec = static_cast<long>((now - static_cast<double>(ts.tv_sec)) * 1e9);
		if (int e = SysClockSet(&ts)) {
			const std::string why =
				std::string("cannot set the system clock: ") + std::strerror(-e);
			std::fprintf(err_, "rtcctl: %s: %s: %s (errno %d)\n", c.name.c_str(),
				     opt_.device.c_str(), why.c_str(), -e);
			if (opt_.json)
				Emit(Begin(c).Bool("ok", false).Num("errno", -e).Str("error", why));
			return kExitCallFailed;
		}
		if (opt_.json)
			Emit(Begin(c).Bool("ok", true).Str("time", when).Str("weekday", day));
		else
			Put(out_, "system clock set to %s %s, the chip's second edge\n", when.c_str(),
			    day.c_str());
		return kExitOk;
	}

	/* The chip's time less the system clock's, at one of the chip's second edges. */
	int Offset(const Command &c, double *offset, double *system)
	{
		rtc_time_info t{};
		double read_at = 0;
		if (int e = WaitEdge(c, &t, &read_at))
			return e;
		struct timespec ts {
		};
		if (int e = SystemNow(c, c.name, &ts))
			return e;
		*system = Seconds(ts) - (MonotonicSeconds() - read_at);
		*offset = ChipTime(t) - *system;
		return 0;
	}

	int Compare(const Command &c)
	{
		double start = 0, start_sys = 0;
		if (int e = Offset(c, &start, &start_sys))
			return e;
		if (opt_.compare_for_s == 0) {
			if (opt_.json)
				Emit(Begin(c).Bool("ok", true).Raw("offset_s", JsonDecimal(start, 2)));
			else
				Put(out_, "offset %s s (the chip's time less the system clock's)\n",
				    Signed(start, 2).c_str());
			return kExitOk;
		}
		// A signal during the interval ends the command with what it has: the offset at its start.
		InterruptScope scope;
		const double slept_from = MonotonicSeconds();
		if (!SleepUnlessInterrupted(static_cast<int64_t>(opt_.compare_for_s) * 1000000 - 500000)) {
			const double after = MonotonicSeconds() - slept_from;
			if (opt_.json)
				Emit(Begin(c).Bool("ok", true)
					     .Raw("offset_s", JsonDecimal(start, 2))
					     .Bool("interrupted", true)
					     .Raw("interval_s", JsonDecimal(after, 2)));
			else
				Put(out_,
				    "offset %s s (the chip's time less the system clock's)\n"
				    "interrupted after %.2f s: no drift measured\n",
				    Signed(start, 2).c_str(), after);
			return kExitOk;
		}
		double end = 0, end_sys = 0;
		if (int e = Offset(c, &end, &end_sys))
			return e;
		const double interval = end_sys - start_sys;
		const double ppm = interval > 0 ? (end - start) / interval * 1e6 : 0;
		/* The chip's time is read to the hundredth: what the interval can tell apart. */
		const double resolution = interval > 0 ? 0.01 / interval * 1e6 : 0;
		if (opt_.json) {
			Emit(Begin(c).Bool("ok", true)
				     .Raw("offset_s", JsonDecimal(start, 2))
				     .Raw("offset_end_s", JsonDecimal(end, 2))
				     .Raw("interval_s", JsonDecimal(interval, 2))
				     .Raw("drift_ppm", JsonDecimal(ppm, 1))
				     .Raw("resolution_ppm", JsonDecimal(resolution, 1)));
			return kExitOk;
		}
		Put(out_, "offset %s s (the chip's time less the system clock's)\n",
		    Signed(start, 2).c_str());
		Put(out_, "offset %s s after %.2f s: drift %s ppm (+ the chip gains), to within %.1f ppm\n",
		    Signed(end, 2).c_str(), interval, Signed(ppm, 1).c_str(), resolution);
		return kExitOk;
	}

	/*
	 * A watched clock that stands still: said once for each time it stops.
	 * With --count the readings asked for would never come, so it ends the
	 * watch as a failure; without, the watch goes on.
	 */
	int Stalled(const Command &c, const rtc_time_info &t)
	{
		const std::string when = FormatTime(t), day = WeekdayName(t.day_of_week);
		const std::string why = StoodStill(t);
		const bool ends = opt_.watch_count != 0;
		std::fprintf(err_, "rtcctl: %s: %s: %s%s\n", c.name.c_str(), opt_.device.c_str(), why.c_str(),
			     ends ? "" : "; still watching");
		if (opt_.json) {
			JsonObject j = Begin(c);
			j.Bool("ok", !ends).Str("time", when).Str("weekday", day);
			Emit(ends ? j.Str("error", why) : j.Str("warning", why));
		}
		if (FlushOutput(out_) != 0)
			return OutputFailed();
		return ends ? kExitCallFailed : kExitOk;
	}

	/* Output that cannot be written ends the command: there is no one to tell. */
	int OutputFailed() const
	{
		(void)OutputWritten(out_, err_);
		return kExitCallFailed;
	}

	int Watch(const Command &c)
	{
		InterruptScope scope;
		int64_t last = 0;
		long shown = 0;
		double changed_at = MonotonicSeconds();
		bool stall_told = false;
		while (g_interrupted == 0) {
			rtc_time_info t{};
			if (int e = Read(c, &t))
				return e;
			const int64_t now = ChipSeconds(t);
			if (shown != 0 && now == last && !stall_told &&
			    MonotonicSeconds() - changed_at > kEdgeWaitMs / 1000.0) {
				stall_told = true;
				if (int e = Stalled(c, t))
					return e;
			}
			if (shown == 0 || now != last) {
				changed_at = MonotonicSeconds();
				stall_told = false;
				std::string note;
				if (shown != 0 && now < last)
					note = "stepped back " + std::to_string(last - now) + " s";
				else if (shown != 0 && now > last + 1)
					note = "skipped " + std::to_string(now - last - 1) + " s";
				const std::string when = FormatTime(t), day = WeekdayName(t.day_of_week);
				if (opt_.json) {
					JsonObject j = Begin(c);
					j.Bool("ok", true).Str("time", when).Str("weekday", day);
					if (!note.empty())
						j.Str("note", note);
					Emit(j);
				} else {
					Put(out_, "%s %s%s\n", when.c_str(), day.c_str(),
					    note.empty() ? "" : ("  (" + note + ")").c_str());
				}
				if (FlushOutput(out_) != 0)
					return OutputFailed();
				last = now;
				if (++shown == opt_.watch_count)
					break;
			}
			SleepMicroseconds(kWatchPollUs);
		}
		return kExitOk;
	}

	int Word(const Command &c, const WordCommand &w)
	{
		if (int e = Open(c))
			return e;
		uint32_t word = 0;
		CallResult r = DevIoctl(fd_, w.ioctl, &word, sizeof word);
		if (!r.ok())
			return Failed(c, r, opt_.device);
		if (opt_.json)
			Emit(Begin(c).Bool("ok", true).Num("word", word).Str("hex", Hex32(word)));
		else
			Put(out_, "%s %s (%u)\n", w.label, Hex32(word).c_str(), word);
		return kExitOk;
	}

	int ClearHalt(const Command &c)
	{
		if (int e = Open(c))
			return e;
		CallResult r = DevIoctl(fd_, RTC_IOCTL_CLEAR_HALT, nullptr, 0);
		if (!r.ok())
			return Failed(c, r, opt_.device);
		if (opt_.json)
			Emit(Begin(c).Bool("ok", true));
		else
			Put(out_, "halt cleared\n");
		return kExitOk;
	}

	/* A number as the framework prints one (%d), and so a JSON number as it stands: no 007, no -0. */
	static bool Int32Text(const std::string &v)
	{
		const size_t digits = v.rfind('-', 0) == 0 ? 1 : 0;
		if (v.size() == digits || v.size() > digits + 10 ||
		    v.find_first_not_of("0123456789", digits) != std::string::npos ||
		    (v[digits] == '0' && v.size() > digits + 1) || v == "-0")
			return false;
		const long long n = std::stoll(v);
		return n >= INT32_MIN && n <= INT32_MAX;
	}

	/* A listing as JSON: its entries, each the key:value lines under index:(N). */
	static std::string ListingJson(const std::string &text)
	{
		std::vector<std::string> entries;
		std::string cur;
		size_t at = 0;
		while (at <= text.size()) {
			size_t nl = text.find('\n', at);
			std::string line =
				text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
			at = nl == std::string::npos ? text.size() + 1 : nl + 1;
			if (!line.empty() && line.back() == '\r')
				line.pop_back();
			if (line.rfind("index:(", 0) == 0) {
				if (!cur.empty())
					entries.push_back(cur + "}");
				const std::string index = line.substr(7, line.find(')', 7) - 7);
				cur = "{\"index\":" + (Int32Text(index) ? index : Quote(index));
				continue;
			}
			size_t colon = line.find(':');
			if (cur.empty() || line.rfind("  ", 0) != 0 || colon == std::string::npos)
				continue;
			const std::string key = line.substr(2, colon - 2), value = line.substr(colon + 1);
			cur += "," + Quote(key) + ":" +
			       (key == "bus_type" && Int32Text(value) ? value : Quote(value));
		}
		if (!cur.empty())
			entries.push_back(cur + "}");
		std::string out = "[";
		for (size_t i = 0; i < entries.size(); ++i)
			out += (i ? "," : "") + entries[i];
		return out + "]";
	}

	int List(const Command &c)
	{
		struct Listing {
			const char *file, *key;
			std::string text;
		} listings[] = {{"rtc_chip_list", "chips", {}}, {"rtc_drv_list", "drivers", {}}};
		for (Listing &l : listings) {
			const std::string path = opt_.sysfs + "/" + l.file;
			int e = DevReadFile(path.c_str(), &l.text);
			if (e != 0)
				return FileFailed(c, e, path);
		}
		if (opt_.json) {
			JsonObject j = Begin(c, false);
			j.Bool("ok", true);
			for (const Listing &l : listings)
				j.Raw(l.key, ListingJson(l.text));
			Emit(j);
			return kExitOk;
		}
		for (const Listing &l : listings) {
			std::string plain;
			for (char ch : l.text)
				if (ch != '\r')
					plain += ch;
			size_t first = plain.find_first_not_of('\n');
			Put(out_, "%s", first == std::string::npos ? "" : plain.c_str() + first);
		}
		return kExitOk;
	}

	const Options &opt_;
	FILE *out_;
	FILE *err_;
	int fd_ = -1;
};

/* Whether text[at..at+n) is there and all digits. */
bool AllDigits(const std::string &text, size_t at, size_t n)
{
	if (at > text.size() || n > text.size() - at)
		return false;
	for (size_t i = at; i < at + n; ++i)
		if (text[i] < '0' || text[i] > '9')
			return false;
	return true;
}

/* Digits of text[at..at+n), n at most 4, as a number, or -1 when any is not a digit. */
int Digits(const std::string &text, size_t at, size_t n)
{
	if (n > 4 || !AllDigits(text, at, n))
		return -1;
	int v = 0;
	for (size_t i = at; i < at + n; ++i)
		v = v * 10 + (text[i] - '0');
	return v;
}

} // namespace

/* The framework's own calendar, so that rtcctl and the chips agree on every date. */
int Weekday(int year, int month, int day)
{
	return rtc_days_of_week(year, month, day);
}

std::string WeekdayName(int day_of_week)
{
	if (day_of_week >= 1 && day_of_week <= 7)
		return kWeekdays[day_of_week - 1];
	return "weekday " + std::to_string(day_of_week);
}

std::string FormatTime(const rtc_time_info &t)
{
	char buf[48];
	std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%02d", 2000 + t.year, t.month,
		      t.day_of_month, t.hour, t.min, t.second, t.ms);
	return buf;
}

std::optional<rtc_time_info> ParseTime(const std::string &text, std::string *why)
{
	const std::string shape = "malformed time '" + text +
				  "': expected YYYY-MM-DDTHH:MM:SS[.hh], for example 2024-03-01T12:34:56.78";
	std::string s = text;
	if (!s.empty() && (s.back() == 'Z' || s.back() == 'z'))
		s.pop_back();
	const int year = Digits(s, 0, 4), month = Digits(s, 5, 2), day = Digits(s, 8, 2);
	const int hour = Digits(s, 11, 2), min = Digits(s, 14, 2), sec = Digits(s, 17, 2);
	if (year < 0 || month < 0 || day < 0 || hour < 0 || min < 0 || sec < 0 || s[4] != '-' ||
	    s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' || s[16] != ':') {
		*why = shape;
		return std::nullopt;
	}
	int hundredths = 0;
	if (s.size() > 19) {
		const size_t frac = s.size() - 20;
		if (s[19] != '.' || frac < 1 || frac > 2 || Digits(s, 20, frac) < 0) {
			*why = frac > 2 && s[19] == '.' && AllDigits(s, 20, frac)
				       ? "time '" + text +
						 "' has more than two fraction digits: the clock counts "
						 "hundredths"
				       : shape;
			return std::nullopt;
		}
		hundredths = Digits(s, 20, frac) * (frac == 1 ? 10 : 1);
	}
	if (year < 2000 || year > 2099) {
		*why = "year " + std::to_string(year) +
		       " is outside 2000..2099, the years the clock record holds";
		return std::nullopt;
	}
	if (month < 1 || month > 12) {
		*why = "month " + std::to_string(month) + " does not exist";
		return std::nullopt;
	}
	if (day < 1 || day > rtc_days_one_month(month, year)) {
		*why = s.substr(0, 10) + " does not exist: " + kMonths[month - 1] + " " +
		       std::to_string(year) + " has " + std::to_string(rtc_days_one_month(month, year)) +
		       " days";
		return std::nullopt;
	}
	if (hour > 23 || min > 59 || sec > 59) {
		*why = "time of day " + s.substr(11, 8) + " does not exist (00:00:00..23:59:59)";
		return std::nullopt;
	}
	rtc_time_info t;
	t.ms = static_cast<int8_t>(hundredths);
	t.second = static_cast<int8_t>(sec);
	t.min = static_cast<int8_t>(min);
	t.hour = static_cast<int8_t>(hour);
	t.day_of_week = static_cast<int8_t>(Weekday(year, month, day));
	t.day_of_month = static_cast<int8_t>(day);
	t.month = static_cast<int8_t>(month);
	t.year = static_cast<int8_t>(year - 2000);
	return t;
}

namespace
{

/* ---- the command line: the options and the commands, each from one table that also writes the help ---- */

enum class Opt { Device, Json, Sysfs, For, Count, Force, Help, Version };

struct OptionRow {
	const char *long_name;
	const char *short_name; /* or nullptr */
	const char *value;	/* the value's name in the help, or nullptr for none */
	const char *needs;	/* what a missing or bad value is told to be */
	const char *help;
	Opt opt;
};

const OptionRow kOptions[] = {
	{"--device", "-d", "PATH", "a path",
	 "the chip's device file, a character device\n(default: $RTCCTL_DEVICE, else /dev/rtc0)",
	 Opt::Device},
	{"--json", "-j", nullptr, nullptr,
	 "one JSON object per command on standard output, and one\nfor any failure, bad arguments included",
	 Opt::Json},
	{"--sysfs", nullptr, "DIR", "a directory",
	 "the directory of the listings (default: /sys/kernel/rtc_chip)", Opt::Sysfs},
	{"--for", nullptr, "SECONDS", "a number of seconds (1..86400)",
	 "compare: measure the drift over this interval; SIGINT or\nSIGTERM ends it with the offset at its "
	 "start",
	 Opt::For},
	{"--count", nullptr, "N", "a number (1..2147483647)",
	 "watch: end after N readings shown, the first included; a\nclock that stands still then ends it "
	 "(exit 1)",
	 Opt::Count},
	{"--force", nullptr, nullptr, nullptr,
	 "tosys: set the system clock even from a chip time before\nthis rtcctl was built", Opt::Force},
	{"--help", "-h", nullptr, nullptr, "this text", Opt::Help},
	{"--version", nullptr, nullptr, nullptr, "the version", Opt::Version},
};

struct CommandRow {
	const char *name;
	const char *args; /* as the help shows them */
	const char *help;
	Kind kind;
	bool takes_time; /* its next word is a time or 'now' */
	int op;		 /* the framework's operation its device call is (a code names it), or -1 */
};

/* "set now" is parsed by "set"; its row is there for the help. */
const CommandRow kCommandTable[] = {
	{"show", "", "the chip's time, ISO 8601 with hundredths, and its weekday", Kind::Show, false,
	 RTC_OP_GET_TIME},
	{"set", "TIME", "set the time, TIME as YYYY-MM-DDTHH:MM:SS[.hh] (UTC, years 2000..2099)", Kind::Set,
	 true, RTC_OP_SET_TIME},
	{"set", "now", "set the time from the system clock (UTC), at its next second edge", Kind::SetNow,
	 false, RTC_OP_SET_TIME},
	{"fromsys", "", "the same as set now", Kind::SetNow, false, RTC_OP_SET_TIME},
	{"tosys", "",
	 "set the system clock from the chip, at the chip's next second edge;\na chip time before this "
	 "rtcctl's build date needs --force",
	 Kind::ToSys, false, RTC_OP_GET_TIME},
	{"compare", "", "the chip's offset from the system clock; with --for, its drift in ppm",
	 Kind::Compare, false, RTC_OP_GET_TIME},
	{"watch", "",
	 "the time each time it changes, noting a step back or a skipped\nsecond, until interrupted "
	 "(or --count readings); a clock that\nstands still for 2 s is reported",
	 Kind::Watch, false, RTC_OP_GET_TIME},
	{"alarm", "", "the battery-alarm word", Kind::Alarm, false, RTC_OP_GET_BATTERYALARM},
	{"temp", "", "the temperature word", Kind::Temp, false, RTC_OP_GET_TEMPERATURE},
	{"caps", "", "the capability word", Kind::Caps, false, RTC_OP_GET_CAPABILITY},
	{"clear-halt", "", "end the chip's halt state", Kind::ClearHalt, false, RTC_OP_CLEAR_HALT},
	{"list", "", "the framework's chip and driver listings", Kind::List, false, -1},
};

struct ExitRow {
	int status;
	const char *means;
};

const ExitRow kExitTable[] = {
	{kExitOk, "done (a watch or compare --for that was interrupted included;\nnothing after it runs)"},
	{kExitCallFailed,
	 "a device call, a file access or the system clock failed, or the output\ncould not be written"},
	{kExitUsage, "bad arguments or input: nothing was sent"},
};

/* "  left" padded to the help's column, then the text, its later lines under its first. */
void HelpRow(std::string *to, const std::string &left, const char *text)
{
	constexpr size_t kColumn = 22;
	std::string row = "  " + left;
	row += row.size() + 2 <= kColumn ? std::string(kColumn - row.size(), ' ')
					 : "\n" + std::string(kColumn, ' ');
	for (const char *p = text; *p != '\0'; ++p)
		row += *p == '\n' ? "\n" + std::string(kColumn, ' ') : std::string(1, *p);
	*to += row + "\n";
}

const std::string &UsageText()
{
	static const std::string text = [] {
		std::string u = "usage: rtcctl [-d|--device PATH] [-j|--json] [--sysfs DIR] [--for SECONDS] "
				"[--count N]\n"
				"              [--force] COMMAND [COMMAND...]\n"
				"\ncommands (run in order; the first failure ends the run):\n";
		for (const CommandRow &c : kCommandTable)
			HelpRow(&u, std::string(c.name) + (*c.args != '\0' ? " " : "") + c.args, c.help);
		u += "\nThe three words mean what the chip's driver says they mean; they are shown\n"
		     "in hex and in decimal.\n\noptions, anywhere on the line:\n";
		for (const OptionRow &o : kOptions) {
			std::string left = o.short_name != nullptr ? std::string(o.short_name) + ", " : "";
			left += std::string(o.long_name) +
				(o.value != nullptr ? std::string(" ") + o.value : "");
			HelpRow(&u, left, o.help);
		}
		u += "\nexit status:\n";
		for (const ExitRow &e : kExitTable)
			HelpRow(&u, std::to_string(e.status), e.means);
		return u;
	}();
	return text;
}

/* The option a word is (NAME, -S, or NAME=VALUE when it takes one), or nullptr. */
const OptionRow *OptionOf(const std::string &a, bool *inline_value)
{
	*inline_value = false;
	for (const OptionRow &o : kOptions) {
		if (a == o.long_name || (o.short_name != nullptr && a == o.short_name))
			return &o;
		if (o.value != nullptr && a.rfind(std::string(o.long_name) + "=", 0) == 0) {
			*inline_value = true;
			return &o;
		}
	}
	return nullptr;
}

/* Options that take the next argument as their value. */
bool TakesValue(const std::string &a)
{
	bool inline_value;
	const OptionRow *o = OptionOf(a, &inline_value);
	return o != nullptr && o->value != nullptr && !inline_value;
}

bool IsJsonOption(const std::string &a)
{
	bool inline_value;
	const OptionRow *o = OptionOf(a, &inline_value);
	return o != nullptr && o->opt == Opt::Json;
}

/* Bad arguments: the problem and the usage on err, and with --json one object on out. */
int Usage(const Options &opt, FILE *out, FILE *err, const std::string &problem, const char *command = nullptr)
{
	std::fprintf(err, "rtcctl: %s\n\n%s", problem.c_str(), UsageText().c_str());
	if (opt.json) {
		JsonObject j;
		if (command != nullptr)
			j.Str("command", command);
		Put(out, "%s\n",
		    j.Bool("ok", false).Bool("usage", true).Str("error", problem).Text().c_str());
	}
	(void)OutputWritten(out, err);
	return kExitUsage;
}

/* A whole positive decimal number up to hi. */
bool Count(const std::string &v, long hi, long *n)
{
	if (v.empty() || v.size() > 10 || v.find_first_not_of("0123456789") != std::string::npos)
		return false;
	const long long x = std::stoll(v);
	*n = static_cast<long>(x);
	return x >= 1 && x <= hi;
}

/* Help and version: the text, or with --json one object. */
int Tell(const Options &opt, FILE *out, FILE *err, const char *command, const char *key,
	 const std::string &text)
{
	if (opt.json)
		Put(out, "%s\n",
		    JsonObject().Str("command", command).Bool("ok", true).Str(key, text).Text().c_str());
	else
		Put(out, "%s", text.c_str());
	return OutputWritten(out, err) ? kExitOk : kExitCallFailed;
}

/* A line being parsed: the words, where it has got to, and what it has found. */
struct LineParser {
	int argc;
	char *const *argv;
	Options &opt;
	FILE *out, *err;
	int i = 1;

	/* An option at argv[i] (its value taken too): -1 to go on, or the exit status. */
	int Option(const OptionRow &o, const std::string &a, bool inline_value)
	{
		std::string v;
		if (o.value != nullptr) {
			if (inline_value)
				v = a.substr(std::strlen(o.long_name) + 1);
			else if (i + 1 < argc)
				v = argv[++i];
			const std::string missing = std::string(o.long_name) + " needs " + o.needs;
			if (v.empty())
				return Usage(opt, out, err, missing);
			if ((o.opt == Opt::For && !Count(v, 86400, &opt.compare_for_s)) ||
			    (o.opt == Opt::Count && !Count(v, INT32_MAX, &opt.watch_count)))
				return Usage(opt, out, err, missing + ", not '" + v + "'");
		}
		switch (o.opt) {
		case Opt::Device:
			opt.device = v;
			break;
		case Opt::Sysfs:
			opt.sysfs = v;
			break;
		case Opt::Help:
			return Tell(opt, out, err, "help", "help", UsageText());
		case Opt::Version:
			return Tell(opt, out, err, "version", "version",
				    std::string("rtcctl ") + RTC_VERSION_BANNER + "\n");
		case Opt::Force:
			opt.force = true;
			break;
		case Opt::Json:
		case Opt::For:
		case Opt::Count:
			break;
		}
		return -1;
	}

	/* set's argument after argv[i]: a time or 'now'; -1 to go on, or the exit status. */
	int Time(const CommandRow &cmd_row)
	{
		// A time never begins with '-': options may stand between set and its time.
		while (i + 1 < argc && argv[i + 1][0] == '-') {
			const std::string a = argv[++i];
			bool inline_value = false;
			const OptionRow *o = OptionOf(a, &inline_value);
			const int done =
				o != nullptr ? Option(*o, a, inline_value)
					     : Usage(opt, out, err, "unknown command or option '" + a + "'");
			if (done >= 0)
				return done;
		}
		if (i + 1 >= argc)
			return Usage(opt, out, err, "set needs a time (YYYY-MM-DDTHH:MM:SS[.hh]) or 'now'",
				     "set");
		const std::string when = argv[++i];
		if (when == "now") {
			opt.commands.push_back({Kind::SetNow, cmd_row.name, cmd_row.op, {}});
			return -1;
		}
		std::string why;
		std::optional<rtc_time_info> t = ParseTime(when, &why);
		if (!t) {
			std::fprintf(err, "rtcctl: set: %s\n", why.c_str());
			if (opt.json)
				Put(out, "%s\n",
				    JsonObject()
					    .Str("command", "set")
					    .Bool("ok", false)
					    .Bool("usage", true)
					    .Str("error", why)
					    .Text()
					    .c_str());
			(void)OutputWritten(out, err);
			return kExitUsage;
		}
		opt.commands.push_back({cmd_row.kind, cmd_row.name, cmd_row.op, *t});
		return -1;
	}

	/*
	 * The whole line into opt; -1 to go on and run the commands, or the
	 * exit status when the line is done with (help, version, bad arguments).
	 */
	int All()
	{
		// Options may come anywhere: --json first, so that every outcome after it, a bad word
		// before it included, is told in JSON. The value of an option is never an option.
		for (int k = 1; k < argc; ++k) {
			if (TakesValue(argv[k]))
				++k;
			else if (IsJsonOption(argv[k]))
				opt.json = true;
		}
		for (; i < argc; ++i) {
			const std::string a = argv[i];
			bool inline_value = false;
			int done = -1;
			if (const OptionRow *o = OptionOf(a, &inline_value)) {
				done = Option(*o, a, inline_value);
			} else if (const CommandRow *cmd_row = CommandOf(a)) {
				if (cmd_row->takes_time)
					done = Time(*cmd_row);
				else
					opt.commands.push_back(
						{cmd_row->kind, cmd_row->name, cmd_row->op, {}});
			} else {
				done = Usage(opt, out, err, "unknown command or option '" + a + "'");
			}
			if (done >= 0)
				return done;
		}
		return opt.commands.empty() ? Usage(opt, out, err, "no command given") : -1;
	}

	/* The first row of the command table with that name ("set" is set TIME, which also takes now). */
	static const CommandRow *CommandOf(const std::string &a)
	{
		for (const CommandRow &c : kCommandTable)
			if (a == c.name)
				return &c;
		return nullptr;
	}
};

} // namespace

int Main(int argc, char *const argv[], FILE *out, FILE *err)
{
	g_output = OutputState{};
	g_interrupted = 0;
	Options opt;
	const char *env = std::getenv("RTCCTL_DEVICE");
	opt.device = env != nullptr && *env != '\0' ? env : kDefaultDevice;
	LineParser line{argc, argv, opt, out, err};
	if (int done = line.All(); done >= 0)
		return done;

	int status = kExitOk;
	{
		Runner run(opt, out, err);
		for (const Command &c : opt.commands) {
			status = run.Run(c);
			if (status != kExitOk || g_interrupted != 0)
				break;
		}
	}
	if (!OutputWritten(out, err) && status == kExitOk)
		status = kExitCallFailed;
	// Told once: a program that goes on writing to out (rtcsim) finds no old failure in it.
	if (g_output.told)
		std::clearerr(out);
	return status;
}

bool Interrupted()
{
	return g_interrupted != 0;
}

std::string CodeMeaning(long code, int op)
{
	int code_op = 0, step = 0, low = 0;
	if (rtc_code_split(code, &code_op, &step, &low) == 0)
		return "";
	const char *what = rtc_op_text(code_op == RTC_OP_IOCTL && op >= 0 ? op : code_op);
	const char *why = rtc_step_text(code_op, step);
	std::string text = what != nullptr ? what : "operation " + std::to_string(code_op);
	text += ", ";
	text += why != nullptr ? why : "step " + std::to_string(step);
	if (low != 0) {
		const int e = 256 - low; /* the low byte of the call's negative errno */
		text += " (errno " + std::to_string(e) + ", " + std::strerror(e) + ")";
	}
	return text;
}

std::string ResultText(long result)
{
	if (result >= -kMaxErrno && result <= -1)
		return std::string(std::strerror(static_cast<int>(-result))) + " (errno " +
		       std::to_string(-result) + ")";
	char hex[16];
	std::snprintf(hex, sizeof hex, "0x%08x", static_cast<uint32_t>(result));
	const std::string meaning = CodeMeaning(result, -1);
	return std::string("code ") + hex + " (" + std::to_string(result) + ")" +
	       (meaning.empty() ? "" : ": " + meaning);
}

} // namespace rtcctl
