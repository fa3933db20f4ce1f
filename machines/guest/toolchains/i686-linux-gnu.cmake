# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#
# The test machine's 32-bit x86 programs, which an x86_64 kernel runs
# through its compat entry: a cross compiler, as Debian's multilib g++
# cannot be installed beside the mips cross compilers.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RTC_GUEST_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
