// rtcsim and rtcctl as a user runs them: separate processes, their output
// and exit status. rtcsim runs with --fixed-clock wherever a test compares
// times, so the chips' clocks move only when a line says 'advance'.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Checks exact texts and exit statuses of child processes. Sim turns a list of command lines into
// rtcsim arguments and Spawn runs the child, with its three standard streams on scratch files that
// are read once it has ended. Each call is a new process, so chip times, injected faults and the
// log carry over between the lines of one call but not between calls. Tests that need a board
// file, standard input or the standalone rtcctl call Spawn directly. The child gets this
// environment unchanged.
extern char **environ;

namespace
{

// A status of -1 also stands for a child that could not be started, as Spawn then returns the
// default value.
struct Outcome {
	int status = -1; /* exit status, or -1 when the program did not exit normally */
	std::string out, err;
};

// Lets a failed check print the whole run with "<< o".
std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
	return os << "exit " << o.status << "\n--- stdout\n" << o.out << "--- stderr\n" << o.err;
}

/* A scratch directory for one test, removed with what it holds. */
class Scratch
{
public:
	Scratch()
	{
		// mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
		// to a literal.
		char tmpl[] = "/tmp/rtc_e2e_XXXXXX";
		const char *d = mkdtemp(tmpl);
		EXPECT_NE(d, nullptr);
		// EXPECT_NE records the failure but does not stop the constructor, so dir_ still needs a
		// usable value.
		dir_ = d != nullptr ? d : "/tmp";
	}
	~Scratch()
	{
		// The files go first because rmdir removes only an empty directory. A path that was
		// registered but never created just makes unlink fail, which is ignored.
		for (const std::string &f : files_)
			(void)unlink(f.c_str());
		(void)rmdir(dir_.c_str());
	}
	// A copy would remove the same files and directory when it is destroyed, while the other
	// object still uses them.
	Scratch(const Scratch &) = delete;
	Scratch &operator=(const Scratch &) = delete;

	std::string Write(const std::string &name, const std::string &text)
	{
		const std::string path = dir_ + "/" + name;
		// The temporary stream closes at the end of this statement, so the text is on disk before
		// the path is handed to a child.
		std::ofstream(path, std::ios::binary) << text;
		files_.push_back(path);
		return path;
	}
	// Registers a file that someone else will create, here the child's output, so that the
	// destructor removes it too.
	std::string Path(const std::string &name)
	{
		files_.push_back(dir_ + "/" + name);
		return files_.back();
	}

private:
	std::string dir_;
	std::vector<std::string> files_;
};

std::string Slurp(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream s;
	// For an empty or missing file this only sets failbit on s, and the result is an empty string.
	s << in.rdbuf();
	return s.str();
}

/* Runs program with args (through the emulator when cross-built), stdin from input. */
Outcome Spawn(const char *program, const std::vector<std::string> &args, const std::string &input = "")
{
	// Lives until the function returns, so both output files are read before they are removed.
	Scratch scratch;
	const std::string in = scratch.Write("stdin", input), out = scratch.Path("stdout"),
			  err = scratch.Path("stderr");
	std::vector<std::string> argv_s;
	// The setting may hold several words, an emulator and its options, which go in front of the
	// program. With no words in it the program itself becomes argv[0].
	std::istringstream emulator(RTC_EMULATOR);
	for (std::string w; emulator >> w;)
		argv_s.push_back(w);
	argv_s.push_back(program);
	argv_s.insert(argv_s.end(), args.begin(), args.end());
	std::vector<char *> argv;
	// The pointers refer into argv_s, which must not grow after this.
	for (std::string &a : argv_s)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	// Files in place of pipes: the child can write any amount without blocking while the parent
	// does nothing but wait.
	posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	pid_t pid;
	Outcome o;
	// posix_spawn does not search PATH, so argv[0] has to be a usable path.
	const int spawned = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&fa);
	EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
	// There is no pid to wait for in this case.
	if (spawned != 0)
		return o;
	int ws = 0;
	// Waits without a time limit; a child that hangs hangs the test.
	EXPECT_EQ(waitpid(pid, &ws, 0), pid);
	// A child killed by a signal gives -1, which none of the tests expects, so a crash cannot pass
	// for an error exit.
	o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
	o.out = Slurp(out);
	o.err = Slurp(err);
	return o;
}

