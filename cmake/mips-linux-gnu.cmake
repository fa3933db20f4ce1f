# Cross build for the target: 32-bit big-endian MIPS (mips-linux-gnu), run
# under qemu's user-mode emulator. Debian packages: g++-mips-linux-gnu,
# qemu-user (and googletest for the test framework's sources).
#
#   cmake --preset mips && cmake --build --preset mips && ctest --preset mips
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)

set(RTC_CROSS_TRIPLE mips-linux-gnu)
set(CMAKE_C_COMPILER ${RTC_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RTC_CROSS_TRIPLE}-g++)
# The binutils of the cross toolchain, also for the core-symbols check.
foreach(tool AR RANLIB NM OBJDUMP OBJCOPY STRIP READELF)
  string(TOLOWER ${tool} tool_name)
  find_program(CMAKE_${tool} ${RTC_CROSS_TRIPLE}-${tool_name} REQUIRED)
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${RTC_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static executables: qemu-mips then needs no target sysroot (-L) at run time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs (and gtest_discover_tests' listing run) go through the emulator.
find_program(RTC_QEMU_MIPS qemu-mips REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${RTC_QEMU_MIPS})

# GoogleTest comes from the sources Debian's googletest package installs
# (tests/CMakeLists.txt, cmake/GTestFromSource.cmake): the host's
# libgtest-dev is x86_64 and find_package(GTest) cannot find target libraries.
set(RTC_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")

# The kernel's code model for a module on this processor (arch/mips/Makefile):
# no position-independent abicalls code (which reaches its globals through
# the linker's _gp_disp, a symbol no kernel module has), no small data, long
# calls. The top-level CMakeLists.txt builds a copy of the core with these
# flags for the core-symbols check; the test programs link the ordinary
# (abicalls) core, since the two code models do not mix in one program.
set(RTC_CORE_KMOD_FLAGS -mno-abicalls -fno-pic -G0 -mlong-calls)
