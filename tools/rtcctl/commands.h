// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * The commands a parsed line asks for, run in order on one device file
 * opened on first use: the first failure, or a signal, ends the run.
 */
#ifndef RTC_TOOLS_RTCCTL_COMMANDS_H
#define RTC_TOOLS_RTCCTL_COMMANDS_H

#include <cstdio>

#include "cmdline.h"

namespace rtcctl
{

/* Runs opt's commands: the exit status of the first that failed, else kExitOk. */
int RunCommands(const Options &opt, FILE *out, FILE *err);
/* A new run: no signal seen yet. */
void ResetInterrupted();

} // namespace rtcctl

#endif // RTC_TOOLS_RTCCTL_COMMANDS_H
