// SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
// The smallest unit kmod/Kbuild's C++ rule builds in its test: one C-linkage
// function, as the core's units define them.
extern "C" int rtc_kbuild_probe(int x);

extern "C" int rtc_kbuild_probe(int x)
{
	return x + 1;
}
