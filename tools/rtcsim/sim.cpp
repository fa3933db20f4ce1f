// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#include "sim.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include <bcdb_host.h>
#include <elog_host.h>
#include <rtc_host.h>

#include "hclk.h"
#include "hclk_model.h"
#include "rtcctl.h"
#include "rtcctl_dev.h"
#include "tcxo.h"
#include "tcxo_model.h"

namespace rtcsim
{
namespace
{

// Runs command lines against a simulated board: Execute splits a line into words, finds the first
// word in kRows and calls that row's handler. Fault commands look the chip up in board_, take its
// driver's row from kDrivers and call a hook there. The chips of both drivers read time through
// ClockNow from the one clock_ of the Sim, so advance and tick only change that struct. Start
// hands over the board table, starts the module and then loads the drivers; Stop unloads the
// drivers before the module. This constant is the status for a line that cannot be run as typed.
constexpr int kBadLine = 2;

void ClockNow(void *ctx, uint32_t *seconds, uint32_t *hundredths)
{
	// ctx is the address of the clock_ member that the constructor registers, so it must stay
	// valid until the destructor detaches it.
	auto *clock = static_cast<Sim::Clock *>(ctx);
	// With a fixed clock ts stays zero: the seconds are then advance_s alone and the hundredths
	// are 0.
	struct timespec ts = {0, 0};
	if (!clock->fixed)
		clock_gettime(CLOCK_MONOTONIC, &ts);
	/* The chips count the difference between two readings modulo 2^32 (chipclk.h). */
	*seconds = static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) + clock->advance_s);
	*hundredths = static_cast<uint32_t>(ts.tv_nsec / 10000000);
	// Added after the reading is taken, so a tick shows from the next one on: a fixed clock at 0
	// with a tick of 5 reads 0, 5, 10.
	clock->advance_s += clock->tick_s;
}

/* The chip keeps quarter degrees: the nearest one to degrees. */
double Quarters(double degrees)
{
	// lround takes halves away from zero: -10.3 * 4 is -41.2, which rounds to -41 and gives
	// -10.25.
	return static_cast<double>(std::lround(degrees * 4)) / 4;
}

int TcxoTemperature(const char *chip, double degrees)
{
	// The model takes a count of quarter degrees, so -10.25 goes in as -41. The rounding must stay
	// the same as in Quarters, whose result DoTemperature prints as the stored value.
	return tcxo_fault_temperature(chip, static_cast<int>(std::lround(degrees * 4)));
}

/* What rtcsim can do to the chips of each sample driver; NULL where the chip has no such thing. */
struct SampleDriver {
	// Matched against the driver field of a board record and against the argument of load and
	// unload.
	const char *name;
	int (*load)(void);
	int (*unload)(void);
	void (*set_time_source)(chipclk_now_fn now, void *ctx);
	// err is a negative errno; Errno turns what the user types into that form.
	int (*fail_reads)(const char *chip, unsigned int n, int err);
	int (*garble_reads)(const char *chip, unsigned int n);
	int (*halt)(const char *chip);	   /* into the chip's halt state */
	int (*osc_fail)(const char *chip); /* the oscillator flag */
	int (*temperature)(const char *chip, double degrees);
	const char *halt_means;
};

// Start loads and Stop unloads in this order. Both tcxo flag hooks are the same function, so halt
// and osc-fail do the same to such a chip, and the null temperature of hclk must be tested before
// it is called.
const SampleDriver kDrivers[] = {
	{HCLK_DRV_NAME, hclk_load, hclk_unload, hclk_set_time_source, hclk_fault_fail_reads,
	 hclk_fault_garble_reads, hclk_fault_power_loss, hclk_fault_osc_fail, nullptr,
	 "a power loss: HT set, the time registers frozen"},
	{TCXO_DRV_NAME, tcxo_load, tcxo_unload, tcxo_set_time_source, tcxo_fault_fail_reads,
	 tcxo_fault_garble_reads, tcxo_fault_osc_stop, tcxo_fault_osc_stop, TcxoTemperature,
	 "the oscillator stopped: OSF set"},
};

