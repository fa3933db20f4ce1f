// rtcsim and rtcctl as a user runs them: separate processes, their output
// and exit status. rtcsim runs with --fixed-clock wherever a test compares
// times, so the chips' clocks move only when a line says 'advance'.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <csignal>

#include <fcntl.h>
#include <regex.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace std::string_literals;

namespace
{

struct Outcome {
	int status = -1; /* exit status, or -1 when the program did not exit normally */
	bool hung = false;
	std::string out, err;
};

std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
	return os << "exit " << o.status << (o.hung ? " (hung: killed)" : "") << "\n--- stdout\n"
		  << o.out << "--- stderr\n"
		  << o.err;
}

/* A scratch directory for one test, removed with what it holds. */
class Scratch
{
      public:
	Scratch()
	{
		char tmpl[] = "/tmp/rtc_e2e_XXXXXX";
		const char *d = mkdtemp(tmpl);
		EXPECT_NE(d, nullptr);
		dir_ = d != nullptr ? d : "/tmp";
	}
	~Scratch()
	{
		for (const std::string &f : files_)
			(void)unlink(f.c_str());
		for (const std::string &d : dirs_)
			(void)rmdir(d.c_str());
		(void)rmdir(dir_.c_str());
	}
	Scratch(const Scratch &) = delete;
	Scratch &operator=(const Scratch &) = delete;

	std::string Write(const std::string &name, const std::string &text)
	{
		const std::string path = dir_ + "/" + name;
		std::ofstream(path, std::ios::binary) << text;
		files_.push_back(path);
		return path;
	}
	std::string Path(const std::string &name)
	{
		files_.push_back(dir_ + "/" + name);
		return files_.back();
	}
	std::string Fifo(const std::string &name)
	{
		const std::string path = Path(name);
		EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
		return path;
	}
	std::string Link(const std::string &name, const std::string &target)
	{
		const std::string path = Path(name);
		EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
		return path;
	}
	std::string Dir(const std::string &name)
	{
		const std::string path = dir_ + "/" + name;
		EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
		dirs_.insert(dirs_.begin(), path);
		return path;
	}
	const std::string &Root() const { return dir_; }

      private:
	std::string dir_;
	std::vector<std::string> files_;
	std::vector<std::string> dirs_;
};

std::string Slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

/* Starts program with args (through the emulator when cross-built), its three files given; -1 when it cannot.
 */
pid_t Start(const char *program, const std::vector<std::string> &args, const std::string &in,
	    const std::string &out, const std::string &err, bool emulated = true)
{
	std::vector<std::string> argv_s;
	std::istringstream emulator(emulated ? RTC_EMULATOR : "");
	for (std::string w; emulator >> w;)
		argv_s.push_back(w);
	argv_s.push_back(program);
	argv_s.insert(argv_s.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (std::string &a : argv_s)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	pid_t pid;
	const int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&fa);
	EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
	return spawned == 0 ? pid : -1;
}

/*
 * Runs program with args (through the emulator when cross-built), stdin from
 * input, standard output to stdout_path when one is given. A program still
 * running after a minute is taken for hung: killed, with hung set.
 */
Outcome Spawn(const char *program, const std::vector<std::string> &args, const std::string &input = "",
	      const std::string &stdout_path = "", bool emulated = true)
{
	Scratch scratch;
	const std::string in = scratch.Write("stdin", input),
			  out = stdout_path.empty() ? scratch.Path("stdout") : stdout_path,
			  err = scratch.Path("stderr");
	Outcome o;
	const pid_t pid = Start(program, args, in, out, err, emulated);
	if (pid < 0)
		return o;
	int ws = 0;
	pid_t done = 0;
	for (int waited_ms = 0; (done = waitpid(pid, &ws, WNOHANG)) == 0 && waited_ms < 60000;
	     waited_ms += 10)
		usleep(10000);
	if (done == 0) {
		o.hung = true;
		(void)kill(pid, SIGKILL);
		done = waitpid(pid, &ws, 0);
	}
	EXPECT_EQ(done, pid);
	o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
	o.out = stdout_path.empty() ? Slurp(out) : "";
	o.err = Slurp(err);
	return o;
}

/* rtcsim on the default board with a still clock, one -e per line. */
Outcome Sim(const std::vector<std::string> &lines, const std::vector<std::string> &options = {})
{
	std::vector<std::string> args = options;
	args.push_back("--fixed-clock");
	for (const std::string &l : lines) {
		args.push_back("-e");
		args.push_back(l);
	}
	return Spawn(RTCSIM_PATH, args);
}

std::vector<std::string> Lines(const std::string &text)
{
	std::vector<std::string> out;
	std::istringstream in(text);
	for (std::string l; std::getline(in, l);)
		out.push_back(l);
	return out;
}

size_t Count(const std::string &text, const std::string &what)
{
	size_t n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		++n;
	return n;
}

TEST(RtcsimDemo, RunsOnTheDefaultBoardAndExitsZero)
{
	const Outcome o = Spawn(RTCSIM_PATH, {});
	ASSERT_EQ(o.status, 0) << o;
	EXPECT_EQ(o.err, "");
	// The listings name all three chips, and only the two sample drivers are registered.
	for (const char *chip : {"chip_name:rtc0", "chip_name:rtc1", "chip_name:rtc2", "drv_name:xclk"})
		EXPECT_NE(o.out.find(chip), std::string::npos) << chip << "\n" << o;
	// A set and the read back right after it, exact to the hundredth with the chips' clocks held.
	const Outcome held = Spawn(RTCSIM_PATH, {"--demo", "--fixed-clock"});
	ASSERT_EQ(held.status, 0) << held;
	EXPECT_NE(held.out.find("set 2024-03-01T12:34:56.78 Friday\n$ rtcctl --device /dev/rtc0 show\n"
				"2024-03-01T12:34:56.78 Friday\n"),
		  std::string::npos)
		<< held;
	EXPECT_NE(o.out.find("0xc5ec7f00"), std::string::npos) << "hclk has no temperature entry point\n"
							       << o;
	EXPECT_NE(o.out.find("/dev/rtc2: No such device (errno 19)"), std::string::npos) << o;
	EXPECT_EQ(Count(o.out, "time_bcd: "), 4u) << "two garbled reads, two dumps each\n" << o;
	EXPECT_NE(o.out.find("nothing is left behind"), std::string::npos) << o;
}

TEST(RtcsimRoundTrip, SetThenShowGivesTheTimeBack)
{
	const struct {
		const char *device, *set, *shown;
	} kCases[] = {
		{"/dev/rtc0", "2024-03-01T12:34:56.78", "2024-03-01T12:34:56.78 Friday"},
		{"/dev/rtc0", "2024-02-29T23:59:59.99", "2024-02-29T23:59:59.99 Thursday"},
		{"/dev/rtc0", "2000-01-01t00:00:00.5", "2000-01-01T00:00:00.50 Saturday"},
		{"/dev/rtc0", "2099-12-31T23:59:59Z", "2099-12-31T23:59:59.00 Thursday"},
		// tcxo keeps whole seconds: the hundredths are dropped.
		{"/dev/rtc1", "2024-03-01T12:34:56.78", "2024-03-01T12:34:56.00 Friday"},
		{"/dev/rtc1", "2038-01-19T03:14:08", "2038-01-19T03:14:08.00 Tuesday"},
	};
	for (const auto &c : kCases) {
		const std::string ctl = std::string("rtcctl --device ") + c.device;
		const Outcome o = Sim({ctl + " set " + c.set, ctl + " show"});
		ASSERT_EQ(o.status, 0) << c.device << " " << c.set << "\n" << o;
		const std::vector<std::string> lines = Lines(o.out);
		ASSERT_EQ(lines.size(), 2u) << o;
		EXPECT_EQ(lines[1], c.shown) << c.device << " " << c.set;
	}
}

TEST(RtcsimRoundTrip, ChipsKeepTimeAndTheCenturyRollsOverUnseen)
{
	// hclk then carries the century in bits 7..6 of the hours, tcxo in bit 7 of the
	// month; the framework decodes around both.
	for (const char *device : {"/dev/rtc0", "/dev/rtc1"}) {
		const std::string ctl = std::string("rtcctl --device ") + device;
		const Outcome o = Sim(
			{ctl + " clear-halt set 2099-12-31T23:59:30", "advance 45", ctl + " --json show"});
		ASSERT_EQ(o.status, 0) << device << "\n" << o;
		EXPECT_NE(o.out.find("\"time\":\"2000-01-01T00:00:15.00\""), std::string::npos)
			<< device << "\n"
			<< o;
	}
}

TEST(RtcsimFaults, AGlitchingChipStillReadsAfterARetry)
{
	const Outcome o = Sim({"rtcctl --device /dev/rtc1 set 2024-05-06T07:08:09", "garble-reads rtc1 2",
			       "log clear", "rtcctl --device /dev/rtc1 show", "log"});
	ASSERT_EQ(o.status, 0) << o;
	EXPECT_NE(o.out.find("\n2024-05-06T07:08:09.00 Monday\n"), std::string::npos) << o;
	// Both bad records are in the log, with the non-decimal minutes digit, and nothing failed.
	EXPECT_EQ(Count(o.out, "L2 info  time_bcd: hour[0x7] min[0xf] second[0x9]"), 2u) << o;
	EXPECT_EQ(Count(o.out, "L1 fail"), 0u) << o;
}

TEST(RtcsimFaults, ReadsThatFailEveryAttemptReachTheProgramAsTheDriversErrno)
{
	const struct {
		const char *line;
		int status;
		const char *err;
	} kCases[] = {
		{"fail-reads rtc0 2", 0, ""}, // the third attempt reads
		{"fail-reads rtc0 3", 1, "Input/output error (errno 5)"},
		{"fail-reads rtc0 3 22", 1, "Invalid argument (errno 22)"},
		{"garble-reads rtc0 3", 1, "Operation not permitted (errno 1)"}, // the framework's -1
	};
	for (const auto &c : kCases) {
		const Outcome o = Sim({c.line, "rtcctl --device /dev/rtc0 show"});
		EXPECT_EQ(o.status, c.status) << c.line << "\n" << o;
		if (*c.err == '\0')
			EXPECT_EQ(o.err, "") << c.line;
		else
			EXPECT_NE(o.err.find(std::string("rtcctl: show: /dev/rtc0: ") + c.err),
				  std::string::npos)
				<< c.line << "\n"
				<< o;
	}
}

TEST(RtcsimFaults, AHaltedChipShowsTheMomentOfThePowerLossUntilCleared)
{
	const std::string ctl = "rtcctl --device /dev/rtc0 ";
	const Outcome o = Sim({ctl + "clear-halt set 2024-01-01T10:00:00", "halt rtc0", "advance 60",
			       ctl + "show alarm", ctl + "clear-halt show alarm"});
	ASSERT_EQ(o.status, 0) << o;
	const std::vector<std::string> lines = Lines(o.out);
	ASSERT_EQ(lines.size(), 9u) << o;
	EXPECT_EQ(lines[4], "2024-01-01T10:00:00.00 Monday") << o;     // frozen by HT
	EXPECT_EQ(lines[5], "battery-alarm word 0x00000002 (2)") << o; // HCLK_ALARM_HALTED
	EXPECT_EQ(lines[7], "2024-01-01T10:01:00.00 Monday") << o;     // the clock ran on
	EXPECT_EQ(lines[8], "battery-alarm word 0x00000000 (0)") << o;
}

TEST(RtcsimErrors, CallsThatFailPrintTheErrnoOrTheFrameworksCode)
{
	const struct {
		const char *line;
		const char *err;
	} kCases[] = {
		{"rtcctl --device /dev/rtc2 show",
		 "rtcctl: show: /dev/rtc2: No such device (errno 19)"}, // unbound
		{"rtcctl --device /dev/rtc2 caps", "rtcctl: caps: /dev/rtc2: No such device (errno 19)"},
		{"rtcctl --device /dev/rtc7 show",
		 "rtcctl: show: /dev/rtc7: No such file or directory (errno 2)"},
		{"rtcctl --device /dev/rtc0 temp",
		 "rtcctl: temp: /dev/rtc0: failed with code 0xc5ec7f00 (-974356736)"},
	};
	for (const auto &c : kCases) {
		const Outcome o = Sim({c.line});
		EXPECT_EQ(o.status, 1) << c.line << "\n" << o;
		EXPECT_NE(o.err.find(c.err), std::string::npos) << c.line << "\n" << o;
		EXPECT_EQ(o.out, "") << c.line;
	}
	const Outcome j = Sim({"rtcctl --json --device /dev/rtc2 show"});
	EXPECT_EQ(j.status, 1);
	EXPECT_EQ(j.out, "{\"command\":\"show\",\"device\":\"/dev/rtc2\",\"ok\":false,\"errno\":19,"
			 "\"error\":\"No such device\"}\n");
}

