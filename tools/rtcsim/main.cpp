// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtcsim: the rtc module on the host platform with a board table and the
 * sample drivers, driven by rtcctl command lines. Without arguments it
 * runs a demonstration on the embedded default board.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board.h"
#include "driver_object.h"
#include "demo_story.h"
#include "sim.h"

namespace
{

constexpr const char *kUsage =
	"usage: rtcsim                        the demonstration, on the embedded default board\n"
	"       rtcsim [OPTIONS] [WORD...]    run one command line made of the words\n"
	"       rtcsim [OPTIONS] -e LINE...   run each LINE in turn\n"
	"       rtcsim [OPTIONS]              read command lines from standard input\n"
	"\n"
	"options:\n"
	"  --board FILE   the board table: one chip a line, 'chip driver bus bus-type', '#' comments\n"
	"                 (default: the embedded board, shown by the 'board' command)\n"
	"  --demo         run the demonstration (on --board's table if given; it needs a chip\n"
	"                 of hclk, one of tcxo and one of a driver rtcsim does not have);\n"
	"                 not with -e, -i or words: the story is its command lines\n"
	"  --driver FILE  load a chip driver of your own, lib<name>.so, after the sample drivers\n"
	"  -e LINE        a command line; may be repeated\n"
	"  -i             after the -e lines and words, read standard input too\n"
	"  --echo         print each command line before its output\n"
	"  --fixed-clock  the chips' clocks move only by 'advance' (reproducible runs)\n"
	"  -h, --help     this text and the command language\n"
	"  --version      the version\n"
	"\n"
	"exit status: 0 when every line succeeded, else the first failure's (1 a call failed or\n"
	"the output could not be written, 2 a bad line, a board table refused or standard\n"
	"input unreadable). A watch or compare ended by SIGINT or SIGTERM ends the run there.\n"
	"\n";

/* The demonstration story (tools/rtcsim/demo-story.txt), built in. */
constexpr char kStory[] =
#include "demo_story_text.h"
	;

/*
 * The names the story's {hclk}, {tcxo}, {unbound} and {unbound_driver}
 * stand for on this board: the first chip of each sample driver, and the
 * first chip of a driver rtcsim does not have, with that driver.
 */
std::vector<std::string> StoryNames(const std::vector<rtcsim::BoardChip> &chips)
{
	// Each slot starts with a printable name, so a board without a tcxo chip still gives RunDemo()
	// valid strings to substitute.
	std::vector<std::string> names(DEMO_N_NAMES, "(none)");
	bool found[DEMO_N_NAMES] = {};
	for (const rtcsim::BoardChip &c : chips) {
		// Slots 0 to 2 follow kDemoNames; slot 3 is the driver of the chip in slot 2, so the two
		// are set together. For rtc0/hclk, rtc1/hclk and rtc2/abc the result is rtc0, (none),
		// rtc2, abc: rtc1 is skipped because slot 0 is taken.
		const int k = c.driver == "hclk" ? 0 : c.driver == "tcxo" ? 1 : 2;
		if (found[k])
			continue;
		found[k] = true;
		names[k] = c.chip;
		if (k == 2)
			names[3] = c.driver;
	}
	return names;
}

/* The story's roles this board has no chip for: "a chip of tcxo", ...; empty when it has them all. */
std::string MissingRoles(const std::vector<std::string> &names)
{
	const char *const roles[] = {"a chip of hclk", "a chip of tcxo",
				     "a chip of a driver rtcsim does not have"};
	std::string missing;
	for (int k = 0; k < 3; ++k)
		if (names[k] == "(none)")
			missing += (missing.empty() ? "" : ", ") + std::string(roles[k]);
	return missing;
}

/* Tells the story on the board; the number of lines that did not end as the story says. */
int RunDemo(rtcsim::Sim &sim, const std::vector<std::string> &names)
{
	const char *name_ptrs[DEMO_N_NAMES];
	// The pointers borrow from names, which must hold at least DEMO_N_NAMES strings and stay
	// unchanged while the story plays.
	for (int k = 0; k < DEMO_N_NAMES; ++k)
		name_ptrs[k] = names[k].c_str();
	std::printf("rtcsim: the rtc framework on the host platform\n\n");
	std::printf("The board (rtcsim --board FILE takes yours):\n");
	sim.Execute("board");
	std::printf("\nThe module is started and the sample drivers hclk and tcxo are loaded.\n");
	int unexpected = 0;
	// sizeof counts the literal's closing NUL, which is not story text and must not reach the
	// reader.
	demo_story story = demo_story_open(kStory, sizeof kStory - 1);
	for (demo_item it = demo_story_next(&story); it.kind != DEMO_END; it = demo_story_next(&story)) {
		char text[512];
		// Expansion comes before the scope test, so an unknown {name} or a text of 512 bytes or
		// more counts as unexpected even in a step meant for the other player.
		if (it.kind == DEMO_BAD ||
		    demo_story_expand(it.text, it.len, name_ptrs, text, sizeof text) < 0) {
			std::printf("(story line %d is not one rtcsim can play: %.*s)\n", it.line,
				    static_cast<int>(it.len), it.text);
			++unexpected;
			continue;
		}
		if ((it.scope & DEMO_SIM) == 0)
			continue;
		if (it.kind == DEMO_SAY) {
			std::printf("%s%s\n", it.first ? "\n" : "", text);
			continue;
		}
		std::printf("$ %s\n", text);
		std::fflush(stdout);
		const int status = sim.Execute(text);
		std::fflush(stdout);
		std::fflush(stderr);
		if (status != it.status) {
			std::printf("(exit status %d, expected %d)\n", status, it.status);
			++unexpected;
		}
	}
	return unexpected;
}

constexpr size_t kBoardMaxBytes = 65536;

/*
 * The board file's text, at most kBoardMaxBytes; false and *why when it
 * cannot be had. Opening never waits: a FIFO that no program writes is
 * refused, while a pipe with a writer (<(...)) is read to its end.
 */
bool ReadFile(const std::string &path, std::string *text, std::string *why)
{
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0) {
		*why = std::strerror(errno);
		return false;
	}
	struct stat st {
	};
	if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
		*why = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
		close(fd);
		return false;
	}
	text->clear();
	char buf[4096];
	if (S_ISFIFO(st.st_mode)) {
		// A FIFO without a writer reads as its end at once; one with a writer, as nothing yet.
		const ssize_t n = read(fd, buf, sizeof buf);
		if (n == 0) {
			*why = "a FIFO that no program writes: nothing to read";
			close(fd);
			return false;
		}
		if (n > 0)
			text->append(buf, static_cast<size_t>(n));
	}
	(void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
	for (;;) {
		const ssize_t n = read(fd, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			if (n < 0)
				*why = std::strerror(errno);
			close(fd);
			return n == 0;
		}
		text->append(buf, static_cast<size_t>(n));
		if (text->size() > kBoardMaxBytes) {
			*why = "longer than " + std::to_string(kBoardMaxBytes) + " bytes: not a board table";
			close(fd);
			return false;
		}
	}
}