// The result points into the static table, so callers may keep it. The match is exact, case
// included.
const SampleDriver *DriverNamed(const std::string &name)
{
	for (const SampleDriver &d : kDrivers)
		if (name == d.name)
			return &d;
	return nullptr;
}

// Runs of blanks count as one separator, so a blank line gives an empty vector.
std::vector<std::string> Words(const std::string &line)
{
	std::vector<std::string> out;
	std::istringstream in(line);
	for (std::string w; in >> w;)
		out.push_back(w);
	return out;
}

/* A decimal number in lo..hi, a '-' before it where lo is negative: "010" is ten, "0x10" no number. */
bool Number(const std::string &s, long lo, long hi, long *v)
{
	// Index of the first digit. A '-' is skipped only where lo is negative; otherwise it stays in
	// the part checked for digits and the number is refused.
	const size_t digits = lo < 0 && s.rfind('-', 0) == 0 ? 1 : 0;
	// Refuses an empty string and a lone '-'. The limit of ten digits keeps stoll below from
	// overflowing and throwing.
	if (s.size() == digits || s.size() > digits + 10 ||
	    s.find_first_not_of("0123456789", digits) != std::string::npos)
		return false;
	// The range is tested on n and not on *v: where long has 32 bits, 9999999999 does not fit *v
	// but is still refused. *v is written even then, so callers may use it only after true.
	const long long n = std::stoll(s);
	*v = static_cast<long>(n);
	return n >= lo && n <= hi;
}

/* An errno given as 5 or -5: the negative value a kernel call returns. */
bool Errno(const std::string &s, int *err)
{
	// Read only once Number has accepted the text. Zero is refused because it would mean success
	// to the code that gets it.
	long v;
	if (!Number(s, -4095, 4095, &v) || v == 0)
		return false;
	*err = static_cast<int>(v < 0 ? v : -v);
	return true;
}

const char *LevelName(int level)
{
	return level == 1 ? "fail" : level == 2 ? "info" : "?";
}

} // namespace

// The drivers are given the address of a member, so the object has to stay in place for as long as
// they may read the time; copying is deleted in the class.
Sim::Sim(std::vector<BoardChip> chips, FILE *out, FILE *err, bool fixed_clock)
    : board_(std::move(chips)), out_(out), err_(err), clock_{fixed_clock, 0}
{
	rtc_host_reset();
	elog_host_clear();
	for (const SampleDriver &d : kDrivers)
		d.set_time_source(ClockNow, &clock_);
}

// The time sources are detached even when Stop fails, because clock_ goes away with this object.
Sim::~Sim()
{
	if (started_)
		(void)Stop();
	for (const SampleDriver &d : kDrivers)
		d.set_time_source(nullptr, nullptr);
}

bool Sim::IsQuit(const std::string &line)
{
	// The word must stand alone: "quit now" goes on to Execute, which skips the row without a
	// handler and reports an unknown command.
	const std::vector<std::string> w = Words(line);
	return w.size() == 1 && (w[0] == "quit" || w[0] == "exit");
}

int Sim::Start()
{
	// The table goes in before the init call, so the module finds its board while it starts.
	bcdb_host_set_table(board_.table());
	int r = rtc_module_init();
	if (r != 0) {
		/* A kernel never runs the stop of a module whose start failed: neither does Stop(). */
		std::fprintf(err_, "rtcsim: the module refused to start: %s\n",
			     rtcctl::ResultText(r).c_str());
		bcdb_host_set_table(nullptr);
		return r;
	}
	// From here on Stop has something to undo. A driver that fails to load is reported by
	// LoadDriver but does not fail the start.
	started_ = true;
	for (const SampleDriver &d : kDrivers)
		(void)LoadDriver(d.name, true);
	return 0;
}