TEST(RtcsimErrors, TheFrameworksCodesAreToldInWords)
{
	// A code of the device-command layer is named by what the command asked for.
	const Outcome o = Sim({"rtcctl --device /dev/rtc0 temp", "rtcctl --json --device /dev/rtc0 temp"});
	EXPECT_EQ(o.status, 1) << o;
	const std::string line =
		"rtcctl: temp: /dev/rtc0: failed with code 0xc5ec7f00 (-974356736): get temperature, "
		"the driver has no entry point for it\n";
	EXPECT_EQ(o.err, line + line) << o; // with --json too, the message goes to standard error
	const nlohmann::json j = nlohmann::json::parse(Lines(o.out).at(0));
	EXPECT_EQ(j["code"], "0xc5ec7f00");
	EXPECT_EQ(j["meaning"], "get temperature, the driver has no entry point for it");
}

TEST(RtcsimErrors, AFailedKernelServiceAtStartLeavesTheChipOut)
{
	// The first allocation of a restart is rtc0's descriptor: rtc0 is not created, rtc1 is.
	const Outcome o = Sim({"fail-call kzalloc 1", "restart", "log", "rtcctl --device /dev/rtc1 show",
			       "rtcctl --device /dev/rtc0 show"});
	EXPECT_EQ(o.status, 1) << o;
	EXPECT_NE(o.out.find("rtc name rtc0 device register fail error no:0x"), std::string::npos) << o;
	EXPECT_NE(o.err.find("/dev/rtc0: No such file or directory"), std::string::npos) << o;
}

TEST(RtcctlInput, IsRefusedBeforeAnyIoctl)
{
	const struct {
		const char *time, *why;
	} kCases[] = {
		{"1999-12-31T23:59:59", "year 1999 is outside 2000..2099"},
		{"2100-01-01T00:00:00", "year 2100 is outside 2000..2099"},
		{"2023-02-30T00:00:00", "2023-02-30 does not exist: February 2023 has 28 days"},
		{"2100-02-29T00:00:00", "year 2100 is outside"},
		{"2023-02-29T00:00:00", "February 2023 has 28 days"},
		{"2024-04-31T00:00:00", "April 2024 has 30 days"},
		{"2024-13-01T00:00:00", "month 13 does not exist"},
		{"2024-03-01T24:00:00", "time of day 24:00:00 does not exist"},
		{"2024-03-01T23:60:00", "time of day 23:60:00 does not exist"},
		{"2024-03-01T12:00:00.123", "more than two fraction digits"},
		{"2099-12-31T23:59:59.97777777777777777777777",
		 "more than two fraction digits"}, // no int overflow
		{"2024-03-01", "malformed time"},
		{"12:00:00", "malformed time"},
		{"2024-3-1T12:00:00", "malformed time"},
		{"2024-03-01T12:00:00.", "malformed time"},
		{"2024-03-01X12:00:00", "malformed time"},
	};
	for (const auto &c : kCases) {
		// Through the simulated node: the log stays empty, so nothing reached the framework.
		const Outcome o =
			Sim({"log clear", std::string("rtcctl --device /dev/rtc0 set ") + c.time, "log"});
		EXPECT_EQ(o.status, 2) << c.time << "\n" << o;
		EXPECT_NE(o.err.find(c.why), std::string::npos) << c.time << "\n" << o;
		EXPECT_EQ(o.out, "(no new event-log messages)\n") << c.time;
		// The standalone tool refuses before it even opens the device file.
		const Outcome s = Spawn(RTCCTL_PATH, {"--device", "/nonexistent/rtc", "set", c.time});
		EXPECT_EQ(s.status, 2) << c.time << "\n" << s;
		EXPECT_NE(s.err.find(c.why), std::string::npos) << c.time << "\n" << s;
	}
}

/* ---- the conformance rows: rtcctl on the test board's chips ---- */

// The rows the test machine runs on the real device files (tests/conformance),
// here on a board of the same chips in rtcsim; a row about what only the
// kernel's board has runs there alone.
struct CtlRow {
	bool kernel_only;
	const char *chip; // "": no --device
	std::vector<std::string> args;
	int status;
	const char *out; // an extended regular expression for the whole standard output
	const char *err; // what standard error ends with; nullptr: it stays empty
	int json;	 // with --json: the number of JSON objects on standard output
};

#define RTC_ANYWHERE	false
#define RTC_KERNEL_ONLY true
#define RTC_ARGS(...)                                                                                        \
	std::vector<std::string>                                                                             \
	{                                                                                                    \
		__VA_ARGS__                                                                                  \
	}
#define RTCCTL_CASE(where, chip, args, status, out, err, json)                                               \
	CtlRow{where, chip, args, status, out, err, json},
const CtlRow kCtlRows[] = {
#include "../conformance/rtcctl.def"
};
#undef RTCCTL_CASE
#undef RTC_ARGS
#undef RTC_KERNEL_ONLY
#undef RTC_ANYWHERE

// The test machine's chips: a bound hclk and tcxo chip and one whose driver is never loaded.
constexpr char kConformanceBoard[] = "hclk0 hclk i2c-0 0\ntcxo0 tcxo i2c-1 0\nghost0 xclk spi-0 1\n";
constexpr char kHaltsCleared[] = "halt cleared\nhalt cleared\n";

// A row's command line as the test machine names its check.
std::string CtlLine(const CtlRow &r)
{
	std::string line = "rtcctl";
	if (r.json > 0)
		line += " --json";
	if (r.chip[0] != '\0')
		line += " --device /dev/"s + r.chip;
	for (const std::string &a : r.args)
		line += " " + a;
	return line;
}

// Whether text matches the extended regular expression re, with the C
// library's engine, as in the test machine.
bool Matches(const char *re, const std::string &text)
{
	regex_t rx;
	if (regcomp(&rx, re, REG_EXTENDED | REG_NOSUB) != 0) {
		ADD_FAILURE() << "bad pattern " << re;
		return false;
	}
	const bool m = regexec(&rx, text.c_str(), 0, nullptr, 0) == 0;
	regfree(&rx);
	return m;
}

void PrintTo(const CtlRow &r, std::ostream *os)
{
	*os << CtlLine(r);
}

class ConformanceRtcctl : public ::testing::TestWithParam<CtlRow>
{
};

TEST_P(ConformanceRtcctl, OutputAndExitStatusAsInTheKernel)
{
	const CtlRow &r = GetParam();
	Scratch dir;
	const std::string board = dir.Write("board.txt", kConformanceBoard);
	const std::string line = CtlLine(r);
	const Outcome o =
		Sim({"rtcctl --device /dev/hclk0 clear-halt", "rtcctl --device /dev/tcxo0 clear-halt", line},
		    {"--board", board});
	ASSERT_EQ(o.out.rfind(kHaltsCleared, 0), 0u) << line << "\n" << o;
	const std::string out = o.out.substr(sizeof(kHaltsCleared) - 1);
	EXPECT_EQ(o.status, r.status) << line << "\n" << o;
	EXPECT_TRUE(Matches(r.out, out)) << line << "\n" << o;
	if (r.err == nullptr) {
		EXPECT_EQ(o.err, "") << line;
	} else {
		EXPECT_TRUE(o.err.ends_with(r.err)) << line << "\n" << o;
	}
	// Exit status 2 comes with what is wrong with the input.
	if (r.status == 2) {
		EXPECT_EQ(o.err.rfind("rtcctl: set: ", 0), 0u) << line << "\n" << o;
	}
	if (r.json > 0) {
		const std::vector<std::string> lines = Lines(out);
		EXPECT_EQ(static_cast<int>(lines.size()), r.json) << line << "\n" << o;
		for (const std::string &l : lines) {
			EXPECT_TRUE(nlohmann::json::accept(l) && nlohmann::json::parse(l).is_object())
				<< line << ": " << l;
		}
	}
}

std::string CtlRowName(const ::testing::TestParamInfo<CtlRow> &info)
{
	std::string s = std::to_string(info.index) + "_" + CtlLine(info.param).substr(7);
	for (char &ch : s)
		if (!std::isalnum(static_cast<unsigned char>(ch)))
			ch = '_';
	return s;
}

std::vector<CtlRow> HostRows()
{
	std::vector<CtlRow> rows;
	std::copy_if(std::begin(kCtlRows), std::end(kCtlRows), std::back_inserter(rows),
		     [](const CtlRow &r) { return !r.kernel_only; });
	return rows;
}

INSTANTIATE_TEST_SUITE_P(Conformance, ConformanceRtcctl, ::testing::ValuesIn(HostRows()), CtlRowName);

TEST(RtcctlStandalone, SpeaksToRealFiles)
{
	// A file that is no clock: the real ioctl's errno, through strerror (which errno
	// depends on who answers: a kernel says ENOTTY, a user-mode emulator ENOSYS).
	Outcome o = Spawn(RTCCTL_PATH, {"--device", "/dev/null", "show"});
	EXPECT_EQ(o.status, 1) << o;
	const std::string prefix = "rtcctl: show: /dev/null: ";
	EXPECT_EQ(o.err.rfind(prefix, 0), 0u) << o;
	const size_t errno_at = o.err.find(" (errno ");
	ASSERT_NE(errno_at, std::string::npos) << o;
	EXPECT_GT(errno_at, prefix.size()) << "the errno's text comes first\n" << o;
	EXPECT_GT(std::atoi(o.err.c_str() + errno_at + 8), 0) << o;
	EXPECT_EQ(o.err.substr(o.err.size() - 2), ")\n") << o;
	o = Spawn(RTCCTL_PATH, {"--device", "/nonexistent/rtc", "caps"});
	EXPECT_EQ(o.status, 1) << o;
	EXPECT_NE(o.err.find("No such file or directory (errno 2)"), std::string::npos) << o;
	o = Spawn(RTCCTL_PATH, {"frobnicate"});
	EXPECT_EQ(o.status, 2) << o;
	EXPECT_NE(o.err.find("unknown command or option 'frobnicate'"), std::string::npos) << o;
}

TEST(RtcctlStandalone, ListsTheAttributeFilesAsJson)
{
	Scratch dir;
	const std::string chips =
		dir.Write("rtc_chip_list", "\r\nrtc chip list:\r\nindex:(0)\r\n  chip_name:clk0\r\n"
					   "  drv_name:drvA\r\n  bus_name:i2c-1\r\n  bus_type:-3\r\n");
	const std::string drvs =
		dir.Write("rtc_drv_list", "\r\nrtc drv list:\r\nindex:(0)\r\n  drv_name:drvA\r\n"
					  "index:(1)\r\n  drv_name:\"q\"\r\n");
	const std::string root = chips.substr(0, chips.rfind('/'));
	Outcome o = Spawn(RTCCTL_PATH, {"--sysfs", root, "--json", "list"});
	ASSERT_EQ(o.status, 0) << o;
	EXPECT_EQ(o.out,
		  "{\"command\":\"list\",\"ok\":true,\"chips\":[{\"index\":0,\"chip_name\":\"clk0\","
		  "\"drv_name\":\"drvA\",\"bus_name\":\"i2c-1\",\"bus_type\":-3}],\"drivers\":[{\"index\":0,"
		  "\"drv_name\":\"drvA\"},{\"index\":1,\"drv_name\":\"\\\"q\\\"\"}]}\n");
	o = Spawn(RTCCTL_PATH, {"--sysfs", root, "list"});
	ASSERT_EQ(o.status, 0) << o;
	EXPECT_EQ(o.out,
		  "rtc chip list:\nindex:(0)\n  chip_name:clk0\n  drv_name:drvA\n  bus_name:i2c-1\n"
		  "  bus_type:-3\nrtc drv list:\nindex:(0)\n  drv_name:drvA\nindex:(1)\n  drv_name:\"q\"\n");
}