/*
 * Standard output, once flushed, took everything; else a message and false.
 * A stream whose failed write was already flushed away says EIO: errno by
 * now belongs to some later call.
 */
bool OutputWritten()
{
	const int e = std::fflush(stdout) != 0 ? errno : std::ferror(stdout) ? EIO : 0;
	if (e == 0)
		return true;
	std::fprintf(stderr, "rtcsim: cannot write the output: %s\n", std::strerror(e));
	return false;
}

/*
 * One line of standard input, its line end (LF or CR LF) taken off: 1, 0 at
 * the end, or -errno when standard input cannot be read (a directory).
 */
int ReadLine(std::string *line)
{
	static std::string pending;
	static bool at_end = false;
	for (;;) {
		const size_t nl = pending.find('\n');
		if (nl != std::string::npos || (at_end && !pending.empty())) {
			*line = pending.substr(0, nl);
			pending.erase(0, nl == std::string::npos ? std::string::npos : nl + 1);
			if (!line->empty() && line->back() == '\r')
				line->pop_back();
			return 1;
		}
		if (at_end)
			return 0;
		char buf[4096];
		const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -errno;
		if (n == 0)
			at_end = true;
		pending.append(buf, static_cast<size_t>(n));
	}
}

/* The options that take a value, what a missing one is told to be, and where it goes. */
enum class ValueTo { kBoard, kLine, kDriver };
struct ValueOption {
	const char *name;
	const char *needs;
	ValueTo to;
};
const ValueOption kValueOptions[] = {
	{"--board", "a file name", ValueTo::kBoard},
	{"-e", "a command line", ValueTo::kLine},
	{"--driver", "a file name", ValueTo::kDriver},
};