int Sim::Stop()
{
	if (!started_)
		return 0;
	// Drivers that the user has already unloaded are no longer registered and are skipped.
	for (const SampleDriver &d : kDrivers)
		if (rtc_driver_find_by_name(d.name) != nullptr)
			(void)UnloadDriver(d.name, true);
	int r = rtc_host_module_unload(rtc_module_exit);
	// On a refusal started_ and the board table stay as they are, so Stop can be called again; the
	// drivers unloaded above are not loaded back.
	if (r != 0) {
		std::fprintf(err_, "rtcsim: the module cannot stop: %s\n", std::strerror(-r));
		return r;
	}
	started_ = false;
	bcdb_host_set_table(nullptr);
	if (long left = rtc_host_leaks(); left != 0)
		std::fprintf(err_, "rtcsim: the module left %ld kernel resources behind\n", left);
	return 0;
}

std::string Sim::WhatCameUp() const
{
	std::string up, missing;
	// The conditional picks the string to append to, so each chip lands in one of the two lists,
	// in board order.
	for (const BoardChip &c : board_.chips())
		(rtc_chip_find_by_name(c.chip.c_str()) != nullptr ? up : missing) += " " + c.chip;
	std::string said = "chips" + (up.empty() ? std::string(" none") : up);
	if (!missing.empty())
		said += "; not created:" + missing + " (see 'log')";
	return said;
}

// Returns 2 for an unknown name and 1 when the load itself fails. quiet drops only the success
// message; errors are printed either way.
int Sim::LoadDriver(const std::string &name, bool quiet)
{
	const SampleDriver *d = DriverNamed(name);
	if (d == nullptr) {
		std::fprintf(err_, "rtcsim: no sample driver '%s' (there are hclk and tcxo)\n", name.c_str());
		return kBadLine;
	}
	int r = d->load();
	if (r == 0)
		rtc_host_module_user_load(
			d->name); // a driver module links against rtc: rtc stays while it is loaded
	if (r != 0)
		std::fprintf(err_, "rtcsim: loading %s failed: %s\n", d->name, rtcctl::ResultText(r).c_str());
	else if (!quiet)
		std::fprintf(out_, "driver %s loaded\n", d->name);
	return r != 0 ? 1 : 0;
}

int Sim::UnloadDriver(const std::string &name, bool quiet)
{
	const SampleDriver *d = DriverNamed(name);
	if (d == nullptr) {
		std::fprintf(err_, "rtcsim: no sample driver '%s' (there are hclk and tcxo)\n", name.c_str());
		return kBadLine;
	}
	int r = d->unload();
	// Undoes the entry made by LoadDriver whatever r says, so that it does not hold the rtc module
	// when Stop comes to unload it.
	if (rtc_host_module_user_loaded(d->name))
		rtc_host_module_user_unload(d->name);
	if (r != 0)
		std::fprintf(err_, "rtcsim: unloading %s failed: %s\n", d->name,
			     rtcctl::ResultText(r).c_str());
	else if (!quiet)
		std::fprintf(out_, "driver %s unloaded\n", d->name);
	return r != 0 ? 1 : 0;
}

int Sim::ShowLog(bool all)
{
	const size_t n = elog_host_count();
	// A position beyond the end means that the log has shrunk since it was last shown, so the
	// listing starts over: with 5 shown and 2 now present, both are printed.
	size_t from = all || log_shown_ > n ? 0 : log_shown_;
	if (from == n)
		std::fprintf(out_, "(no new event-log messages)\n");
	else
		std::fprintf(out_, "event log: channel, level, message\n");
	for (size_t i = from; i < n; ++i) {
		elog_host_entry e;
		if (elog_host_get(i, &e) == 0)
			std::fprintf(out_, "  ch%-2d  L%d %s  %s\n", e.channel, e.level, LevelName(e.level),
				     e.text);
	}
	log_shown_ = n;
	return 0;
}

