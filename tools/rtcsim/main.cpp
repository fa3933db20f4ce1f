// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * rtcsim: the rtc module on the host platform with a board table and the
 * sample drivers, driven by rtcctl command lines. Without arguments it
 * runs a demonstration on the embedded default board.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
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
	"  --demo         run the demonstration (on --board's table if given)\n"
	"  --driver FILE  load a chip driver of your own, lib<name>.so, after the sample drivers\n"
	"  -e LINE        a command line; may be repeated\n"
	"  -i             after the -e lines and words, read standard input too\n"
	"  --echo         print each command line before its output\n"
	"  --fixed-clock  the chips' clocks move only by 'advance' (reproducible runs)\n"
	"  -h, --help     this text and the command language\n"
	"  --version      the version\n"
	"\n"
	"exit status: 0 when every line succeeded, else the first failure's (1 a call failed or\n"
	"the output could not be written, 2 a bad line or a board table refused)\n"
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
	std::vector<std::string> names(DEMO_N_NAMES, "(none)");
	bool found[DEMO_N_NAMES] = {};
	for (const rtcsim::BoardChip &c : chips) {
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

/* Tells the story on the board; the number of lines that did not end as the story says. */
int RunDemo(rtcsim::Sim &sim, const std::vector<std::string> &names)
{
	const char *name_ptrs[DEMO_N_NAMES];
	for (int k = 0; k < DEMO_N_NAMES; ++k)
		name_ptrs[k] = names[k].c_str();
	std::printf("rtcsim: the rtc framework on the host platform\n\n");
	std::printf("The board (rtcsim --board FILE takes yours):\n");
	sim.Execute("board");
	std::printf("\nThe module is started and the sample drivers hclk and tcxo are loaded.\n");
	int unexpected = 0;
	demo_story story = demo_story_open(kStory, sizeof kStory - 1);
	for (demo_item it = demo_story_next(&story); it.kind != DEMO_END; it = demo_story_next(&story)) {
		char text[512];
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

/* The board file's text, at most kBoardMaxBytes; false and *why when it cannot be had. */
bool ReadFile(const std::string &path, std::string *text, std::string *why)
{
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

/* Standard output, once flushed, took everything; else a message and false. */
bool OutputWritten()
{
	if (std::fflush(stdout) == 0 && !std::ferror(stdout))
		return true;
	std::fprintf(stderr, "rtcsim: cannot write the output: %s\n", std::strerror(errno));
	return false;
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
		if (!words.empty()) {
			words.push_back(a);
		} else if (a == "-h" || a == "--help") {
			std::fputs(kUsage, stdout);
			std::fputs(rtcsim::Sim::Help(), stdout);
			return OutputWritten() ? 0 : 1;
		} else if (a == "--version") {
			std::printf("rtcsim %s\n", RTC_VERSION_BANNER);
			return OutputWritten() ? 0 : 1;
		} else if (a == "--board" || a.rfind("--board=", 0) == 0) {
			if (a == "--board" && i + 1 >= argc) {
				std::fprintf(stderr, "rtcsim: --board needs a file name\n");
				return 2;
			}
			board_path = a == "--board" ? argv[++i] : a.substr(8);
			if (board_path.empty()) {
				std::fprintf(stderr, "rtcsim: --board needs a file name\n");
				return 2;
			}
			with_board = true;
		} else if (a == "-e" && i + 1 < argc) {
			lines.push_back(argv[++i]);
		} else if (a == "-i") {
			interactive = true;
		} else if (a == "--driver" || a.rfind("--driver=", 0) == 0) {
			if (a == "--driver" && i + 1 >= argc) {
				std::fprintf(stderr, "rtcsim: --driver needs a file name\n");
				return 2;
			}
			drivers.emplace_back(a == "--driver" ? argv[++i] : a.substr(9));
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
	/* Runs a line; false for one that says quit. */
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
		return true;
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
			if (!std::getline(std::cin, line) || !run(line))
				break;
		}
	}
	if (stop() != 0 && status == 0)
		status = 1;
	if (!OutputWritten() && status == 0)
		status = 1;
	return status;
}
