# 64-bit std::atomic needs libatomic on 32-bit MIPS (no 64-bit ll/sc): check
# whether it links as it is, and otherwise link libatomic into the host
# platform, whose users (tests, tools) then get it too.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

set(_rtc_atomic_probe [=[
#include <atomic>
#include <cstdint>
std::atomic<std::uint64_t> wide{0};
std::atomic<long long> other{0};
int main()
{
	wide.fetch_add(1);
	other.store(wide.load() + 1);
	std::uint64_t expected = 1;
	return wide.compare_exchange_strong(expected, 2) ? 0 : 1;
}
]=])

check_cxx_source_compiles("${_rtc_atomic_probe}" RTC_ATOMIC64_WITHOUT_LIB)
if(NOT RTC_ATOMIC64_WITHOUT_LIB)
  cmake_push_check_state()
  list(APPEND CMAKE_REQUIRED_LIBRARIES atomic)
  check_cxx_source_compiles("${_rtc_atomic_probe}" RTC_ATOMIC64_WITH_LIBATOMIC)
  cmake_pop_check_state()
  if(NOT RTC_ATOMIC64_WITH_LIBATOMIC)
    message(FATAL_ERROR "64-bit std::atomic links neither as it is nor with -latomic")
  endif()
  set(RTC_ATOMIC_LIBS atomic)
else()
  set(RTC_ATOMIC_LIBS "")
endif()