namespace
{

/* The sample driver serving a chip, by the board record; nullptr when there is none. */
const SampleDriver *DriverOfChip(const BoardTable &board, const std::string &chip, std::string *why)
{
	// Goes by the board record and not by what is loaded now, so a chip whose driver is unloaded
	// still gets a row; the hook then fails and HookResult says so. *why is set just when the
	// result is null.
	for (const BoardChip &c : board.chips()) {
		if (c.chip == chip) {
			const SampleDriver *d = DriverNamed(c.driver);
			if (d == nullptr)
				*why = chip + " is served by '" + c.driver + "', not by a sample driver";
			return d;
		}
	}
	*why = "no chip '" + chip + "' on the board";
	return nullptr;
}

} // namespace

struct Sim::Row {
	const char *name;
	const char *args; /* as the help shows them */
	const char *help; /* its later lines under its first */
	// Null for a row that exists only for the help; Execute must not call it.
	int (Sim::*run)(const Line &);
};

// Help prints the rows in this order. Where two names share a handler, it tells them apart by the
// first word, so renaming a row means changing the handler's comparison too.
const Sim::Row Sim::kRows[] = {
	{"rtcctl", "ARGS...",
	 "run rtcctl on the simulated nodes (/dev/<chip>), e.g.\n"
	 "rtcctl --device /dev/rtc0 set 2024-03-01T12:34:56.78 show",
	 &Sim::DoRtcctl},
	{"board", "", "the board table", &Sim::DoBoard},
	{"fail-reads", "CHIP N [ERRNO]", "the chip's next N time reads fail (errno 5 unless given)",
	 &Sim::DoFaultReads},
	{"garble-reads", "CHIP N", "the chip's next N time reads return a non-decimal record",
	 &Sim::DoFaultReads},
	{"halt", "CHIP", "put the chip in its halt state (hclk: power loss; tcxo: oscillator stop)",
	 &Sim::DoHalt},
	{"osc-fail", "CHIP", "set the chip's oscillator flag", &Sim::DoHalt},
	{"temperature", "CHIP DEGREES", "the die temperature of a tcxo chip, e.g. -10.25",
	 &Sim::DoTemperature},
	{"advance", "SECONDS", "run the chips' clocks ahead (up to ten years)", &Sim::DoAdvance},
	{"tick", "SECONDS",
	 "from now on, each reading of the chips' clocks runs them SECONDS\n"
	 "further ahead (0..3600; 0 ends it): clocks that jump, or, with\n"
	 "--fixed-clock, that move only when read",
	 &Sim::DoTick},
	{"fail-call", "SERVICE N [ERRNO]",
	 "the Nth call of a kernel service from now fails (ERRNO 12 unless\n"
	 "given); services: kzalloc class_create alloc_chrdev_region ...\n"
	 "('fail-call list' names them all); most run at 'restart'",
	 &Sim::DoFailCall},
	{"fail-sysclock", "[ERRNO]",
	 "the next setting of rtcsim's system clock (tosys) fails (ERRNO 1,\nEPERM, unless given)",
	 &Sim::DoFailSysclock},
	{"load", "DRIVER", "load a sample driver (hclk, tcxo)", &Sim::DoLoad},
	{"unload", "DRIVER", "unload a sample driver", &Sim::DoLoad},
	{"restart", "", "stop the module and start it again, drivers reloaded; says\nwhich chips came up",
	 &Sim::DoRestart},
	{"log", "[all|clear]", "event-log messages since the last 'log' (all: every one)", &Sim::DoLog},
	{"echo", "TEXT", "print TEXT as typed", &Sim::DoEcho},
	{"help", "", "this list", &Sim::DoHelp},
	{"quit", "", "end the command lines (-e lines or standard input); exit too", nullptr},
};