/* rtcsim on the default board with a still clock, one -e per line. */
Outcome Sim(const std::vector<std::string> &lines, const std::vector<std::string> &options = {})
{
	std::vector<std::string> args = options;
	args.push_back("--fixed-clock");
	// Every line gets its own -e, and they run in this order within one process, so a fault set by
	// one line meets the next.
	for (const std::string &l : lines) {
		args.push_back("-e");
		args.push_back(l);
	}
	return Spawn(RTCSIM_PATH, args);
}

// getline drops the newline, and a final one adds no empty entry: "a\nb\n" gives two lines.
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
	// The search resumes one character on, so overlapping matches count as well.
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		++n;
	return n;
}

TEST(RtcsimDemo, RunsOnTheDefaultBoardAndExitsZero)
{
	// No arguments at all, so the clock runs here and only text that does not depend on the time
	// is checked.
	const Outcome o = Spawn(RTCSIM_PATH, {});
	ASSERT_EQ(o.status, 0) << o;
	EXPECT_EQ(o.err, "");
	// The listings name all three chips, and only the two sample drivers are registered.
	for (const char *chip : {"chip_name:rtc0", "chip_name:rtc1", "chip_name:rtc2", "drv_name:xclk"})
		EXPECT_NE(o.out.find(chip), std::string::npos) << chip << "\n" << o;
	// A set and the read back right after it, exact to the hundredth with the chips' clocks held.
	const Outcome held = Spawn(RTCSIM_PATH, {"--demo", "--fixed-clock"});
	ASSERT_EQ(held.status, 0) << held;
	// The expected text spans the end of one command and the whole of the next, which also proves
	// that nothing was printed between them.
	EXPECT_NE(held.out.find("set 2024-03-01T12:34:56.78 Friday\n$ rtcctl --device /dev/rtc0 show\n"
				"2024-03-01T12:34:56.78 Friday\n"),
		  std::string::npos)
		<< held;
	EXPECT_NE(o.out.find("0xc5ec7f00"), std::string::npos) << "hclk has no temperature entry point\n" << o;
	EXPECT_NE(o.out.find("/dev/rtc2: No such device (errno 19)"), std::string::npos) << o;
	EXPECT_EQ(Count(o.out, "time_bcd: "), 4u) << "two garbled reads, two dumps each\n" << o;
	EXPECT_NE(o.out.find("nothing is left behind"), std::string::npos) << o;
}

TEST(RtcsimRoundTrip, SetThenShowGivesTheTimeBack)
{
	// The inputs vary the accepted forms: a small t, one fraction digit (.5 is fifty hundredths),
	// a trailing Z, no fraction. The weekday is not part of the input, so seeing it checks that it
	// was worked out. 2038-01-19T03:14:08 is the first second that a signed 32-bit time_t cannot
	// hold.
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
		// One line from set and one from show; the check also guards the index below.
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
		// Thirty of the 45 seconds lead to midnight and fifteen follow it. The year after 2099
		// reads as 2000, since the range shown is 2000..2099.
		const Outcome o = Sim({ctl + " clear-halt set 2099-12-31T23:59:30", "advance 45", ctl + " --json show"});
		ASSERT_EQ(o.status, 0) << device << "\n" << o;
		EXPECT_NE(o.out.find("\"time\":\"2000-01-01T00:00:15.00\""), std::string::npos) << device << "\n" << o;
	}
}

