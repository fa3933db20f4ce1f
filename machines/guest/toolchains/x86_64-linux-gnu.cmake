# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#
# The test machine's programs for x86_64, the host's own processor: the
# host's compilers, static, so the machine needs no libraries of its own.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
