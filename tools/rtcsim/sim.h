// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The simulated board: the module started on the host platform with a
 * board table, the sample drivers loaded over chip models that keep time
 * from the host's monotonic clock, and a small command language that runs
 * rtcctl against the simulated nodes, injects faults and shows the event
 * log.
 */
#ifndef RTC_TOOLS_RTCSIM_SIM_H
#define RTC_TOOLS_RTCSIM_SIM_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board.h"

namespace rtcsim
{

class Sim
{
      public:
	/* fixed_clock: the chips' clocks move only by 'advance', for reproducible runs. */
	Sim(std::vector<BoardChip> chips, FILE *out, FILE *err, bool fixed_clock = false);
	~Sim();
	Sim(const Sim &) = delete;
	Sim &operator=(const Sim &) = delete;

	/* Starts the module and loads the sample drivers; 0, or the module's start result. */
	int Start();
	/* Unloads the drivers and stops the module; 0, or -EBUSY while a node is open. */
	int Stop();
	/* Runs one command line; 0 for success, rtcctl's exit statuses, or 2 for a bad line. */
	int Execute(const std::string &line);
	/* The command language, for help. */
	static const char *Help();
	/* Whether a line says quit (or exit): the end of the command lines. */
	static bool IsQuit(const std::string &line);
	/* Whether SIGINT or SIGTERM ended the last rtcctl line: the run ends there. */
	bool Interrupted() const { return interrupted_; }

	/* The chips' time source: the host's monotonic clock (or none) plus the advance asked for. */
	struct Clock {
		bool fixed;
		uint64_t advance_s;
		uint32_t tick_s = 0; /* added to advance_s at each reading: a clock that jumps */
	};

      private:
	/* One command line as typed, and its words. */
	struct Line {
		const std::string &raw;
		const std::vector<std::string> &w;
	};
	/* A command of the language: its name, arguments, help and handler (sim.cpp). */
	struct Row;
	static const Row kRows[];

	int Bad(const Line &l, const std::string &why) const;
	int HookResult(const Line &l, int r, const std::string &chip, const std::string &done) const;

	int DoRtcctl(const Line &l);
	int DoBoard(const Line &l);
	int DoFaultReads(const Line &l);
	int DoHalt(const Line &l);
	int DoTemperature(const Line &l);
	int DoAdvance(const Line &l);
	int DoTick(const Line &l);
	int DoFailCall(const Line &l);
	int DoFailSysclock(const Line &l);
	int DoLoad(const Line &l);
	int DoRestart(const Line &l);
	int DoLog(const Line &l);
	int DoEcho(const Line &l);
	int DoHelp(const Line &l);

	int LoadDriver(const std::string &name, bool quiet);
	int UnloadDriver(const std::string &name, bool quiet);
	int ShowLog(bool all);
	/* What a start brought up: "chips rtc0 rtc1; not created: rtc2 (see 'log')". */
	std::string WhatCameUp() const;

	BoardTable board_;
	FILE *out_;
	FILE *err_;
	Clock clock_;
	bool started_ = false;
	bool interrupted_ = false;
	size_t log_shown_ = 0;
};

} // namespace rtcsim

#endif // RTC_TOOLS_RTCSIM_SIM_H