TEST(RtcsimJson, StatusWordsAreShownUninterpreted)
{
	const Outcome o = Sim({"temperature rtc1 -0.75",
			       "rtcctl --json --device /dev/rtc1 temp caps alarm clear-halt alarm"});
	ASSERT_EQ(o.status, 0) << o;
	const std::vector<std::string> lines = Lines(o.out);
	ASSERT_EQ(lines.size(), 6u) << o;
	const std::string dev = "\"device\":\"/dev/rtc1\",\"ok\":true";
	EXPECT_EQ(lines[1], "{\"command\":\"temp\"," + dev + ",\"word\":4294967221,\"hex\":\"0xffffffb5\"}");
	EXPECT_EQ(lines[2], "{\"command\":\"caps\"," + dev + ",\"word\":11,\"hex\":\"0x0000000b\"}");
	EXPECT_EQ(lines[3], "{\"command\":\"alarm\"," + dev + ",\"word\":1,\"hex\":\"0x00000001\"}");
	EXPECT_EQ(lines[4], "{\"command\":\"clear-halt\"," + dev + "}");
	EXPECT_EQ(lines[5], "{\"command\":\"alarm\"," + dev + ",\"word\":0,\"hex\":\"0x00000000\"}");
}

TEST(RtcsimBoard, AMalformedLineIsRefusedWithItsNumber)
{
	const struct {
		const char *text, *error;
	} kCases[] = {
		{"# two chips\nrtc0 hclk i2c-0 0\n\nrtc1 tcxo i2c-1\n",
		 ":4: expected 4 fields (chip driver bus bus-type), found 3"},
		{"rtc0 hclk i2c-0 zero\n", ":1: bus type 'zero' is not an integer"},
		{"rtc0 hclk i2c-0 0 extra # note\n",
		 ":1: expected 4 fields (chip driver bus bus-type), found 5"},
		{"rtc0 hclk i2c-0 99999999999\n", ":1: bus type '99999999999' is not an integer"},
	};
	for (const auto &c : kCases) {
		Scratch dir;
		const std::string board = dir.Write("board.txt", c.text);
		const Outcome o = Spawn(RTCSIM_PATH, {"--board", board, "-e", "rtcctl list"});
		EXPECT_EQ(o.status, 2) << c.text << "\n" << o;
		EXPECT_NE(o.err.find("rtcsim: " + board + c.error), std::string::npos) << c.text << "\n" << o;
		EXPECT_EQ(o.out, "") << c.text;
	}
}

TEST(RtcsimBoard, ABoardFileWithCommentsRunsCommandsFromStandardInput)
{
	Scratch dir;
	const std::string board =
		dir.Write("board.txt", "# lab board\n\n  clkA  tcxo  i2c-3  002  # decimal, leading zeros "
				       "and all\nclkB hclk spi-1 -1\n");
	const Outcome o = Spawn(RTCSIM_PATH, {"--board", board, "--fixed-clock"},
				"rtcctl --json list\n"
				"rtcctl --device /dev/clkB set 2030-06-15T08:30:00.25 show\n"
				"quit\n"
				"rtcctl --device /dev/clkA show\n");
	ASSERT_EQ(o.status, 0) << o;
	const std::vector<std::string> lines = Lines(o.out);
	ASSERT_EQ(lines.size(), 3u) << o; // nothing after quit
	EXPECT_EQ(lines[0],
		  "{\"command\":\"list\",\"ok\":true,\"chips\":[{\"index\":0,\"chip_name\":\"clkA\","
		  "\"drv_name\":\"tcxo\",\"bus_name\":\"i2c-3\",\"bus_type\":2},{\"index\":1,\"chip_name\":"
		  "\"clkB\",\"drv_name\":\"hclk\",\"bus_name\":\"spi-1\",\"bus_type\":-1}],\"drivers\":[{"
		  "\"index\":0,\"drv_name\":\"hclk\"},{\"index\":1,\"drv_name\":\"tcxo\"}]}");
	EXPECT_EQ(lines[2], "2030-06-15T08:30:00.25 Saturday");
}

/* ---- rtcsim: restarts ---- */

TEST(RtcsimRestart, AModuleThatRefusedToStartIsNeverStopped)
{
	// The two kernel services whose failure refuses the start; the run ends
	// cleanly, and a later restart brings the module up again.
	// The code is told in rtc_result.h's words, as rtcctl tells a call's.
	const struct {
		const char *service, *code;
	} kServices[] = {{"class_create", "code 0xc5ecff0c (-974323956): module start, the device class "
					  "could not be created (errno 12, Cannot allocate memory)\n"},
			 {"alloc_chrdev_region",
			  "code 0xc5ecfe0c (-974324212): module start, no device "
			  "numbers could be reserved (errno 12, Cannot allocate memory)\n"}};
	for (const auto &[service, code] : kServices) {
		const Outcome o = Sim({std::string("fail-call ") + service + " 1", "restart"});
		EXPECT_EQ(o.status, 1) << service << "\n" << o;
		EXPECT_NE(o.err.find(std::string("rtcsim: the module refused to start: ") + code),
			  std::string::npos)
			<< service << "\n"
			<< o;
		EXPECT_EQ(o.err.find("fatal"), std::string::npos) << service << "\n" << o;
		const Outcome again = Sim({std::string("fail-call ") + service + " 1", "restart", "restart",
					   "rtcctl --device /dev/rtc1 caps"});
		EXPECT_EQ(again.status, 1) << service << "\n" << again; // the first restart's
		EXPECT_NE(again.out.find("module restarted: chips rtc0 rtc1 rtc2\ncapability word"),
			  std::string::npos)
			<< service << "\n"
			<< again;
		EXPECT_EQ(again.err.find("fatal"), std::string::npos) << service << "\n" << again;
		const Outcome down = Sim({std::string("fail-call ") + service + " 1", "restart", "load hclk",
					  "rtcctl --device /dev/rtc0 show"});
		EXPECT_NE(down.err.find("rtcsim: load: the module is not running"), std::string::npos)
			<< down;
		EXPECT_NE(down.err.find("/dev/rtc0: No such file or directory"), std::string::npos) << down;
	}
}

TEST(RtcsimErrors, ItsOwnMessagesTellCodesInWordsAsRtcctlDoes)
{
	const Outcome o = Sim({"load hclk"});
	EXPECT_EQ(o.status, 1) << o;
	EXPECT_EQ(o.err,
		  "rtcsim: loading hclk failed: code 0xc5ef7e00 (-974160384): register driver, a driver "
		  "of that name is registered\n");
}

TEST(RtcsimRestart, SaysWhichChipsCameUp)
{
	const struct {
		std::vector<std::string> lines;
		const char *said;
	} kCases[] = {
		{{"restart"}, "module restarted: chips rtc0 rtc1 rtc2\n"},
		// The first allocation of a restart is rtc0's descriptor.
		{{"fail-call kzalloc 1", "restart"},
		 "module restarted: chips rtc1 rtc2; not created: rtc0 (see 'log')\n"},
		{{"fail-call device_create 2", "restart"},
		 "module restarted: chips rtc0 rtc2; not created: rtc1 (see 'log')\n"},
	};
	for (const auto &c : kCases) {
		const Outcome o = Sim(c.lines);
		EXPECT_NE(o.out.find(c.said), std::string::npos) << c.said << o;
		EXPECT_EQ(Count(o.out, "module restarted"), 1u) << o;
	}
}

/* ---- rtcctl: files that are not what they must be ---- */

TEST(RtcctlFiles, AnythingButACharacterDeviceOrARegularListingIsRefused)
{
	Scratch dir;
	const std::string fifo = dir.Fifo("fifo"), plain = dir.Write("plain", "not a clock\n");
	const std::string sub = dir.Dir("sub");
	const struct {
		std::vector<std::string> args;
		const char *err;
	} kCases[] = {
		{{"--device", fifo, "show"}, ": not a character device\n"},
		{{"--device", plain, "caps"}, ": not a character device\n"},
		{{"--device", sub, "alarm"}, ": not a character device\n"},
	};
	for (const auto &c : kCases) {
		const Outcome o = Spawn(RTCCTL_PATH, c.args);
		EXPECT_FALSE(o.hung) << c.args[1];
		EXPECT_EQ(o.status, 1) << c.args[1] << "\n" << o;
		EXPECT_NE(o.err.find(c.args[1] + c.err), std::string::npos) << o;
	}

	// Listings: a FIFO, /dev/zero, a directory and a file longer than any listing.
	const struct {
		const char *kind;
		const char *err;
	} kListings[] = {
		{"fifo", "rtc_chip_list: not a regular file\n"},
		{"zero", "rtc_chip_list: not a regular file\n"},
		{"dir", "rtc_chip_list: not a regular file\n"},
		{"long", "rtc_chip_list: longer than 65536 bytes: not a listing\n"},
	};
	for (const auto &l : kListings) {
		Scratch sys;
		const std::string kind = l.kind;
		if (kind == "fifo")
			sys.Fifo("rtc_chip_list");
		else if (kind == "zero")
			sys.Link("rtc_chip_list", "/dev/zero");
		else if (kind == "dir")
			sys.Dir("rtc_chip_list");
		else
			sys.Write("rtc_chip_list", std::string(70000, 'x'));
		sys.Write("rtc_drv_list", "\nrtc drv list:\n");
		for (const char *json : {"", "--json"}) {
			std::vector<std::string> args = {"--sysfs", sys.Root(), "list"};
			if (*json != '\0')
				args.push_back(json);
			const Outcome o = Spawn(RTCCTL_PATH, args);
			EXPECT_FALSE(o.hung) << kind;
			EXPECT_EQ(o.status, 1) << kind << "\n" << o;
			EXPECT_NE(o.err.find(l.err), std::string::npos) << kind << "\n" << o;
		}
	}
}

/* ---- rtcsim: what the board parser refuses ---- */

std::string Chips(int n, const char *prefix = "c")
{
	std::string text;
	for (int i = 0; i < n; ++i)
		text += prefix + std::to_string(i) + " hclk i2c-0 0\n";
	return text;
}

TEST(RtcsimBoard, WhatTheFrameworkWouldRefuseIsRefusedWithTheLine)
{
	const std::string name33(33, 'n'), name32(32, 'n');
	const struct {
		std::string text, error;
	} kCases[] = {
		{"ok0 hclk i2c-0 0\n" + name33 + " hclk i2c-0 0\n",
		 ":2: chip name '" + name33 + "' is 33 bytes long: names have 1 to 32"},
		{"rtc0 " + name33 + " i2c-0 0\n",
		 ":1: driver name '" + name33 + "' is 33 bytes long: names have 1 to 32"},
		{"rtc0 hclk i2c-0 0\n# again\nrtc0 tcxo i2c-1 0\n",
		 ":3: chip name 'rtc0' is already on line 1"},
		{Chips(17), ":17: a 17th chip: the framework has device numbers for 16"},
		{"\xef\xbb\xbfrtc0 hclk i2c-0 0\n", ":1: a byte-order mark: the board table is plain text"},
		{"rtc0 hclk i2c-0 0\n\xef\xbb\xbf"
		 "b tcxo i2c-1 0\n",
		 ":2: a byte-order mark: the board table is plain text"},
		{"rtc0 hclk i2c-0 0\nb tcxo i2c-1 0 # \xef\xbb\xbf\n",
		 ":2: a byte-order mark: the board table is plain text"},
		// Names a device file cannot have as given: a kernel makes a/b "a!b".
		{"rtc0 hclk i2c-0 0\na/b tcxo i2c-1 0\n", ":2: chip name 'a/b' cannot be its device file's "
							  "name (/dev/a/b): no '/', and not '.' or '..'"},
		{"# x\n\n.. hclk i2c-0 0\n", ":3: chip name '..' cannot be its device file's name (/dev/..): "
					     "no '/', and not '.' or '..'"},
		{". hclk i2c-0 0\n",
		 ":1: chip name '.' cannot be its device file's name (/dev/.): no '/', and not '.' or '..'"},
		{"/ hclk i2c-0 0\n",
		 ":1: chip name '/' cannot be its device file's name (/dev//): no '/', and not '.' or '..'"},
		{"rtc0 hclk " + std::string(116, 'b') + " 0\n",
		 ":1: bus name '" + std::string(116, 'b') +
			 "' is 116 bytes long: bus names have at most 115, so that "
			 "the chip listing shows every chip"},
		{"rtc0 hclk i2c-0 0\nrtc1 tc\0xo i2c-1 0\n"s,
		 ":2: a NUL byte: the board table is plain text"},
		{"rtc0 hclk i2c-0 0  # a comment with a \0\n"s,
		 ":1: a NUL byte: the board table is plain text"},
		{"rtc0 hclk i2c-0 0x2\n",
		 ":1: bus type '0x2' is not an integer (decimal digits, optionally signed)"},
		{"rtc0 hclk i2c-0 1e3\n",
		 ":1: bus type '1e3' is not an integer (decimal digits, optionally signed)"},
		{"rtc0 hclk i2c-0 2147483648\n",
		 ":1: bus type '2147483648' is not an integer of 32 bits (-2147483648..2147483647)"},
		{"rtc0 hclk i2c-0 -2147483649\n",
		 ":1: bus type '-2147483649' is not an integer of 32 bits (-2147483648..2147483647)"},
	};
	for (const auto &c : kCases) {
		Scratch dir;
		const std::string board = dir.Write("board.txt", c.text);
		const Outcome o = Spawn(RTCSIM_PATH, {"--board", board, "-e", "rtcctl list"});
		EXPECT_EQ(o.status, 2) << c.error << "\n" << o;
		EXPECT_EQ(o.err, "rtcsim: " + board + c.error + "\n") << o;
		EXPECT_EQ(o.out, "") << c.error;
	}

	// What the framework takes is taken: 16 chips, 32-byte names, octal-looking
	// and extreme decimals.
	const struct {
		std::string text, listed;
	} kGood[] = {
		{Chips(16), "chip_name:c15\n"},
		{name32 + " " + name32 + " i2c-0 0\n",
		 "chip_name:" + name32 + "\n  drv_name:" + name32 + "\n"},
		{"rtc0 hclk i2c-0 010\n", "bus_type:10\n"},
		{"rtc0 hclk i2c-0 -2147483648\n", "bus_type:-2147483648\n"},
		{"rtc0 hclk i2c-0 +2147483647\n", "bus_type:2147483647\n"},
		{"...a hclk i2c-0 0\n.x. tcxo i2c-1 0\n", "chip_name:.x.\n"},
	};
	for (const auto &g : kGood) {
		Scratch dir;
		const std::string board = dir.Write("board.txt", g.text);
		const Outcome o = Spawn(RTCSIM_PATH, {"--board", board, "-e", "rtcctl list", "-e", "log"});
		EXPECT_EQ(o.status, 0) << g.text << "\n" << o;
		EXPECT_NE(o.out.find(g.listed), std::string::npos) << g.text << "\n" << o;
		EXPECT_EQ(o.out.find("device register fail"), std::string::npos) << o;
	}
}