TEST(RtcsimFaults, AGlitchingChipStillReadsAfterARetry)
{
	// The log is cleared after the set, so the counts below cover only what the garbled reads and
	// the show put there.
	const Outcome o = Sim({"rtcctl --device /dev/rtc1 set 2024-05-06T07:08:09", "garble-reads rtc1 2",
			       "log clear", "rtcctl --device /dev/rtc1 show", "log"});
	ASSERT_EQ(o.status, 0) << o;
	// The newlines on both sides make this a whole line of its own and not part of the line that
	// set prints.
	EXPECT_NE(o.out.find("\n2024-05-06T07:08:09.00 Monday\n"), std::string::npos) << o;
	// Both bad records are in the log, with the non-decimal minutes digit, and nothing failed.
	EXPECT_EQ(Count(o.out, "L2 info  time_bcd: hour[0x7] min[0xf] second[0x9]"), 2u) << o;
	EXPECT_EQ(Count(o.out, "L1 fail"), 0u) << o;
}

TEST(RtcsimFaults, ReadsThatFailEveryAttemptReachTheProgramAsTheDriversErrno)
{
	// The first two rows mark the limit of the retries: two failed reads are made good by a third
	// attempt, three use up all attempts. The third row shows that the errno given is passed
	// through unchanged.
	const struct {
		const char *line;
		int status;
		const char *err;
	} kCases[] = {
		{"fail-reads rtc0 2", 0, ""},                       // the third attempt reads
		{"fail-reads rtc0 3", 1, "Input/output error (errno 5)"},
		{"fail-reads rtc0 3 22", 1, "Invalid argument (errno 22)"},
		{"garble-reads rtc0 3", 1, "Operation not permitted (errno 1)"}, // the framework's -1
	};
	for (const auto &c : kCases) {
		const Outcome o = Sim({c.line, "rtcctl --device /dev/rtc0 show"});
		EXPECT_EQ(o.status, c.status) << c.line << "\n" << o;
		// A read that succeeds after retries must leave nothing on standard error.
		if (*c.err == '\0')
			EXPECT_EQ(o.err, "") << c.line;
		else
			EXPECT_NE(o.err.find(std::string("rtcctl: show: /dev/rtc0: ") + c.err), std::string::npos)
				<< c.line << "\n" << o;
	}
}

TEST(RtcsimFaults, AHaltedChipShowsTheMomentOfThePowerLossUntilCleared)
{
	const std::string ctl = "rtcctl --device /dev/rtc0 ";
	// Output lines by index: 0 and 1 from clear-halt and set, 2 from halt, 3 from advance, 4 and 5
	// from show and alarm, 6 to 8 from the last three commands. Adding a command shifts the
	// indexes below.
	const Outcome o = Sim({ctl + "clear-halt set 2024-01-01T10:00:00", "halt rtc0", "advance 60",
			       ctl + "show alarm", ctl + "clear-halt show alarm"});
	ASSERT_EQ(o.status, 0) << o;
	const std::vector<std::string> lines = Lines(o.out);
	ASSERT_EQ(lines.size(), 9u) << o;
	EXPECT_EQ(lines[4], "2024-01-01T10:00:00.00 Monday") << o;      // frozen by HT
	EXPECT_EQ(lines[5], "battery-alarm word 0x00000002 (2)") << o;  // HCLK_ALARM_HALTED
	// The 60 seconds passed while the chip was halted, so 10:00:00 becomes 10:01:00 once the halt
	// is cleared.
	EXPECT_EQ(lines[7], "2024-01-01T10:01:00.00 Monday") << o;      // the clock ran on
	EXPECT_EQ(lines[8], "battery-alarm word 0x00000000 (0)") << o;
}

