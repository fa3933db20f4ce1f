// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtcctl's commands. Every argument is parsed and every given time checked
 * before the device file is opened, so bad input never reaches a chip.
 * The status words are the chip driver's own: shown, never interpreted.
 */
#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include <rtc/rtc_ioctl.h>
#include <rtc/rtc_result.h>
#include <rtc/rtc_time.h>

#include "output.h"
#include "rtcctl.h"
#include "rtcctl_dev.h"

namespace rtcctl
{
namespace
{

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

double ChipTime(const rtc_time_info &t)
{
	return static_cast<double>(ChipSeconds(t)) + t.ms / 100.0;
}

double Seconds(const struct timespec &ts)
{
	return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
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
		return TimeDone(c, "", FormatTime(t), t.day_of_week);
	}

	/* A time read or sent: "PREFIXTIME WEEKDAY", or with --json its time, weekday and day number. */
	int TimeDone(const Command &c, const char *prefix, const std::string &when, int day_of_week) const
	{
		const std::string day = WeekdayName(day_of_week);
		if (opt_.json)
			Emit(Begin(c).Bool("ok", true)
				     .Str("time", when)
				     .Str("weekday", day)
				     .Num("day_of_week", day_of_week));
		else
			Put(out_, "%s%s %s\n", prefix, when.c_str(), day.c_str());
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
		if (whole)
			when.resize(when.size() - 3);
		return TimeDone(c, "set ", when, sent.day_of_week);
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

} // namespace

int RunCommands(const Options &opt, FILE *out, FILE *err)
{
	int status = kExitOk;
	Runner run(opt, out, err);
	for (const Command &c : opt.commands) {
		status = run.Run(c);
		if (status != kExitOk || g_interrupted != 0)
			break;
	}
	return status;
}

void ResetInterrupted()
{
	g_interrupted = 0;
}

bool Interrupted()
{
	return g_interrupted != 0;
}

} // namespace rtcctl