TEST(RtcsimBoard, SixteenChipsOfTheLongestNamesAllFitTheListing)
{
	// The worst case the parser takes: every name and bus type as long as it may be, and the
	// framework's listing, which stops before an entry once 3840 bytes are written, shows them all.
	std::string board;
	for (int i = 0; i < 16; ++i) {
		const std::string n = std::to_string(i);
		board += std::string(32 - n.size(), 'c') + n + " " + std::string(32 - n.size(), 'd') + n +
			 " " + std::string(115 - n.size(), 'b') + n + " -2147483648\n";
	}
	Scratch dir;
	const std::string path = dir.Write("board.txt", board);
	const Outcome o =
		Spawn(RTCSIM_PATH, {"--board", path, "-e", "rtcctl --json list", "-e", "rtcctl list"});
	ASSERT_EQ(o.status, 0) << o;
	const std::vector<std::string> l = Lines(o.out);
	ASSERT_GE(l.size(), 2u) << o;
	const nlohmann::json j = nlohmann::json::parse(l[0]);
	EXPECT_EQ(j["ok"], true);
	ASSERT_EQ(j["chips"].size(), 16u) << l[0];
	const nlohmann::json &last = j["chips"][15];
	EXPECT_EQ(last["index"], 15);
	EXPECT_EQ(last["bus_name"], std::string(113, 'b') + "15");
	EXPECT_EQ(last["bus_type"], -2147483647LL - 1);
	// Whole: the plain listing ends with the last chip's last line.
	const size_t drv = o.out.find("rtc drv list:");
	ASSERT_NE(drv, std::string::npos) << o;
	EXPECT_EQ(o.out.substr(0, drv).substr(drv - 23), "  bus_type:-2147483648\n") << o;
	// One byte more on the longest bus is refused, with its line.
	board.insert(board.rfind(" -2147483648"), "b");
	const std::string longer = dir.Write("longer.txt", board);
	const Outcome r = Spawn(RTCSIM_PATH, {"--board", longer, "board"});
	EXPECT_EQ(r.status, 2) << r;
	EXPECT_EQ(r.err.rfind("rtcsim: " + longer + ":16: bus name '", 0), 0u) << r;
}

TEST(RtcsimBoard, NoFileNoDirectoryAndNoEmptyName)
{
	Scratch dir;
	const struct {
		std::string path, error;
	} kCases[] = {
		{dir.Root(), "rtcsim: cannot read board table " + dir.Root() + ": Is a directory\n"},
		{"", "rtcsim: --board needs a file name\n"},
		{dir.Root() + "/missing",
		 "rtcsim: cannot read board table " + dir.Root() + "/missing: No such file or directory\n"},
	};
	for (const auto &c : kCases) {
		for (const std::vector<std::string> &args :
		     {std::vector<std::string>{"--board", c.path, "board"},
		      std::vector<std::string>{"--board=" + c.path, "board"}}) {
			const Outcome o = Spawn(RTCSIM_PATH, args);
			EXPECT_EQ(o.status, 2) << args[0] << "\n" << o;
			EXPECT_EQ(o.err.rfind(c.error, 0), 0u) << args[0] << "\n" << o;
			EXPECT_EQ(o.out, "") << args[0];
		}
	}
	const std::string big = dir.Write("big.txt", std::string(70000, '#'));
	const Outcome o = Spawn(RTCSIM_PATH, {"--board", big, "board"});
	EXPECT_EQ(o.status, 2) << o;
	EXPECT_EQ(o.err, "rtcsim: cannot read board table " + big +
				 ": longer than 65536 bytes: not a board table\n");
}

/* ---- JSON: every outcome one object ---- */

/* Each line of out a JSON object by a strict parser; the objects, or a failure. */
std::vector<nlohmann::json> JsonObjects(const Outcome &o)
{
	std::vector<nlohmann::json> objects;
	for (const std::string &line : Lines(o.out)) {
		nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
		EXPECT_FALSE(j.is_discarded()) << "not JSON: " << line << "\n" << o;
		EXPECT_TRUE(j.is_object()) << line;
		objects.push_back(j);
	}
	EXPECT_FALSE(o.out.empty()) << "no JSON at all\n" << o;
	EXPECT_TRUE(o.out.empty() || o.out.back() == '\n') << o;
	return objects;
}

/*
 * Runs args with --json at every position but as the value of --device or
 * --sysfs: each run the same, one object per line, the last one's ok the status.
 */
void ExpectJsonAnywhere(const std::vector<std::string> &args, int status, size_t objects,
			const std::function<Outcome(const std::vector<std::string> &)> &run)
{
	std::string first;
	for (size_t at = 0; at <= args.size(); ++at) {
		if (at > 0 && (args[at - 1] == "--device" || args[at - 1] == "--sysfs"))
			continue;
		std::vector<std::string> with = args;
		with.insert(with.begin() + static_cast<std::ptrdiff_t>(at), at % 2 ? "-j" : "--json");
		const Outcome o = run(with);
		EXPECT_EQ(o.status, status) << "--json at " << at << "\n" << o;
		const std::vector<nlohmann::json> js = JsonObjects(o);
		ASSERT_EQ(js.size(), objects) << "--json at " << at << "\n" << o;
		EXPECT_EQ(js.back().value("ok", !status), status == 0) << o;
		if (at == 0)
			first = o.out;
		else
			EXPECT_EQ(o.out, first) << "--json at " << at;
	}
}

TEST(RtcctlJson, EveryOutcomeIsOneObjectWhereverTheOptionIs)
{
	Scratch dir;
	const std::string fifo = dir.Fifo("fifo");
	const auto standalone = [](const std::vector<std::string> &args) { return Spawn(RTCCTL_PATH, args); };
	const struct {
		std::vector<std::string> args;
		int status;
		size_t objects;
	} kCases[] = {
		{{"frobnicate"}, 2, 1},
		{{"show", "frobnicate"}, 2, 1},
		{{"set"}, 2, 1},
		{{"set", "2023-02-30T00:00:00"}, 2, 1},
		{{}, 2, 1},
		{{"--device"}, 2, 1},
		{{"--device", "/nonexistent/rtc", "show"}, 1, 1},
		{{"--device", fifo, "show"}, 1, 1},
		{{"--device", "/dev/null", "caps"}, 1, 1},
		{{"--device", "/dev/\xff\xfe\xc0\xaf", "show"}, 1, 1}, // invalid UTF-8 in a path
		{{"--sysfs", "/nonexistent/\xe2\x82", "list"}, 1, 1},
		{{"--help"}, 0, 1},
	};
	for (const auto &c : kCases)
		ExpectJsonAnywhere(c.args, c.status, c.objects, standalone);

	// Through the simulated nodes: successes, a failure after a success, a usage error.
	const auto simulated = [](const std::vector<std::string> &args) {
		std::string line = "rtcctl";
		for (const std::string &a : args)
			line += " " + a;
		return Sim({line});
	};
	const struct {
		std::vector<std::string> args;
		int status;
		size_t objects;
	} kSim[] = {
		{{"--device", "/dev/rtc1", "show", "caps"}, 0, 2},
		{{"--device", "/dev/rtc0", "alarm", "temp"}, 1, 2},
		{{"--device", "/dev/rtc2", "show"}, 1, 1},
		{{"list"}, 0, 1},
		{{"--device", "/dev/rtc1", "set"}, 2, 1},
	};
	for (const auto &c : kSim)
		ExpectJsonAnywhere(c.args, c.status, c.objects, simulated);
}

TEST(RtcctlJson, CraftedListingsStayValidJson)
{
	Scratch dir;
	dir.Write("rtc_chip_list",
		  "\nrtc chip list:\nindex:(0)\n  chip_name:\xff\xfe bad\n  drv_name:\xc0\xaf\n"
		  "  bus_name:\xed\xa0\x80 surrogate \xf4\x90\x80\x80 too high\n  bus_type:1-2\n"
		  "index:(1)\n  chip_name:caf\xc3\xa9\n  bus_type:007\n"
		  "index:(99999999999999999999)\n  bus_type:-\n  \x01\x7f:\"\\\n"
		  "index:(3)\n  bus_type:-0\n  bus_type:2147483648\n");
	dir.Write("rtc_drv_list", "\nrtc drv list:\nindex:(0)\n  drv_name:\xe2\x82\n");
	const Outcome o = Spawn(RTCCTL_PATH, {"--sysfs", dir.Root(), "--json", "list"});
	ASSERT_EQ(o.status, 0) << o;
	const std::vector<nlohmann::json> js = JsonObjects(o);
	ASSERT_EQ(js.size(), 1u) << o;
	const nlohmann::json &chips = js[0]["chips"];
	ASSERT_EQ(chips.size(), 4u) << o;
	EXPECT_EQ(chips[0]["bus_type"], "1-2");
	EXPECT_EQ(chips[0]["chip_name"], "\xef\xbf\xbd\xef\xbf\xbd bad"); // each bad byte U+FFFD
	EXPECT_EQ(chips[1]["chip_name"], "caf\xc3\xa9");		  // good UTF-8 as it is
	EXPECT_EQ(chips[1]["bus_type"], "007");
	EXPECT_EQ(chips[2]["index"], "99999999999999999999");
	EXPECT_EQ(chips[2]["bus_type"], "-");
	EXPECT_EQ(chips[3]["bus_type"], "2147483648");
	EXPECT_EQ(chips[3]["index"], 3);
}

/* ---- the smaller faults ---- */

TEST(RtcsimSmall, AdvanceKeepsItsTotalPastTheWrapOfThirtyTwoBits)
{
	// Fourteen ten-year steps, 4.4e9 s in all: read after each step, and read
	// only after the last. Both must end at the same time.
	const std::string ctl = "rtcctl --device /dev/rtc1 ";
	std::vector<std::string> stepwise = {ctl + "set 2000-01-01T00:00:00"}, at_once = stepwise;
	for (int i = 0; i < 14; ++i) {
		stepwise.push_back("advance 316224000");
		stepwise.push_back(ctl + "show");
		at_once.push_back("advance 316224000");
	}
	at_once.push_back(ctl + "show");
	const Outcome a = Sim(stepwise), b = Sim(at_once);
	ASSERT_EQ(a.status, 0) << a;
	ASSERT_EQ(b.status, 0) << b;
	const std::vector<std::string> la = Lines(a.out), lb = Lines(b.out);
	ASSERT_FALSE(la.empty());
	ASSERT_FALSE(lb.empty());
	EXPECT_EQ(la.back(), lb.back()) << a << b;
	EXPECT_EQ(lb[lb.size() - 2], "clocks advanced by 316224000 s (4427136000 s in all)") << b;
}