TEST(RtcsimErrors, CallsThatFailPrintTheErrnoOrTheFrameworksCode)
{
	// rtc2 and rtc7 fail at different points: the node of rtc2 exists but no driver serves it
	// (errno 19), while rtc7 has no node at all (errno 2). The last row prints one code twice, as
	// unsigned hex and as the signed number of the same 32 bits.
	const struct {
		const char *line;
		const char *err;
	} kCases[] = {
		{"rtcctl --device /dev/rtc2 show", "rtcctl: show: /dev/rtc2: No such device (errno 19)"}, // unbound
		{"rtcctl --device /dev/rtc2 caps", "rtcctl: caps: /dev/rtc2: No such device (errno 19)"},
		{"rtcctl --device /dev/rtc7 show", "rtcctl: show: /dev/rtc7: No such file or directory (errno 2)"},
		{"rtcctl --device /dev/rtc0 temp", "rtcctl: temp: /dev/rtc0: failed with code 0xc5ec7f00 (-974356736)"},
	};
	for (const auto &c : kCases) {
		const Outcome o = Sim({c.line});
		EXPECT_EQ(o.status, 1) << c.line << "\n" << o;
		EXPECT_NE(o.err.find(c.err), std::string::npos) << c.line << "\n" << o;
		// In text mode errors go to standard error only.
		EXPECT_EQ(o.out, "") << c.line;
	}
	// With --json the failure is an object on standard output instead, and the exit status stays
	// 1.
	const Outcome j = Sim({"rtcctl --json --device /dev/rtc2 show"});
	EXPECT_EQ(j.status, 1);
	EXPECT_EQ(j.out, "{\"command\":\"show\",\"device\":\"/dev/rtc2\",\"ok\":false,\"errno\":19,"
			 "\"error\":\"No such device\"}\n");
}

TEST(RtcsimErrors, AFailedKernelServiceAtStartLeavesTheChipOut)
{
	// The first allocation of a restart is rtc0's descriptor: rtc0 is not created, rtc1 is.
	const Outcome o = Sim({"fail-call kzalloc 1", "restart", "log", "rtcctl --device /dev/rtc1 show",
			       "rtcctl --device /dev/rtc0 show"});
	EXPECT_EQ(o.status, 1) << o;
	// The text stops at "0x", so the code printed after it is not fixed by this test.
	EXPECT_NE(o.out.find("rtc name rtc0 device register fail error no:0x"), std::string::npos) << o;
	// Errno 2 and not 19: a chip that was not created has no node to open.
	EXPECT_NE(o.err.find("/dev/rtc0: No such file or directory"), std::string::npos) << o;
}

TEST(RtcctlInput, IsRefusedBeforeAnyIoctl)
{
	// The rows cover both ends of the year range, month lengths with and without a leap day, time
	// limits and broken forms. 2100-02-29 must be refused for its year, so the year is checked
	// before the day.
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
		{"2024-03-01", "malformed time"},
		{"12:00:00", "malformed time"},
		{"2024-3-1T12:00:00", "malformed time"},
		{"2024-03-01T12:00:00.", "malformed time"},
		{"2024-03-01X12:00:00", "malformed time"},
	};
	for (const auto &c : kCases) {
		// Through the simulated node: the log stays empty, so nothing reached the framework.
		const Outcome o = Sim({"log clear", std::string("rtcctl --device /dev/rtc0 set ") + c.time, "log"});
		// The closing log line succeeds, yet the run ends with 2: a bad line sets the exit status
		// and the lines after it still run.
		EXPECT_EQ(o.status, 2) << c.time << "\n" << o;
		EXPECT_NE(o.err.find(c.why), std::string::npos) << c.time << "\n" << o;
		// log clear and the refused set print nothing here, so this one line is the whole output.
		EXPECT_EQ(o.out, "(no new event-log messages)\n") << c.time;
		// The standalone tool refuses before it even opens the device file.
		const Outcome s = Spawn(RTCCTL_PATH, {"--device", "/nonexistent/rtc", "set", c.time});
		// An attempt to open this path would end with status 1 and errno 2, as the next test
		// shows; 2 proves that the time was refused first.
		EXPECT_EQ(s.status, 2) << c.time << "\n" << s;
		EXPECT_NE(s.err.find(c.why), std::string::npos) << c.time << "\n" << s;
	}
}