/* argv[*i] as a value option (NAME VALUE, or --NAME=VALUE): its row, or nullptr; *value may be empty. */
const ValueOption *ValueOf(int argc, char **argv, int *i, std::string *value)
{
	const std::string a = argv[*i];
	for (const ValueOption &o : kValueOptions) {
		const std::string eq = std::string(o.name) + "=";
		if (a == o.name) {
			*value = *i + 1 < argc ? argv[++*i] : "";
			return &o;
		}
		if (o.name[1] == '-' && a.rfind(eq, 0) == 0) {
			*value = a.substr(eq.size());
			return &o;
		}
	}
	return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
	std::string board_path;
	std::vector<rtcsim::DriverObject> drivers;
	std::vector<std::string> lines, words;
	bool demo = argc == 1, interactive = false, echo = false, fixed_clock = false, with_board = false;
	for (int i = 1; i < argc; ++i) {
		const std::string a = argv[i];
		std::string value;
		if (!words.empty()) {
			words.push_back(a);
		} else if (const ValueOption *o = ValueOf(argc, argv, &i, &value)) {
			if (value.empty()) {
				std::fprintf(stderr, "rtcsim: %s needs %s\n", o->name, o->needs);
				return 2;
			}
			switch (o->to) {
			case ValueTo::kBoard:
				board_path = value;
				with_board = true;
				break;
			case ValueTo::kLine:
				lines.push_back(value);
				break;
			case ValueTo::kDriver:
				drivers.emplace_back(value);
				break;
			}
		} else if (a == "-h" || a == "--help") {
			std::fputs(kUsage, stdout);
			std::fputs(rtcsim::Sim::Help(), stdout);
			return OutputWritten() ? 0 : 1;
		} else if (a == "--version") {
			std::printf("rtcsim %s\n", RTC_VERSION_BANNER);
			return OutputWritten() ? 0 : 1;
		} else if (a == "-i") {
			interactive = true;
		} else if (a == "--demo") {
			demo = true;
		} else if (a == "--echo") {
			echo = true;
		} else if (a == "--fixed-clock") {
			fixed_clock = true;
		} else if (a.size() > 1 && a[0] == '-' && a != "--") {
			std::fprintf(stderr, "rtcsim: unknown option '%s'\n\n%s", a.c_str(), kUsage);
			return 2;
		} else if (a != "--") {
			words.push_back(a);
		}
	}
	if (!words.empty()) {
		std::string line;
		for (const std::string &w : words)
			line += (line.empty() ? "" : " ") + w;
		lines.push_back(line);
	}
	if (demo && argc > 1 && (!lines.empty() || !words.empty() || interactive)) {
		std::fprintf(stderr,
			     "rtcsim: --demo runs the story's own command lines: not with -e, -i or words\n");
		return 2;
	}
	if (!demo && lines.empty())
		interactive = true;

	std::string text = rtcsim::kDefaultBoard, source = "(default board)";
	if (with_board) {
		source = board_path;
		std::string why;
		if (!ReadFile(board_path, &text, &why)) {
			std::fprintf(stderr, "rtcsim: cannot read board table %s: %s\n", board_path.c_str(),
				     why.c_str());
			return 2;
		}
	}
	std::string error;
	auto chips = rtcsim::ParseBoard(text, source, &error);
	if (!chips) {
		std::fprintf(stderr, "rtcsim: %s\n", error.c_str());
		return 2;
	}

	// The demonstration reads as one story: its failures go to standard output, in order.
	const std::vector<std::string> story_names = StoryNames(*chips);
	if (const std::string missing = MissingRoles(story_names); demo && !missing.empty()) {
		std::fprintf(stderr, "rtcsim: the demonstration cannot run on %s: it needs %s\n",
			     source.c_str(), missing.c_str());
		return 2;
	}
	rtcsim::Sim sim(std::move(*chips), stdout, demo ? stdout : stderr, fixed_clock);
	for (rtcsim::DriverObject &d : drivers)
		if (!d.Open(stderr))
			return 2;
	if (sim.Start() != 0)
		return 1;
	// The user's drivers come after the sample drivers, as modules loaded later.
	for (rtcsim::DriverObject &d : drivers)
		if (d.Load(stderr) != 0) {
			drivers.clear();
			(void)sim.Stop();
			return 1;
		}
	auto stop = [&]() {
		int unloaded = 0;
		for (auto d = drivers.rbegin(); d != drivers.rend(); ++d)
			unloaded |= d->Unload(stderr);
		return sim.Stop() != 0 ? 1 : unloaded;
	};
	if (demo) {
		const int unexpected = RunDemo(sim, story_names);
		const int r = stop();
		std::printf("\nThe module is stopped%s.\n", r == 0 ? "; nothing is left behind" : "");
		if (unexpected != 0)
			std::printf("rtcsim: %d lines of the demonstration did not end as they should\n",
				    unexpected);
		return OutputWritten() && r == 0 && unexpected == 0 ? 0 : 1;
	}

	int status = 0;
	bool quit = false;
	/* Runs a line; false for one that says quit, or that a signal ended. */
	auto run = [&](const std::string &line) {
		if (echo)
			std::printf("$ %s\n", line.c_str());
		std::fflush(stdout);
		if (rtcsim::Sim::IsQuit(line)) {
			quit = true;
			return false;
		}
		int r = sim.Execute(line);
		if (r != 0 && status == 0)
			status = r;
		// A signal that ended a watch ends the run, as it ends rtcctl's own command line.
		quit = sim.Interrupted();
		return !quit;
	};
	for (const std::string &line : lines)
		if (!run(line))
			break;
	if (interactive && !quit) {
		const bool tty = isatty(STDIN_FILENO) != 0;
		if (tty)
			std::printf("rtcsim: 'help' lists the commands, 'quit' ends\n");
		std::string line;
		for (;;) {
			if (tty) {
				std::printf("rtcsim> ");
				std::fflush(stdout);
			}
			const int got = ReadLine(&line);
			if (got < 0) {
				std::fprintf(stderr, "rtcsim: cannot read standard input: %s\n",
					     std::strerror(-got));
				if (status == 0)
					status = 2;
				break;
			}
			if (got == 0 || !run(line))
				break;
		}
	}
	if (stop() != 0 && status == 0)
		status = 1;
	if (!OutputWritten() && status == 0)
		status = 1;
	return status;
}