TEST(RtcsimSmall, CommandLinesAsTyped)
{
	const struct {
		std::vector<std::string> lines;
		int status;
		const char *out, *err;
	} kCases[] = {
		{{"   echo hello"}, 0, "hello\n", ""},
		{{"\techo  two  blanks # kept"}, 0, " two  blanks # kept\n", ""},
		{{"echo"}, 0, "\n", ""},
		{{"echo a", "quit", "echo b"}, 0, "a\n", ""},
		{{"echo a", "  exit  ", "echo b"}, 0, "a\n", ""},
		{{"temperature rtc1 nan"},
		 2,
		 "",
		 "rtcsim: temperature: usage: temperature CHIP DEGREES (-128..127.75)\n"},
		{{"temperature rtc1 -inf"},
		 2,
		 "",
		 "rtcsim: temperature: usage: temperature CHIP DEGREES (-128..127.75)\n"},
		{{"temperature rtc1 0x10"},
		 2,
		 "",
		 "rtcsim: temperature: usage: temperature CHIP DEGREES (-128..127.75)\n"},
		// What the chip stores, in its quarter-degree steps, not the number as typed.
		{{"temperature rtc1 -10.25"},
		 0,
		 "rtc1: die temperature -10.25 (the chip keeps quarter degrees)\n",
		 ""},
		{{"temperature rtc1 0.1"},
		 0,
		 "rtc1: die temperature 0.00 (the chip keeps quarter degrees)\n",
		 ""},
		{{"temperature rtc1 0.4"},
		 0,
		 "rtc1: die temperature 0.50 (the chip keeps quarter degrees)\n",
		 ""},
		// Numbers are decimal, as the board table's: no octal, no hex.
		{{"advance 010"}, 0, "clocks advanced by 10 s (10 s in all)\n", ""},
		{{"advance 08"}, 0, "clocks advanced by 8 s (8 s in all)\n", ""},
		{{"advance 0x10"}, 2, "", "rtcsim: advance: usage: advance SECONDS\n"},
		{{"advance -0"}, 2, "", "rtcsim: advance: usage: advance SECONDS\n"},
		{{"tick 010"}, 0, "each reading of the clocks runs them 10 s ahead\n", ""},
		{{"tick 0x1"}, 2, "", "rtcsim: tick: usage: tick SECONDS (0..3600)\n"},
		{{"fail-reads rtc0 010 011"}, 0, "rtc0: the next 10 time reads fail with -11\n", ""},
		{{"fail-reads rtc0 0x2"}, 2, "", "rtcsim: fail-reads: usage: fail-reads CHIP N [ERRNO]\n"},
		{{"fail-reads rtc0 1 0x5"}, 2, "", "rtcsim: fail-reads: usage: fail-reads CHIP N [ERRNO]\n"},
		{{"fail-call kzalloc 010 -05"}, 0, "call 10 of kzalloc from now fails with -5\n", ""},
		{{"fail-call kzalloc 0x1"}, 2, "", "rtcsim: fail-call: usage: fail-call SERVICE N [ERRNO]\n"},
		{{"fail-call kzalloc 1 0x1"},
		 2,
		 "",
		 "rtcsim: fail-call: usage: fail-call SERVICE N [ERRNO]\n"},
		{{"tick -1"}, 2, "", "rtcsim: tick: usage: tick SECONDS (0..3600)\n"},
		{{"tick 3601"}, 2, "", "rtcsim: tick: usage: tick SECONDS (0..3600)\n"},
		{{"tick 2"}, 0, "each reading of the clocks runs them 2 s ahead\n", ""},
	};
	for (const auto &c : kCases) {
		const Outcome o = Sim(c.lines);
		EXPECT_EQ(o.status, c.status) << c.lines[0] << "\n" << o;
		EXPECT_EQ(o.out, c.out) << c.lines[0];
		EXPECT_EQ(o.err, c.err) << c.lines[0];
	}
}

TEST(RtcsimSmall, AnOutputThatCannotBeWrittenFailsTheRun)
{
	Scratch dir;
	dir.Write("rtc_chip_list", "\nrtc chip list:\n");
	dir.Write("rtc_drv_list", "\nrtc drv list:\n");
	const struct {
		const char *program;
		std::vector<std::string> args;
		const char *err;
	} kCases[] = {
		{RTCSIM_PATH,
		 {"-e", "rtcctl --device /dev/rtc0 show"},
		 "cannot write the output: No space left on device"},
		{RTCSIM_PATH, {"-e", "board"}, "rtcsim: cannot write the output: No space left on device\n"},
		{RTCSIM_PATH,
		 {},
		 "rtcsim: cannot write the output: No space left on device\n"}, // the demonstration
		{RTCCTL_PATH,
		 {"--sysfs", dir.Root(), "list"},
		 "rtcctl: cannot write the output: No space left on device\n"},
		{RTCCTL_PATH, {"--help"}, "rtcctl: cannot write the output: No space left on device\n"},
		{RTCSIM_PATH, {"--help"}, "rtcsim: cannot write the output: No space left on device\n"},
	};
	for (const auto &c : kCases) {
		const Outcome o = Spawn(c.program, c.args, "", "/dev/full");
		EXPECT_EQ(o.status, 1) << c.program << " " << (c.args.empty() ? "" : c.args.back()) << "\n"
				       << o;
		EXPECT_NE(o.err.find(c.err), std::string::npos) << o;
	}
}

TEST(RtcctlHelp, NamesTheShortOptions)
{
	const Outcome o = Spawn(RTCCTL_PATH, {"--help"});
	ASSERT_EQ(o.status, 0) << o;
	EXPECT_NE(o.out.find("usage: rtcctl [-d|--device PATH] [-j|--json] [--sysfs DIR] [--for SECONDS] "
			     "[--count N]\n"
			     "              [--force] COMMAND [COMMAND...]\n"),
		  std::string::npos)
		<< o;
	EXPECT_NE(o.out.find("  -d, --device PATH"), std::string::npos) << o;
	EXPECT_NE(o.out.find("  -j, --json"), std::string::npos) << o;
	// And they do what the long ones do.
	const Outcome s = Sim({"rtcctl -d /dev/rtc2 -j show"});
	EXPECT_EQ(s.out, "{\"command\":\"show\",\"device\":\"/dev/rtc2\",\"ok\":false,\"errno\":19,"
			 "\"error\":\"No such device\"}\n");
}

/* rtcsim with the chips' clocks running (tosys, compare and watch need edges), one -e per line. */
Outcome RunningSim(const std::vector<std::string> &lines)
{
	std::vector<std::string> args;
	for (const std::string &l : lines) {
		args.push_back("-e");
		args.push_back(l);
	}
	return Spawn(RTCSIM_PATH, args);
}

/*
 * The offsets that a scenario's compare lines give, text ("offset -0.01 s") and JSON
 * ("offset_s") alike, in their order.
 */
std::vector<double> Offsets(const Outcome &o)
{
	std::vector<double> offsets;
	std::istringstream in(o.out);
	for (std::string line; std::getline(in, line);) {
		double offset;
		if (std::sscanf(line.c_str(), "offset %lf s", &offset) == 1) {
			offsets.push_back(offset);
			continue;
		}
		const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
		if (j.is_object() && j.contains("offset_s") && j["offset_s"].is_number())
			offsets.push_back(j["offset_s"].get<double>());
	}
	return offsets;
}

/*
 * A running scenario whose offsets a loaded host can spoil: rtcctl kept from a processor
 * between the edge it waited for and its write, or between compare's two readings, is off
 * by as long as it waited. So up to three runs, the first whose offsets settled() accepts
 * being the outcome (else the last): a set that misses the edge misses it in every run.
 */
Outcome RunningSimSettled(const std::vector<std::string> &lines,
			  const std::function<bool(const std::vector<double> &)> &settled)
{
	Outcome o;
	for (int run = 0; run < 3; ++run) {
		o = RunningSim(lines);
		if (o.status == 0 && settled(Offsets(o)))
			break;
	}
	return o;
}

bool AllWithin(const std::vector<double> &offsets, double limit)
{
	return !offsets.empty() && std::all_of(offsets.begin(), offsets.end(),
					       [limit](double x) { return std::abs(x) <= limit; });
}

int64_t Epoch(int year, int month, int day, int hour, int min, int sec)
{
	struct tm tm {
	};
	tm.tm_year = year - 1900;
	tm.tm_mon = month - 1;
	tm.tm_mday = day;
	tm.tm_hour = hour;
	tm.tm_min = min;
	tm.tm_sec = sec;
	return static_cast<int64_t>(timegm(&tm));
}

/* A shown time, 2024-03-01T12:34:56.78, as seconds since 1970; -1 when the text is no such time. */
double ShownSeconds(const std::string &text)
{
	int y, mo, d, h, mi, s, hh;
	if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%2d", &y, &mo, &d, &h, &mi, &s, &hh) != 7)
		return -1;
	return static_cast<double>(Epoch(y, mo, d, h, mi, s)) + hh / 100.0;
}

int CurrentYear()
{
	const time_t now = time(nullptr);
	struct tm tm {
	};
	gmtime_r(&now, &tm);
	return tm.tm_year + 1900;
}

TEST(RtcctlClockTool, TosysSetsTheSystemClockAtTheChipsNextSecondEdge)
{
	const int year_before = CurrentYear();
	const Outcome o = RunningSimSettled(
		{"rtcctl -d /dev/rtc0 clear-halt set 2024-03-01T12:34:56.50 tosys --force compare",
		 "rtcctl -d /dev/rtc1 fromsys show"},
		[](const std::vector<double> &offsets) { return AllWithin(offsets, 0.05); });
	ASSERT_EQ(o.status, 0) << o;
	const std::vector<std::string> l = Lines(o.out);
	ASSERT_EQ(l.size(), 6u) << o;
	const std::string prefix = "system clock set to ";
	ASSERT_EQ(l[2].rfind(prefix, 0), 0u) << o;
	// The value set is the first reading of a new second: after the time set, on a whole second.
	const double set_to = ShownSeconds(l[2].substr(prefix.size()));
	const double chip_set = static_cast<double>(Epoch(2024, 3, 1, 12, 34, 56)) + 0.5;
	EXPECT_GT(set_to, chip_set) << o;
	EXPECT_LT(set_to, chip_set + 30) << o;
	EXPECT_NE(l[2].find(" Friday, the chip's second edge"), std::string::npos) << o;
	// The system clock now agrees with the chip: the offset is nought, and rtc1 set from it is in 2024.
	double offset = 99;
	ASSERT_EQ(std::sscanf(l[3].c_str(), "offset %lf s", &offset), 1) << o;
	EXPECT_LE(std::abs(offset), 0.05) << o;
	ASSERT_EQ(l[4].rfind("set 2024-03-01T12:3", 0), 0u) << o;
	EXPECT_EQ(l[5].rfind("2024-03-01T12:3", 0), 0u) << o;
	// rtcsim's system clock is its own: the machine's is where it was.
	EXPECT_GE(CurrentYear(), year_before);
}

TEST(RtcctlClockTool, TosysOnAChipThatStandsStillFailsAndSetsNothing)
{
	const Outcome o = Sim({"rtcctl -d /dev/rtc0 clear-halt set 2024-03-01T12:34:56.50 tosys",
			       "rtcctl -d /dev/rtc1 fromsys", "rtcctl -d /dev/rtc0 --json tosys"});
	EXPECT_EQ(o.status, 1) << o;
	EXPECT_NE(
		o.err.find(
			"rtcctl: tosys: /dev/rtc0: the chip's time stayed at 2024-03-01T12:34:56.50 for 2 s: "
			"its clock is not running (halted?)\n"),
		std::string::npos)
		<< o;
	// The system clock was left alone: rtc1 set from it has this year, not 2024.
	EXPECT_NE(o.out.find("set " + std::to_string(CurrentYear()) + "-"), std::string::npos) << o;
	EXPECT_EQ(o.out.find("system clock set"), std::string::npos) << o;
	const std::vector<std::string> l = Lines(o.out);
	ASSERT_FALSE(l.empty());
	const nlohmann::json j = nlohmann::json::parse(l.back());
	EXPECT_EQ(j["command"], "tosys");
	EXPECT_EQ(j["ok"], false);
}

