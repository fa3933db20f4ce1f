// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
/* rtcctl on real device files. */
#include <cstdio>

#include "rtcctl.h"

int main(int argc, char **argv)
{
	return rtcctl::Main(argc, argv, stdout, stderr);
}