const char *Sim::Help()
{
	// Built on the first call and kept for the life of the program, which keeps the returned
	// pointer valid.
	static const std::string text = [] {
		constexpr size_t kColumn = 30;
		std::string h = "commands:\n";
		for (const Row &r : kRows) {
			std::string row = "  " + std::string(r.name) + (*r.args != '\0' ? " " : "") + r.args;
			// Pads to the help column if at least one blank fits, else starts a new line. "
			// fail-call SERVICE N [ERRNO]" has 29 characters and just fits with one blank.
			row += row.size() + 1 <= kColumn ? std::string(kColumn - row.size(), ' ')
							 : "\n" + std::string(kColumn, ' ');
			for (const char *p = r.help; *p != '\0'; ++p)
				row += *p == '\n' ? "\n" + std::string(kColumn, ' ') : std::string(1, *p);
			h += row + "\n";
		}
		return h;
	}();
	return text.c_str();
}

// Needs at least one word in the line; Execute returns early on an empty one.
int Sim::Bad(const Line &l, const std::string &why) const
{
	std::fprintf(err_, "rtcsim: %s: %s\n", l.w[0].c_str(), why.c_str());
	return kBadLine;
}

// Any nonzero hook result counts as an uninitialised chip and makes the line a bad one; done is
// printed only on success.
int Sim::HookResult(const Line &l, int r, const std::string &chip, const std::string &done) const
{
	if (r != 0)
		return Bad(l, chip + ": its driver has not initialised it (is the driver loaded?)");
	std::fprintf(out_, "%s\n", done.c_str());
	return 0;
}

int Sim::DoRtcctl(const Line &l)
{
	std::vector<char *> argv;
	// A copy, because argv needs writable strings. The pointers are taken once the vector is
	// complete, so no growth can move them; the first word, rtcctl, serves as argv[0].
	std::vector<std::string> args(l.w);
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	int r = rtcctl::Main(static_cast<int>(args.size()), argv.data(), out_, err_);
	interrupted_ = rtcctl::Interrupted();
	std::fflush(out_);
	std::fflush(err_);
	return r;
}

int Sim::DoHelp(const Line &)
{
	std::fputs(Help(), out_);
	return 0;
}

int Sim::DoEcho(const Line &l)
{
	/* The text as typed, after the word and the one blank that ends it. */
	size_t at = l.raw.find("echo") + 4;
	// Skips one blank only: "echo  a" prints " a". A bare "echo" is already at the end of the line
	// and prints an empty one.
	if (at < l.raw.size())
		++at;
	std::fprintf(out_, "%s\n", l.raw.c_str() + std::min(at, l.raw.size()));
	return 0;
}

int Sim::DoBoard(const Line &)
{
	for (const BoardChip &c : board_.chips())
		std::fprintf(out_, "  %-10s driver %-8s bus %-8s type %d\n", c.chip.c_str(), c.driver.c_str(),
			     c.bus.c_str(), c.bus_type);
	return 0;
}

int Sim::DoLog(const Line &l)
{
	const std::vector<std::string> &w = l.w;
	if (w.size() == 2 && w[1] == "clear") {
		elog_host_clear();
		// Without this, a log refilled past the old count would hide its first messages: with 5
		// shown before the clear and 7 new ones, only the last two would appear.
		log_shown_ = 0;
		return 0;
	}
	if (w.size() > 2 || (w.size() == 2 && w[1] != "all"))
		return Bad(l, "usage: log [all|clear]");
	return ShowLog(w.size() == 2);
}

