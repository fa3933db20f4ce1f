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

/* The demonstration: one narration line, then the command lines it explains. */
struct DemoStep {
	const char *say;
	std::vector<const char *> lines;
};

const DemoStep kDemo[] = {
	{"The framework's two listings: every chip of the board, and the drivers loaded.\n"
	 "rtc2 names the driver xclk, which is not loaded: its node exists, unbound.",
	 {"rtcctl list"}},
	{"Each chip as it came up: its time, and its three words as its driver defines them\n"
	 "(hclk: alarm bit 0 oscillator failed, bit 1 halted; tcxo: bit 0 oscillator stopped).\n"
	 "hclk has no temperature sensor: the framework answers with its own code.",
	 {"rtcctl --device /dev/rtc0 show alarm caps", "rtcctl --device /dev/rtc0 temp",
	  "rtcctl --device /dev/rtc1 show alarm temp caps", "rtcctl --device /dev/rtc2 show"}},
	{"rtc0 is halted after its first power-up: clear the halt, set the time, read it back.",
	 {"rtcctl --device /dev/rtc0 clear-halt alarm", "rtcctl --device /dev/rtc0 set 2024-03-01T12:34:56.78",
	  "rtcctl --device /dev/rtc0 show"}},
	{"Ninety seconds later (the chips' clocks run ahead on request):",
	 {"advance 90", "rtcctl --device /dev/rtc0 show"}},
	{"rtc1 from the system clock, in JSON for scripts:", {"rtcctl --device /dev/rtc1 --json set now show"}},
	{"A glitching chip: rtc1's next two reads return a record with a non-decimal digit.\n"
	 "The framework retries; the third attempt reads, and the log keeps the bad records.",
	 {"garble-reads rtc1 2", "rtcctl --device /dev/rtc1 show"}},
	{"A chip that stops answering: three failed attempts, and the driver's -5 reaches the program as EIO.",
	 {"fail-reads rtc1 3", "rtcctl --device /dev/rtc1 show"}},
	{"Bad input never reaches a chip:", {"rtcctl --device /dev/rtc0 set 2023-02-30T00:00:00"}},
	{"The event log, with channel (1 module life, 17 the clocks) and level (1 fail, 2 info):", {"log"}},
};

int RunDemo(rtcsim::Sim &sim)
{
	std::printf("rtcsim: the rtc framework on the host platform\n\n");
	std::printf("The board (rtcsim --board FILE takes yours):\n");
	sim.Execute("board");
	std::printf("\nThe module is started and the sample drivers hclk and tcxo are loaded.\n");
	for (const DemoStep &step : kDemo) {
		std::printf("\n%s\n", step.say);
		for (const char *line : step.lines) {
			std::printf("$ %s\n", line);
			std::fflush(stdout);
			sim.Execute(line);
			std::fflush(stdout);
			std::fflush(stderr);
		}
	}
	return 0;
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
	struct stat st {};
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
			std::fprintf(stderr, "rtcsim: cannot read board table %s: %s\n", board_path.c_str(), why.c_str());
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
	rtcsim::Sim sim(std::move(*chips), stdout, demo ? stdout : stderr, fixed_clock);
	if (sim.Start() != 0)
		return 1;
	if (demo) {
		RunDemo(sim);
		const int r = sim.Stop();
		std::printf("\nThe module is stopped%s.\n", r == 0 ? "; nothing is left behind" : "");
		return OutputWritten() && r == 0 ? 0 : 1;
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
	if (sim.Stop() != 0 && status == 0)
		status = 1;
	if (!OutputWritten() && status == 0)
		status = 1;
	return status;
}