TEST(RtcctlClockTool, OnAClockThatMovesWhenReadTheEdgeAndTheSkipsAreExact)
{
	// tick 1: each reading of the fixed clock moves it a second on. tosys reads 56.50, then
	// the edge at 57.50, and sets that; rtc1 set from the system clock then shows 57.
	const Outcome t = Sim({"rtcctl -d /dev/rtc0 clear-halt set 2024-03-01T12:34:56.50", "tick 1",
			       "rtcctl -d /dev/rtc0 --force tosys", "tick 0", "rtcctl -d /dev/rtc1 fromsys"});
	ASSERT_EQ(t.status, 0) << t;
	EXPECT_NE(t.out.find("\nsystem clock set to 2024-03-01T12:34:57.50 Friday, the chip's second edge\n"),
		  std::string::npos)
		<< t;
	EXPECT_NE(t.out.find("\nset 2024-03-01T12:3"), std::string::npos) << t;
	// tick 3: each new reading is three seconds on, two skipped between.
	const Outcome w =
		Sim({"rtcctl -d /dev/rtc0 clear-halt set 2024-03-01T12:34:56.50", "tick 3",
		     "rtcctl -d /dev/rtc0 --count 3 watch", "rtcctl -d /dev/rtc0 --json --count 2 watch"});
	ASSERT_EQ(w.status, 0) << w;
	const std::vector<std::string> l = Lines(w.out);
	ASSERT_EQ(l.size(), 8u) << w;
	EXPECT_EQ(l[3], "2024-03-01T12:34:56.50 Friday");
	EXPECT_EQ(l[4], "2024-03-01T12:34:59.50 Friday  (skipped 2 s)");
	EXPECT_EQ(l[5], "2024-03-01T12:35:02.50 Friday  (skipped 2 s)");
	const nlohmann::json first = nlohmann::json::parse(l[6]), next = nlohmann::json::parse(l[7]);
	EXPECT_EQ(first["time"], "2024-03-01T12:35:05.50");
	EXPECT_FALSE(first.contains("note")) << "the first time shown follows nothing";
	EXPECT_EQ(next["note"], "skipped 2 s");
}

TEST(RtcctlClockTool, CompareGivesTheOffsetAndTheDrift)
{
	// The first offset is 2024's against now; the second, after fromsys, the one to settle.
	const Outcome o =
		RunningSimSettled({"rtcctl -d /dev/rtc0 clear-halt set 2024-03-01T12:34:56.50 --json compare",
				   "rtcctl -d /dev/rtc0 fromsys --json --for 1 compare"},
				  [](const std::vector<double> &offsets) {
					  return offsets.size() == 2 && std::abs(offsets[1]) <= 0.05;
				  });
	const double now = static_cast<double>(time(nullptr));
	ASSERT_EQ(o.status, 0) << o;
	const std::vector<std::string> l = Lines(o.out);
	ASSERT_EQ(l.size(), 5u) << o;
	// The chip is behind the system clock by as much as 2024-03-01T12:34:56.50 is before now.
	const nlohmann::json off = nlohmann::json::parse(l[2]);
	const double expected = static_cast<double>(Epoch(2024, 3, 1, 12, 34, 56)) + 0.5 - now;
	EXPECT_NEAR(off["offset_s"].get<double>(), expected, 10.0) << o;
	// A chip that keeps hundredths, set from the system clock and counting with it: no offset
	// to speak of, no drift beyond what hundredths over the interval can tell. (A chip of whole
	// seconds keeps the fraction it was set at as its offset.)
	const nlohmann::json drift = nlohmann::json::parse(l[4]);
	EXPECT_EQ(drift["ok"], true) << o;
	EXPECT_LE(std::abs(drift["offset_s"].get<double>()), 0.05) << o;
	// The interval is the chip's, counted in its hundredths: a second of the
	// system clock's can read as 0.99 when the edges fall between two counts.
	EXPECT_GE(drift["interval_s"].get<double>(), 0.99) << o;
	EXPECT_GT(drift["resolution_ppm"].get<double>(), 0) << o;
	EXPECT_LE(std::abs(drift["drift_ppm"].get<double>()), 2 * drift["resolution_ppm"].get<double>()) << o;
}

TEST(RtcctlClockTool, WatchShowsEachNewSecondUpToItsCount)
{
	const Outcome o =
		RunningSim({"rtcctl -d /dev/rtc0 clear-halt set 2024-03-01T12:34:56.50 --count 3 watch"});
	ASSERT_EQ(o.status, 0) << o;
	const std::vector<std::string> l = Lines(o.out);
	ASSERT_EQ(l.size(), 5u) << o;
	for (size_t i = 2; i < l.size(); ++i) {
		EXPECT_EQ(l[i].find("("), std::string::npos) << "no step and no skip: " << l[i];
		EXPECT_NE(l[i].find(" Friday"), std::string::npos) << l[i];
	}
	const double first = ShownSeconds(l[2]);
	EXPECT_EQ(std::floor(ShownSeconds(l[3])), std::floor(first) + 1) << o;
	EXPECT_EQ(std::floor(ShownSeconds(l[4])), std::floor(first) + 2) << o;
}

TEST(RtcctlClockTool, AnInterruptedWatchEndsWithWholeLinesAndStatusZero)
{
	// The signal ends the run: neither the rest of rtcctl's line nor rtcsim's next line runs.
	for (int sig : {SIGINT, SIGTERM}) {
		Scratch dir;
		const std::string out = dir.Path("out"), err = dir.Path("err");
		const pid_t pid =
			Start(RTCSIM_PATH,
			      {"-e", "rtcctl -d /dev/rtc0 clear-halt watch set 2024-01-01T00:00:00 tosys",
			       "-e", "echo after"},
			      "/dev/null", out, err);
		ASSERT_GT(pid, 0);
		// Interrupted once it is watching: its second line is the first time shown.
		for (int waited_ms = 0; Lines(Slurp(out)).size() < 2 && waited_ms < 30000; waited_ms += 10)
			usleep(10000);
		ASSERT_EQ(kill(pid, sig), 0);
		int ws = 0;
		ASSERT_EQ(waitpid(pid, &ws, 0), pid);
		ASSERT_TRUE(WIFEXITED(ws)) << "signal " << sig << " killed it";
		EXPECT_EQ(WEXITSTATUS(ws), 0) << Slurp(err);
		const std::string text = Slurp(out);
		ASSERT_FALSE(text.empty());
		EXPECT_EQ(text.back(), '\n') << text;
		const std::vector<std::string> l = Lines(text);
		ASSERT_GE(l.size(), 2u) << text;
		EXPECT_EQ(l.front(), "halt cleared");
		for (size_t i = 1; i < l.size(); ++i)
			EXPECT_GT(ShownSeconds(l[i]), 0) << "a whole time: " << l[i];
		EXPECT_EQ(text.find("set 2024"), std::string::npos) << text;
		EXPECT_EQ(text.find("system clock set"), std::string::npos) << text;
		EXPECT_EQ(text.find("after"), std::string::npos) << "the run went on\n" << text;
	}
}

TEST(RtcctlClockTool, BadIntervalsAndCountsAreRefusedBeforeAnyIoctl)
{
	const struct {
		std::vector<std::string> args;
		const char *err;
	} kCases[] = {
		{{"--for", "0", "compare"}, "rtcctl: --for needs a number of seconds (1..86400), not '0'\n"},
		{{"--for=86401", "compare"},
		 "rtcctl: --for needs a number of seconds (1..86400), not '86401'\n"},
		{{"compare", "--for", "-1"},
		 "rtcctl: --for needs a number of seconds (1..86400), not '-1'\n"},
		{{"compare", "--for"}, "rtcctl: --for needs a number of seconds (1..86400)\n"},
		{{"--count", "x", "watch"}, "rtcctl: --count needs a number (1..2147483647), not 'x'\n"},
		{{"--count=", "watch"}, "rtcctl: --count needs a number (1..2147483647)\n"},
		{{"--count", "99999999999", "watch"},
		 "rtcctl: --count needs a number (1..2147483647), not '99999999999'\n"},
	};
	for (const auto &c : kCases) {
		std::vector<std::string> args = {"--device", "/nonexistent/rtc"};
		args.insert(args.end(), c.args.begin(), c.args.end());
		const Outcome o = Spawn(RTCCTL_PATH, args);
		EXPECT_EQ(o.status, 2) << o;
		EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o;
		EXPECT_EQ(o.out, "") << o;
	}
}

TEST(ToolsVersion, BothToolsPrintTheBanner)
{
	// Each program with the name it must print: the name is not found in the
	// path, which may hold either word (a checkout called rtcctl-work).
	const struct {
		const char *program, *name;
	} tools[] = {{RTCCTL_PATH, "rtcctl"}, {RTCSIM_PATH, "rtcsim"}};
	for (const auto &[program, name_c] : tools) {
		const Outcome o = Spawn(program, {"--version"});
		EXPECT_EQ(o.status, 0) << o;
		const std::string name = name_c;
		// "NAME X.Y.Z" and, from a git tree, "-g" and twelve hex digits of the revision.
		const std::string prefix = name + " ";
		ASSERT_EQ(o.out.rfind(prefix, 0), 0u) << o;
		const std::string banner = o.out.substr(prefix.size());
		int major = -1, minor = -1, patch = -1, used = 0;
		ASSERT_EQ(std::sscanf(banner.c_str(), "%d.%d.%d%n", &major, &minor, &patch, &used), 3) << o;
		EXPECT_GE(std::min({major, minor, patch}), 0) << o;
		const std::string rest = banner.substr(static_cast<size_t>(used));
		const bool revision = rest.size() == 15 && rest.rfind("-g", 0) == 0 && rest.back() == '\n' &&
				      rest.find_first_not_of("0123456789abcdef", 2) == 14;
		EXPECT_TRUE(rest == "\n" || revision) << o;
	}
}

TEST(RtcctlHelp, ListsEveryCommandAndTheExitStatuses)
{
	const Outcome o = Spawn(RTCCTL_PATH, {"--help"});
	ASSERT_EQ(o.status, 0) << o;
	for (const char *row : {"\n  show ", "\n  set TIME ", "\n  set now ", "\n  fromsys ", "\n  tosys ",
				"\n  compare ", "\n  watch ", "\n  alarm ", "\n  temp ", "\n  caps ",
				"\n  clear-halt ", "\n  list ", "\n  --for SECONDS ", "\n  --count N ",
				"\n  --force ", "\n  --version ", "\nexit status:\n  0 ", "\n  1 ", "\n  2 "})
		EXPECT_NE(o.out.find(row), std::string::npos) << row << "\n" << o;
	// Each command the help names is one the parser takes.
	for (const char *command : {"fromsys", "tosys", "compare", "watch"}) {
		const Outcome r = Sim({"rtcctl -d /dev/rtc2 "s + command});
		EXPECT_EQ(r.status, 1) << command << "\n" << r;
		EXPECT_NE(r.err.find("rtcctl: "s + command + ": /dev/rtc2: No such device"),
			  std::string::npos)
			<< r;
	}
}

/* What a completion function offers: bash sources the file, sets the words, calls it, prints COMPREPLY
 * sorted. */
std::vector<std::string> Completions(const char *file, const char *function,
				     const std::vector<std::string> &words)
{
	std::string script = "set -u; . '"s + RTC_COMPLETION_DIR + "/" + file + "'; COMP_WORDS=(";
	for (const std::string &w : words)
		script += " '" + w + "'";
	script += "); COMP_CWORD=" + std::to_string(words.size() - 1) + "; " + function +
		  "; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
	const Outcome o = Spawn("/bin/bash", {"--norc", "--noprofile", "-c", script}, "", "", false);
	EXPECT_EQ(o.status, 0) << o;
	EXPECT_EQ(o.err, "") << o;
	std::vector<std::string> got;
	for (const std::string &l : Lines(o.out))
		if (!l.empty())
			got.push_back(l);
	return got;
}