TEST(RtcctlStandalone, SpeaksToRealFiles)
{
	// A file that is no clock: the real ioctl's errno, through strerror (which errno
	// depends on who answers: a kernel says ENOTTY, a user-mode emulator ENOSYS).
	Outcome o = Spawn(RTCCTL_PATH, {"--device", "/dev/null", "show"});
	EXPECT_EQ(o.status, 1) << o;
	const std::string prefix = "rtcctl: show: /dev/null: ";
	// rfind with position 0 is a test for a prefix.
	EXPECT_EQ(o.err.rfind(prefix, 0), 0u) << o;
	const size_t errno_at = o.err.find(" (errno ");
	ASSERT_NE(errno_at, std::string::npos) << o;
	EXPECT_GT(errno_at, prefix.size()) << "the errno's text comes first\n" << o;
	// Skips the 8 characters of " (errno " to reach the number; atoi stops at the closing bracket.
	EXPECT_GT(std::atoi(o.err.c_str() + errno_at + 8), 0) << o;
	EXPECT_EQ(o.err.substr(o.err.size() - 2), ")\n") << o;
	o = Spawn(RTCCTL_PATH, {"--device", "/nonexistent/rtc", "caps"});
	EXPECT_EQ(o.status, 1) << o;
	EXPECT_NE(o.err.find("No such file or directory (errno 2)"), std::string::npos) << o;
	o = Spawn(RTCCTL_PATH, {"frobnicate"});
	// Status 2 is for a command line that cannot be used, 1 for a device that fails.
	EXPECT_EQ(o.status, 2) << o;
	EXPECT_NE(o.err.find("unknown command or option 'frobnicate'"), std::string::npos) << o;
}

TEST(RtcctlStandalone, ListsTheAttributeFilesAsJson)
{
	Scratch dir;
	// The listing has CRLF line ends and starts with a blank line. Neither may show up in the
	// output.
	const std::string chips = dir.Write("rtc_chip_list", "\r\nrtc chip list:\r\nindex:(0)\r\n  chip_name:clk0\r\n"
							      "  drv_name:drvA\r\n  bus_name:i2c-1\r\n  bus_type:-3\r\n");
	// The quotes in the second name are there for the JSON escaping below; the text listing prints
	// them as they stand.
	const std::string drvs = dir.Write("rtc_drv_list", "\r\nrtc drv list:\r\nindex:(0)\r\n  drv_name:drvA\r\n"
							    "index:(1)\r\n  drv_name:\"q\"\r\n");
	// Cuts the file name off to get the directory that both files share.
	const std::string root = chips.substr(0, chips.rfind('/'));
	Outcome o = Spawn(RTCCTL_PATH, {"--sysfs", root, "--json", "list"});
	ASSERT_EQ(o.status, 0) << o;
	EXPECT_EQ(o.out, "{\"command\":\"list\",\"ok\":true,\"chips\":[{\"index\":0,\"chip_name\":\"clk0\","
			 "\"drv_name\":\"drvA\",\"bus_name\":\"i2c-1\",\"bus_type\":-3}],\"drivers\":[{\"index\":0,"
			 "\"drv_name\":\"drvA\"},{\"index\":1,\"drv_name\":\"\\\"q\\\"\"}]}\n");
	o = Spawn(RTCCTL_PATH, {"--sysfs", root, "list"});
	ASSERT_EQ(o.status, 0) << o;
	EXPECT_EQ(o.out, "rtc chip list:\nindex:(0)\n  chip_name:clk0\n  drv_name:drvA\n  bus_name:i2c-1\n"
			 "  bus_type:-3\nrtc drv list:\nindex:(0)\n  drv_name:drvA\nindex:(1)\n  drv_name:\"q\"\n");
}

TEST(RtcsimJson, StatusWordsAreShownUninterpreted)
{
	const Outcome o = Sim({"temperature rtc1 -0.75", "rtcctl --json --device /dev/rtc1 temp caps alarm clear-halt alarm"});
	ASSERT_EQ(o.status, 0) << o;
	const std::vector<std::string> lines = Lines(o.out);
	// One line from the temperature command, then one for each of the five rtcctl commands.
	ASSERT_EQ(lines.size(), 6u) << o;
	const std::string dev = "\"device\":\"/dev/rtc1\",\"ok\":true";
	// The word is the 32-bit pattern of -75, the temperature in hundredths of a degree: 4294967296
	// - 75 = 4294967221. It is printed unsigned, not turned back into degrees.
	EXPECT_EQ(lines[1], "{\"command\":\"temp\"," + dev + ",\"word\":4294967221,\"hex\":\"0xffffffb5\"}");
	EXPECT_EQ(lines[2], "{\"command\":\"caps\"," + dev + ",\"word\":11,\"hex\":\"0x0000000b\"}");
	// The word is 1 before clear-halt and 0 after it, so the order of the commands matters.
	EXPECT_EQ(lines[3], "{\"command\":\"alarm\"," + dev + ",\"word\":1,\"hex\":\"0x00000001\"}");
	EXPECT_EQ(lines[4], "{\"command\":\"clear-halt\"," + dev + "}");
	EXPECT_EQ(lines[5], "{\"command\":\"alarm\"," + dev + ",\"word\":0,\"hex\":\"0x00000000\"}");
}

