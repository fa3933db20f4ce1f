# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#
# What every cross toolchain of the test machine's programs shares, included
# by each with RTC_GUEST_TRIPLE set: the triple's compilers and libraries,
# and static programs, so the machine needs no libraries of its own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${RTC_GUEST_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RTC_GUEST_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${RTC_GUEST_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