TEST(ToolsCompletion, OffersTheCommandsOptionsAndChipNodesTheToolsTake)
{
	if (std::string(RTC_EMULATOR) != "")
		GTEST_SKIP() << "the completion runs the tools from a host shell: not under an emulator";
	Scratch dir;
	const std::string sys = dir.Dir("sys"), empty = dir.Dir("empty");
	// null and zero are character devices on every machine; the others are not chips here.
	dir.Write("sys/rtc_chip_list",
		  "\r\nrtc chip list:\r\nindex:(0)\r\n  chip_name:null\r\n  drv_name:x\r\n"
		  "index:(1)\r\n  chip_name:nosuch\r\nindex:(2)\r\n  chip_name:zero\r\n"
		  "index:(3)\r\n  chip_name:shm\r\nindex:(4)\r\n  chip_name:../dev/null\r\n");
	using V = std::vector<std::string>;
	const struct {
		const char *file, *function;
		V words, expected;
	} kCases[] = {
		{"rtcctl", "_rtcctl", {RTCCTL_PATH, "c"}, {"caps", "clear-halt", "compare"}},
		{"rtcctl", "_rtcctl", {RTCCTL_PATH, "show", "t"}, {"temp", "tosys"}},
		{"rtcctl",
		 "_rtcctl",
		 {RTCCTL_PATH, "-"},
		 {"--count", "--device", "--for", "--force", "--help", "--json", "--sysfs", "--version", "-d",
		  "-h", "-j"}},
		{"rtcctl", "_rtcctl", {RTCCTL_PATH, "set", ""}, {"now"}},
		{"rtcctl", "_rtcctl", {RTCCTL_PATH, "--for", ""}, {}},
		// The chips the listing names that are character devices under /dev, and no others.
		{"rtcctl", "_rtcctl", {RTCCTL_PATH, "--sysfs", sys, "-d", ""}, {"/dev/null", "/dev/zero"}},
		{"rtcctl",
		 "_rtcctl",
		 {RTCCTL_PATH, "--sysfs", sys, "--device", "=", "/dev/z"},
		 {"/dev/zero"}},
		// No listing: the character devices under /dev.
		{"rtcctl", "_rtcctl", {RTCCTL_PATH, "--sysfs", empty, "-d", "/dev/nul"}, {"/dev/null"}},
		{"rtcsim",
		 "_rtcsim",
		 {RTCSIM_PATH, ""},
		 {"advance", "board", "echo", "fail-call", "fail-reads", "fail-sysclock", "garble-reads",
		  "halt", "help", "load", "log", "osc-fail", "quit", "restart", "rtcctl", "temperature",
		  "tick", "unload"}},
		{"rtcsim",
		 "_rtcsim",
		 {RTCSIM_PATH, "--"},
		 {"--board", "--demo", "--driver", "--echo", "--fixed-clock", "--help", "--version"}},
		{"rtcsim", "_rtcsim", {RTCSIM_PATH, "--fixed-clock", "rtcctl", "t"}, {"temp", "tosys"}},
		{"rtcsim", "_rtcsim", {RTCSIM_PATH, "rtcctl", "--j"}, {"--json"}},
	};
	for (const auto &c : kCases) {
		std::string line;
		for (const std::string &w : c.words)
			line += w + " ";
		EXPECT_EQ(Completions(c.file, c.function, c.words), c.expected) << line;
	}
	// Without a listing every offer is a character device, and /dev/null among them.
	const V all = Completions("rtcctl", "_rtcctl", {RTCCTL_PATH, "--sysfs", empty, "-d", "/dev/"});
	EXPECT_NE(std::find(all.begin(), all.end(), "/dev/null"), all.end());
	for (const std::string &node : all) {
		struct stat st {
		};
		EXPECT_TRUE(stat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) << node;
	}
}

TEST(ToolsManPages, FormatWithoutWarningsAndNameEveryCommand)
{
	const struct {
		const char *page, *program;
		const char *section; /* of --help */
	} kPages[] = {{"rtcctl.1", RTCCTL_PATH, "commands"}, {"rtcsim.1", RTCSIM_PATH, "commands:"}};
	for (const auto &p : kPages) {
		const std::string page = RTC_MAN_DIR "/"s + p.page;
		const Outcome g =
			Spawn("/usr/bin/groff", {"-man", "-Tutf8", "-ww", "-z", page}, "", "", false);
		EXPECT_EQ(g.status, 0) << g;
		EXPECT_EQ(g.err, "") << p.page << ": groff warns\n" << g;
		// Every command the program's help lists has its paragraph.
		const std::string roff = Slurp(page);
		const Outcome h = Spawn(p.program, {"--help"});
		bool in = false;
		size_t seen = 0;
		for (const std::string &l : Lines(h.out)) {
			if (l.rfind(p.section, 0) == 0) {
				in = true;
				continue;
			}
			if (in && l.empty())
				break;
			if (!in || l.size() < 3 || l[0] != ' ' || l[2] == ' ')
				continue;
			std::string name = l.substr(2, l.find(' ', 2) - 2);
			for (size_t at = name.find('-'); at != std::string::npos; at = name.find('-', at + 2))
				name.replace(at, 1, "\\-");
			++seen;
			EXPECT_NE(roff.find(name), std::string::npos) << p.page << " lacks " << name;
		}
		EXPECT_GT(seen, 8u) << h;
	}
}

/* ---- a hostile user and a script author ---- */

/* Waits up to ms for pid; its exit status, -1 when a signal ended it, or -2 when still running (then killed).
 */
