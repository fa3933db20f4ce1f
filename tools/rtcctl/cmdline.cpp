// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtcctl's command line: the options, commands and exit statuses, each one
 * table that the parser walks and --help is written from (the manual page's
 * check and the shell completion read that help).
 */
#include "cmdline.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include <rtc/rtc_result.h>

#include "output.h"
#include "rtcctl.h"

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

int ParseLine(int argc, char *const argv[], Options *opt, FILE *out, FILE *err)
{
	LineParser line{argc, argv, *opt, out, err};
	return line.All();
}

} // namespace rtcctl