int Sim::DoFaultReads(const Line &l)
{
	const std::vector<std::string> &w = l.w;
	long n;
	int err = -5;
	const bool fail = w[0] == "fail-reads";
	// The size tests come first because they guard w[2] and w[3]. Only fail-reads takes a fourth
	// word, and a count of 0 is accepted.
	if (w.size() < 3 || w.size() > (fail ? 4u : 3u) || !Number(w[2], 0, INT_MAX, &n) ||
	    (w.size() == 4 && !Errno(w[3], &err)))
		return Bad(l, fail ? "usage: fail-reads CHIP N [ERRNO]" : "usage: garble-reads CHIP N");
	std::string why;
	const SampleDriver *d = DriverOfChip(board_, w[1], &why);
	if (d == nullptr)
		return Bad(l, why);
	const unsigned int count = static_cast<unsigned int>(n);
	int r = fail ? d->fail_reads(w[1].c_str(), count, err) : d->garble_reads(w[1].c_str(), count);
	return HookResult(l, r, w[1],
			  fail ? w[1] + ": the next " + std::to_string(n) + " time reads fail with " +
					  std::to_string(err)
			       : w[1] + ": the next " + std::to_string(n) +
					  " time reads return a non-decimal record");
}

int Sim::DoHalt(const Line &l)
{
	const std::vector<std::string> &w = l.w;
	if (w.size() != 2)
		return Bad(l, "usage: " + w[0] + " CHIP");
	std::string why;
	const SampleDriver *d = DriverOfChip(board_, w[1], &why);
	if (d == nullptr)
		return Bad(l, why);
	// Both commands take the same arguments, so the first word alone decides which hook runs.
	const bool halt = w[0] == "halt";
	int r = halt ? d->halt(w[1].c_str()) : d->osc_fail(w[1].c_str());
	return HookResult(l, r, w[1], w[1] + ": " + (halt ? d->halt_means : "oscillator flag set"));
}

int Sim::DoTemperature(const Line &l)
{
	const std::vector<std::string> &w = l.w;
	char *end = nullptr;
	// Without exactly three words end stays null; the size test in the condition below then stops
	// before end is used.
	const double deg = w.size() == 3 ? std::strtod(w[2].c_str(), &end) : 0;
	/* Decimal only: strtod also takes hex floats, nan and inf; and nan compares false to every bound. */
	if (w.size() != 3 || end == w[2].c_str() || *end != '\0' ||
	    w[2].find_first_not_of("+-.0123456789") != std::string::npos || !(deg >= -128 && deg <= 127.75))
		return Bad(l, "usage: temperature CHIP DEGREES (-128..127.75)");
	std::string why;
	const SampleDriver *d = DriverOfChip(board_, w[1], &why);
	if (d == nullptr)
		return Bad(l, why);
	if (d->temperature == nullptr)
		return Bad(l, w[1] + ": a " + d->name + " chip has no temperature sensor");
	char stored[32];
	// Shows the rounded value, so -10.3 is reported as -10.25.
	std::snprintf(stored, sizeof stored, "%.2f", Quarters(deg));
	return HookResult(l, d->temperature(w[1].c_str(), deg), w[1],
			  w[1] + ": die temperature " + stored + " (the chip keeps quarter degrees)");
}

int Sim::DoAdvance(const Line &l)
{
	long s;
	// The bound is 316224000 s, which fits a 32-bit long and keeps one step far below 2^32 s.
	if (l.w.size() != 2 || !Number(l.w[1], 0, 10L * 366 * 86400, &s))
		return Bad(l, "usage: advance SECONDS");
	clock_.advance_s += static_cast<uint64_t>(s);
	/* The chips count from one reading of the clock to the next modulo 2^32 s (about 136
	 * years): a sync now keeps each interval within one step, however many steps come. */
	for (const SampleDriver &d : kDrivers)
		d.set_time_source(ClockNow, &clock_);
	std::fprintf(out_, "clocks advanced by %ld s (%llu s in all)\n", s,
		     static_cast<unsigned long long>(clock_.advance_s));
	return 0;
}