TEST(RtcsimBoard, AMalformedLineIsRefusedWithItsNumber)
{
	// The first row shows that comment and blank lines count towards the line number. In the third
	// the note after '#' is not counted as fields. The last is a number too large for the bus
	// type, reported with the same message as letters.
	const struct {
		const char *text, *error;
	} kCases[] = {
		{"# two chips\nrtc0 hclk i2c-0 0\n\nrtc1 tcxo i2c-1\n", ":4: expected 4 fields (chip driver bus bus-type), found 3"},
		{"rtc0 hclk i2c-0 zero\n", ":1: bus type 'zero' is not an integer"},
		{"rtc0 hclk i2c-0 0 extra # note\n", ":1: expected 4 fields (chip driver bus bus-type), found 5"},
		{"rtc0 hclk i2c-0 99999999999\n", ":1: bus type '99999999999' is not an integer"},
	};
	for (const auto &c : kCases) {
		Scratch dir;
		const std::string board = dir.Write("board.txt", c.text);
		const Outcome o = Spawn(RTCSIM_PATH, {"--board", board, "-e", "rtcctl list"});
		EXPECT_EQ(o.status, 2) << c.text << "\n" << o;
		EXPECT_NE(o.err.find("rtcsim: " + board + c.error), std::string::npos) << c.text << "\n" << o;
		// The -e command must not have run, since the board was refused.
		EXPECT_EQ(o.out, "") << c.text;
	}
}

TEST(RtcsimBoard, ABoardFileWithCommentsRunsCommandsFromStandardInput)
{
	Scratch dir;
	// Covers leading and repeated blanks, a trailing comment, a hex bus type (0x2 is listed as 2)
	// and a negative one.
	const std::string board =
		dir.Write("board.txt", "# lab board\n\n  clkA  tcxo  i2c-3  0x2  # hex bus type\nclkB hclk spi-1 -1\n");
	// Without any -e the command lines come from standard input, given here as the last argument.
	const Outcome o = Spawn(RTCSIM_PATH, {"--board", board, "--fixed-clock"},
			      "rtcctl --json list\n"
			      "rtcctl --device /dev/clkB set 2030-06-15T08:30:00.25 show\n"
			      "quit\n"
			      "rtcctl --device /dev/clkA show\n");
	ASSERT_EQ(o.status, 0) << o;
	const std::vector<std::string> lines = Lines(o.out);
	ASSERT_EQ(lines.size(), 3u) << o; // nothing after quit
	// Chips are listed in board order, but the drivers come as hclk then tcxo, the order in which
	// rtcsim loads them, although clkA uses tcxo.
	EXPECT_EQ(lines[0], "{\"command\":\"list\",\"ok\":true,\"chips\":[{\"index\":0,\"chip_name\":\"clkA\","
			    "\"drv_name\":\"tcxo\",\"bus_name\":\"i2c-3\",\"bus_type\":2},{\"index\":1,\"chip_name\":"
			    "\"clkB\",\"drv_name\":\"hclk\",\"bus_name\":\"spi-1\",\"bus_type\":-1}],\"drivers\":[{"
			    "\"index\":0,\"drv_name\":\"hclk\"},{\"index\":1,\"drv_name\":\"tcxo\"}]}");
	EXPECT_EQ(lines[2], "2030-06-15T08:30:00.25 Saturday");
}

} // namespace