int WaitExit(pid_t pid, int ms)
{
	int ws = 0;
	pid_t done = 0;
	for (int waited = 0; (done = waitpid(pid, &ws, WNOHANG)) == 0 && waited < ms; waited += 10)
		usleep(10000);
	if (done == 0) {
		(void)kill(pid, SIGKILL);
		(void)waitpid(pid, &ws, 0);
		return -2;
	}
	return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

/* Waits up to 30 s until the file holds what; whether it came. */
bool WaitFor(const std::string &path, const std::string &what)
{
	for (int waited_ms = 0; waited_ms < 30000; waited_ms += 10) {
		if (Slurp(path).find(what) != std::string::npos)
			return true;
		usleep(10000);
	}
	return false;
}

TEST(RtcctlWatch, AnOutputThatCannotBeWrittenEndsTheWatchWithItsOwnError)
{
	// SIGPIPE ignored, as a service manager leaves it: the write's error is all there is.
	struct sigaction ignore {
	}, old{};
	ignore.sa_handler = SIG_IGN;
	ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
	const struct {
		const char *to, *error;
	} kCases[] = {
		{"/dev/full", "rtcctl: cannot write the output: No space left on device\n"},
		{"pipe", "rtcctl: cannot write the output: Broken pipe\n"},
	};
	for (const auto &c : kCases) {
		Scratch dir;
		const bool pipe = std::string(c.to) == "pipe";
		const std::string out = pipe ? dir.Fifo("out") : c.to, err = dir.Path("err");
		const int reader = pipe ? open(out.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
		const pid_t pid = Start(RTCSIM_PATH, {"-e", "rtcctl -d /dev/rtc0 clear-halt watch"},
					"/dev/null", out, err);
		ASSERT_GT(pid, 0);
		if (pipe) {
			// The reader takes the first line and goes, as head -1 does.
			std::string got;
			char ch;
			for (int waited_ms = 0; got.find('\n') == std::string::npos && waited_ms < 30000;) {
				if (read(reader, &ch, 1) == 1) {
					got += ch;
				} else {
					usleep(10000);
					waited_ms += 10;
				}
			}
			EXPECT_EQ(got, "halt cleared\n");
			close(reader);
		}
		const int status = WaitExit(pid, 20000);
		EXPECT_EQ(status, 1) << c.to << " (-2: still running)\n" << Slurp(err);
		EXPECT_EQ(Slurp(err).rfind(c.error, 0), 0u) << c.to << "\n" << Slurp(err);
		EXPECT_EQ(Count(Slurp(err), "rtcctl: cannot write"), 1u) << Slurp(err);
	}
	ASSERT_EQ(sigaction(SIGPIPE, &old, nullptr), 0);
}

TEST(RtcctlWatch, AClockThatStandsStillIsSaidToAndWatchedOnOrEndsACount)
{
	// The fixed clock stands still: a --count watch can never have its readings, so it ends.
	const Outcome o = Sim({"rtcctl -d /dev/rtc0 clear-halt --count 2 watch",
			       "rtcctl -d /dev/rtc0 --json --count 2 watch"});
	EXPECT_EQ(o.status, 1) << o;
	const std::string said = "the chip's time stayed at 2000-01-01T00:00:00.00 for 2 s: its clock is not "
				 "running (halted?)";
	EXPECT_NE(o.err.find("rtcctl: watch: /dev/rtc0: " + said + "\n"), std::string::npos) << o;
	const std::vector<std::string> l = Lines(o.out);
	ASSERT_EQ(l.size(), 4u) << o;
	const nlohmann::json j = nlohmann::json::parse(l[3]);
	EXPECT_EQ(j["ok"], false);
	EXPECT_EQ(j["error"], said);

	// Without --count the watch says so once and goes on until interrupted.
	Scratch dir;
	const std::string out = dir.Path("out"), err = dir.Path("err");
	const pid_t pid = Start(RTCSIM_PATH, {"--fixed-clock", "-e", "rtcctl -d /dev/rtc0 clear-halt watch"},
				"/dev/null", out, err);
	ASSERT_GT(pid, 0);
	ASSERT_TRUE(WaitFor(err, "still watching")) << Slurp(err);
	EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the watch ended";
	usleep(2500000);
	ASSERT_EQ(kill(pid, SIGINT), 0);
	EXPECT_EQ(WaitExit(pid, 20000), 0) << Slurp(err);
	EXPECT_EQ(Slurp(err), "rtcctl: watch: /dev/rtc0: " + said + "; still watching\n");
	EXPECT_EQ(Slurp(out), "halt cleared\n2000-01-01T00:00:00.00 Saturday\n");
}

TEST(RtcctlClockTool, AnInterruptedCompareEndsTheRunWithTheOffsetItHas)
{
	for (int sig : {SIGINT, SIGTERM}) {
		Scratch dir;
		const std::string out = dir.Path("out"), err = dir.Path("err");
		// The signal must come past the first edge (within a second of the start), into the
		// interval. On a loaded host, or under an emulator, the start can take seconds more:
		// a signal that came too early (before the handlers, or before any offset) is sent
		// again later in a new run.
		std::vector<std::string> l;
		int status = -1;
		for (useconds_t wait = 3000000; wait <= 12000000; wait *= 2) {
			const pid_t pid =
				Start(RTCSIM_PATH,
				      {"-e", "rtcctl -d /dev/rtc0 clear-halt --json --for 60 compare show",
				       "-e", "echo after"},
				      "/dev/null", out, err);
			ASSERT_GT(pid, 0);
			usleep(wait);
			ASSERT_EQ(kill(pid, sig), 0);
			status = WaitExit(pid, 20000);
			l = Lines(Slurp(out));
			if (status == 0 && l.size() == 2u && l[1].find("\"offset_s\":") != std::string::npos)
				break;
		}
		EXPECT_EQ(status, 0) << sig << "\n" << Slurp(err);
		ASSERT_EQ(l.size(), 2u) << Slurp(out) << Slurp(err);
		const nlohmann::json j = nlohmann::json::parse(l[1]);
		EXPECT_EQ(j["command"], "compare");
		EXPECT_EQ(j["ok"], true);
		EXPECT_EQ(j["interrupted"], true);
		EXPECT_TRUE(j["offset_s"].is_number()) << l[1];
		EXPECT_FALSE(j.contains("drift_ppm")) << l[1];
	}
}

/* The build date that a tosys refusal names, "(YYYY-MM-DD)", as seconds since 1970; -1 when there is none. */
int64_t BuiltDay(const std::string &err)
{
	const size_t at = err.find("before this rtcctl was built (");
	int y = 0, m = 0, d = 0;
	if (at == std::string::npos || std::sscanf(err.c_str() + at + 30, "%4d-%2d-%2d)", &y, &m, &d) != 3)
		return -1;
	return Epoch(y, m, d, 0, 0, 0);
}

TEST(RtcctlClockTool, TosysRefusesAChipTimeFromBeforeTheBuildWithoutForce)
{
	// A fresh chip (2000-01-01, the oscillator flag set) and one set to 2001; each reading
	// moves the fixed clock a second, so the edge comes at once.
	const struct {
		const char *set, *time;
	} kCases[] = {{"", "2000-01-01T00:00:01.00"}, {"set 2001-01-01T00:00:00", "2001-01-01T00:00:01.00"}};
	for (const auto &c : kCases) {
		const Outcome o =
			Sim({"rtcctl -d /dev/rtc0 clear-halt "s + c.set, "tick 1",
			     "rtcctl -d /dev/rtc0 tosys fromsys", "tick 0", "rtcctl -d /dev/rtc1 fromsys"});
		EXPECT_EQ(o.status, 1) << o;
		EXPECT_NE(o.err.find("rtcctl: tosys: /dev/rtc0: the chip reads "s + c.time +
				     ", before this rtcctl was built ("),
			  std::string::npos)
			<< o;
		EXPECT_NE(o.err.find("the system clock is left alone (--force sets it all the same)\n"),
			  std::string::npos)
			<< o;
		const int64_t built = BuiltDay(o.err);
		EXPECT_GE(built, Epoch(2024, 1, 1, 0, 0, 0)) << o;
		EXPECT_LE(built, static_cast<int64_t>(time(nullptr))) << o;
		// Nothing set: fromsys after it did not run, and rtc1 set from the system clock has this
		// year.
		EXPECT_EQ(o.out.find("system clock set"), std::string::npos) << o;
		EXPECT_NE(o.out.find("\nset " + std::to_string(CurrentYear()) + "-"), std::string::npos) << o;
	}
	const Outcome f = Sim({"rtcctl -d /dev/rtc0 clear-halt", "tick 1", "rtcctl -d /dev/rtc0 --json tosys",
			       "rtcctl -d /dev/rtc0 tosys --force", "tick 0", "rtcctl -d /dev/rtc1 fromsys"});
	EXPECT_EQ(f.status, 1) << f;
	const std::vector<std::string> l = Lines(f.out);
	ASSERT_EQ(l.size(), 6u) << f;
	const nlohmann::json j = nlohmann::json::parse(l[2]);
	EXPECT_EQ(j["ok"], false);
	EXPECT_EQ(j["device"], "/dev/rtc0");
	EXPECT_EQ(j["time"], "2000-01-01T00:00:01.00");
	EXPECT_EQ(BuiltDay("before this rtcctl was built (" + j["built"].get<std::string>() + ")"),
		  BuiltDay(j["error"].get<std::string>()));
	EXPECT_EQ(l[3].rfind("system clock set to 2000-01-01T00:00:0", 0), 0u) << f;
	EXPECT_EQ(l[5].rfind("set 2000-01-01T00:00:0", 0), 0u) << "--force applied it\n" << f;
}

TEST(RtcctlClockTool, SetNowLandsOnTheSystemClocksSecondEdge)
{
	// Whole-second chips (tcxo's rtc1) and hundredths (hclk's rtc0) alike: no offset left.
	const Outcome o = RunningSimSettled(
		{"rtcctl -d /dev/rtc1 fromsys compare", "rtcctl -d /dev/rtc1 set now compare",
		 "rtcctl -d /dev/rtc0 clear-halt fromsys --json compare"},
		[](const std::vector<double> &offsets) { return AllWithin(offsets, 0.05); });
	ASSERT_EQ(o.status, 0) << o;
	const std::vector<std::string> l = Lines(o.out);
	ASSERT_EQ(l.size(), 7u) << o;
	for (size_t i : {0u, 2u}) {
		// The digits the time has: whole seconds, all of them kept.
		int y, mo, d, h, mi, sec;
		char rest[64] = "";
		EXPECT_EQ(std::sscanf(l[i].c_str(), "set %4d-%2d-%2dT%2d:%2d:%2d %63s", &y, &mo, &d, &h, &mi,
				      &sec, rest),
			  7)
			<< l[i];
		EXPECT_EQ(l[i].find('.'), std::string::npos) << l[i];
	}
	for (size_t i : {1u, 3u}) {
		double offset = 99;
		ASSERT_EQ(std::sscanf(l[i].c_str(), "offset %lf s", &offset), 1) << o;
		EXPECT_LE(std::abs(offset), 0.05) << l[i];
	}
	EXPECT_EQ(nlohmann::json::parse(l[5])["time"].get<std::string>().find('.'), std::string::npos) << o;
	EXPECT_LE(std::abs(nlohmann::json::parse(l[6])["offset_s"].get<double>()), 0.05) << o;
}

TEST(RtcctlArgs, OptionsMayStandBetweenSetAndItsTime)
{
	const struct {
		std::vector<std::string> words;
		int status;
		const char *out, *err;
	} kCases[] = {
		{{"set", "-d", "/dev/rtc1", "2024-01-01T00:00:00", "show"},
		 0,
		 "set 2024-01-01T00:00:00.00 Monday\n2024-01-01T00:00:00.00 Monday\n",
		 ""},
		{{"-d", "/dev/rtc2", "set", "--device=/dev/rtc1", "2024-01-01T00:00:00"},
		 0,
		 "set 2024-01-01T00:00:00.00 Monday\n",
		 ""},
		{{"-d", "/dev/rtc1", "set", "--count", "2", "-j", "2024-01-01T00:00:00"},
		 0,
		 "{\"command\":\"set\",\"device\":\"/dev/"
		 "rtc1\",\"ok\":true,\"time\":\"2024-01-01T00:00:00.00\","
		 "\"weekday\":\"Monday\",\"day_of_week\":1}\n",
		 ""},
		{{"set", "-x", "2024-01-01T00:00:00"}, 2, "", "rtcctl: unknown command or option '-x'\n"},
		{{"set", "-d"}, 2, "", "rtcctl: --device needs a path\n"},
		{{"set", "-d", "/dev/rtc1"},
		 2,
		 "",
		 "rtcctl: set needs a time (YYYY-MM-DDTHH:MM:SS[.hh]) or 'now'\n"},
	};
	for (const auto &c : kCases) {
		std::string line = "rtcctl";
		for (const std::string &w : c.words)
			line += " " + w;
		const Outcome o = Sim({line});
		EXPECT_EQ(o.status, c.status) << line << "\n" << o;
		EXPECT_EQ(o.out, c.out) << line;
		EXPECT_EQ(o.err.substr(0, std::strlen(c.err)), c.err) << line;
	}
}

TEST(RtcctlJson, EveryFailureNamesWhatFailedAndUsageIsABoolean)
{
	Scratch dir;
	const std::string missing = dir.Root() + "/none";
	const struct {
		std::vector<std::string> lines;
		int status;
		std::vector<std::pair<std::string, nlohmann::json>> keys; /* of the last object */
		std::vector<std::string> absent;
	} kCases[] = {
		{{"rtcctl -d /dev/rtc1 --json set 2023-02-29T00:00:00"},
		 2,
		 {{"command", "set"}, {"ok", false}, {"usage", true}},
		 {}},
		{{"rtcctl --json --help"}, 0, {{"command", "help"}, {"ok", true}}, {"usage"}},
		{{"rtcctl --json --sysfs " + missing + " list"},
		 1,
		 {{"file", missing + "/rtc_chip_list"}, {"errno", 2}, {"ok", false}},
		 {"device"}},
		{{"fail-sysclock", "rtcctl -d /dev/rtc0 clear-halt set 2024-01-01T00:00:00", "tick 1",
		  "rtcctl -d /dev/rtc0 --json --force tosys"},
		 1,
		 {{"device", "/dev/rtc0"},
		  {"errno", 1},
		  {"error", "cannot set the system clock: Operation not permitted"}},
		 {}},
	};
	for (const auto &c : kCases) {
		const Outcome o = Sim(c.lines);
		EXPECT_EQ(o.status, c.status) << c.lines.back() << "\n" << o;
		const std::vector<std::string> l = Lines(o.out);
		ASSERT_FALSE(l.empty()) << o;
		const nlohmann::json j = nlohmann::json::parse(l.back());
		for (const auto &[key, value] : c.keys)
			EXPECT_EQ(j.value(key, nlohmann::json()), value) << key << " in " << l.back();
		for (const std::string &key : c.absent)
			EXPECT_FALSE(j.contains(key)) << key << " in " << l.back();
	}
	const Outcome h = Spawn(RTCCTL_PATH, {"--json", "--help"});
	const nlohmann::json j = nlohmann::json::parse(h.out);
	EXPECT_NE(j["help"].get<std::string>().find("usage: rtcctl"), std::string::npos) << h;
	EXPECT_EQ(Spawn(RTCCTL_PATH, {"-d", "/dev/rtc1"}).status, 2); // no command: a usage error
}

TEST(RtcsimOptions, ValuesAndCombinationsThatCannotRunAreRefused)
{
	Scratch dir;
	const std::string bare = dir.Write("bare.txt", "x hclk i2c-0 0\ny tcxo i2c-1 0\n");
	const struct {
		std::vector<std::string> args;
		std::string err;
	} kCases[] = {
		{{"-e"}, "rtcsim: -e needs a command line\n"},
		{{"echo", "a", "-e"}, ""}, // after the first word, every word is the line's
		{{"--board"}, "rtcsim: --board needs a file name\n"},
		{{"--demo", "-e", "log"},
		 "rtcsim: --demo runs the story's own command lines: not with -e, -i or words\n"},
		{{"--demo", "-i"},
		 "rtcsim: --demo runs the story's own command lines: not with -e, -i or words\n"},
		{{"--demo", "board"},
		 "rtcsim: --demo runs the story's own command lines: not with -e, -i or words\n"},
		{{"--demo", "--board", bare},
		 "rtcsim: the demonstration cannot run on " + bare +
			 ": it needs a chip of a driver rtcsim does not have\n"},
	};
	for (const auto &c : kCases) {
		const Outcome o = Spawn(RTCSIM_PATH, c.args);
		EXPECT_EQ(o.status, c.err.empty() ? 0 : 2) << c.args[0] << "\n" << o;
		EXPECT_EQ(o.err, c.err) << c.args.back();
		if (!c.err.empty()) {
			EXPECT_EQ(o.out, "") << o;
		}
	}
	EXPECT_EQ(Spawn(RTCSIM_PATH, {"echo", "a", "-e"}).out, "a -e\n");
}

TEST(RtcsimInput, StandardInputIsReadAsTextOrRefused)
{
	const struct {
		std::string input;
		int status;
		const char *out, *err;
	} kCases[] = {
		{"echo a\r\necho b\n", 0, "a\nb\n", ""},
		{"echo a\r\n\r\necho b", 0, "a\nb\n", ""},
		{"echo a\0b\necho c\n"s, 2, "c\n",
		 "rtcsim: a NUL byte in the line: command lines are text\n"},
	};
	for (const auto &c : kCases) {
		const Outcome o = Spawn(RTCSIM_PATH, {"-i"}, c.input);
		EXPECT_EQ(o.status, c.status) << o;
		EXPECT_EQ(o.out, c.out) << o;
		EXPECT_EQ(o.err, c.err) << o;
	}
	Scratch dir;
	const std::string out = dir.Path("out"), err = dir.Path("err");
	const pid_t pid = Start(RTCSIM_PATH, {"-e", "echo first", "-i"}, dir.Root(), out, err);
	ASSERT_GT(pid, 0);
	EXPECT_EQ(WaitExit(pid, 20000), 2);
	EXPECT_EQ(Slurp(err), "rtcsim: cannot read standard input: Is a directory\n");
	EXPECT_EQ(Slurp(out), "first\n");
}

TEST(RtcsimBoard, AFifoWithoutAWriterIsRefusedAndAPipeIsRead)
{
	Scratch dir;
	const std::string fifo = dir.Fifo("board");
	const Outcome o = Spawn(RTCSIM_PATH, {"--board", fifo, "board"});
	EXPECT_FALSE(o.hung) << o;
	EXPECT_EQ(o.status, 2) << o;
	EXPECT_EQ(o.err, "rtcsim: cannot read board table " + fifo +
				 ": a FIFO that no program writes: nothing to read\n");
	// Process substitution: a pipe whose writer may not have written yet.
	const std::string sim = std::string(RTC_EMULATOR) + " " + RTCSIM_PATH;
	const Outcome p =
		Spawn("/bin/bash",
		      {"--norc", "-c", sim + " --board <(sleep 0.3; printf 'pipe0 hclk i2c-0 7\\n') board"},
		      "", "", false);
	EXPECT_EQ(p.status, 0) << p;
	EXPECT_EQ(p.out, "  pipe0      driver hclk     bus i2c-0    type 7\n") << p;
}

} // namespace
