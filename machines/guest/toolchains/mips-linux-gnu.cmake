# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#
# The test machine's programs for 32-bit big-endian MIPS, the board's
# processor (the compiler's defaults are the board's).
set(CMAKE_SYSTEM_PROCESSOR mips)
set(RTC_GUEST_TRIPLE mips-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