int Sim::DoTick(const Line &l)
{
	long s;
	if (l.w.size() != 2 || !Number(l.w[1], 0, 3600, &s))
		return Bad(l, "usage: tick SECONDS (0..3600)");
	// Stays in force over a restart, since neither Start nor Stop touches clock_.
	clock_.tick_s = static_cast<uint32_t>(s);
	std::fprintf(out_, "each reading of the clocks runs them %ld s ahead\n", s);
	return 0;
}

int Sim::DoFailCall(const Line &l)
{
	const std::vector<std::string> &w = l.w;
	if (w.size() == 2 && w[1] == "list") {
		for (int k = 0; k < RTC_HOST_CALL_KINDS; ++k)
			std::fprintf(out_, "  %s\n", rtc_host_call_name(static_cast<rtc_host_call>(k)));
		return 0;
	}
	long nth;
	int err = -12;
	// Counting starts at 1, which is the very next call of the service.
	if (w.size() < 3 || w.size() > 4 || !Number(w[2], 1, INT_MAX, &nth) ||
	    (w.size() == 4 && !Errno(w[3], &err)))
		return Bad(l, "usage: fail-call SERVICE N [ERRNO]");
	for (int k = 0; k <= RTC_HOST_CALL_KINDS; ++k) {
		const char *name = rtc_host_call_name(static_cast<rtc_host_call>(k));
		if (name != nullptr && w[1] == name) {
			rtc_host_fail_nth(static_cast<rtc_host_call>(k), static_cast<unsigned int>(nth), err);
			std::fprintf(out_, "call %ld of %s from now fails with %d\n", nth, name, err);
			return 0;
		}
	}
	return Bad(l, "no kernel service '" + w[1] + "' ('fail-call list' names them)");
}

int Sim::DoFailSysclock(const Line &l)
{
	int err = -1;
	if (l.w.size() > 2 || (l.w.size() == 2 && !Errno(l.w[1], &err)))
		return Bad(l, "usage: fail-sysclock [ERRNO]");
	// The hook takes the positive errno while the message shows the negative one: 5 or -5 typed
	// gives 5 here and -5 in the text.
	rtcctl::SysClockFailNextSet(-err);
	std::fprintf(out_, "the next setting of the system clock fails with %d\n", err);
	return 0;
}

int Sim::DoLoad(const Line &l)
{
	if (l.w.size() != 2)
		return Bad(l, "usage: " + l.w[0] + " DRIVER");
	// This is the state after a restart that failed to start the module; another restart is the
	// way out.
	if (!started_)
		return Bad(l, "the module is not running");
	return l.w[0] == "load" ? LoadDriver(l.w[1], false) : UnloadDriver(l.w[1], false);
}

int Sim::DoRestart(const Line &)
{
	// If the module cannot stop, it keeps running and Start is not tried. After an earlier failed
	// start there is nothing to stop, and this goes straight to Start.
	if (started_ && Stop() != 0)
		return 1;
	if (Start() != 0)
		return 1;
	std::fprintf(out_, "module restarted: %s\n", WhatCameUp().c_str());
	return 0;
}

int Sim::Execute(const std::string &raw)
{
	if (raw.find('\0') != std::string::npos) {
		std::fprintf(err_, "rtcsim: a NUL byte in the line: command lines are text\n");
		return kBadLine;
	}
	std::string line = raw;
	// Cuts a comment from the copy only. A line that begins with echo keeps its '#', since that
	// may be part of the text.
	if (const size_t hash = line.find('#'); hash != std::string::npos && line.rfind("echo", 0) != 0)
		line.erase(hash);
	const std::vector<std::string> w = Words(line);
	if (w.empty())
		return 0;
	// Line holds references, so raw and w have to outlive the handler call; raw is still uncut, as
	// DoEcho needs it.
	const Line l{raw, w};
	for (const Row &r : kRows)
		if (w[0] == r.name && r.run != nullptr)
			return (this->*r.run)(l);
	return Bad(l, "unknown command ('help' lists them)");
}

} // namespace rtcsim
