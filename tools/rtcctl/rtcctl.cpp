// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/*
 * One rtcctl command line: parsed whole before anything runs, then its
 * commands in order, and last a check that all the output was written.
 */
#include "rtcctl.h"

#include <cstdio>
#include <cstdlib>

#include "cmdline.h"
#include "commands.h"
#include "output.h"

namespace rtcctl
{

int Main(int argc, char *const argv[], FILE *out, FILE *err)
{
	ResetOutput();
	ResetInterrupted();
	Options opt;
	const char *env = std::getenv("RTCCTL_DEVICE");
	opt.device = env != nullptr && *env != '\0' ? env : kDefaultDevice;
	if (int done = ParseLine(argc, argv, &opt, out, err); done >= 0)
		return done;

	int status = RunCommands(opt, out, err);
	if (!OutputWritten(out, err) && status == kExitOk)
		status = kExitCallFailed;
	// Told once: a program that goes on writing to out (rtcsim) finds no old failure in it.
	if (OutputTold())
		std::clearerr(out);
	return status;
}

} // namespace rtcctl
