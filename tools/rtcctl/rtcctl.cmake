# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#
# rtcctl's targets, read by the tree's build (tools/CMakeLists.txt) and by
# the test machine's (machines/guest/CMakeLists.txt), so that the tool in
# the machine is the one the host builds. The includer provides rtc_time,
# RTC_TOOL_WARNINGS and RTC_VERSION_BANNER.
set(_rtcctl_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(rtcctl_cmd STATIC ${_rtcctl_dir}/rtcctl.cpp ${_rtcctl_dir}/cmdline.cpp ${_rtcctl_dir}/commands.cpp
  ${_rtcctl_dir}/output.cpp ${_rtcctl_dir}/time_text.cpp)
target_include_directories(rtcctl_cmd PUBLIC ${_rtcctl_dir} ${_rtcctl_dir}/../../include/uapi)
# The calendar is the framework's time leaf, not a second copy of its rules.
target_link_libraries(rtcctl_cmd PUBLIC rtc_time)
target_compile_options(rtcctl_cmd PRIVATE ${RTC_TOOL_WARNINGS})
# --version of both tools prints the banner: project version and git revision.
target_compile_definitions(rtcctl_cmd PRIVATE RTC_VERSION_BANNER="${RTC_VERSION_BANNER}")

add_library(rtcctl_dev_posix STATIC ${_rtcctl_dir}/dev_posix.cpp)
target_compile_options(rtcctl_dev_posix PRIVATE ${RTC_TOOL_WARNINGS})

add_executable(rtcctl ${_rtcctl_dir}/main.cpp)
target_link_libraries(rtcctl PRIVATE rtcctl_cmd rtcctl_dev_posix)
target_compile_options(rtcctl PRIVATE ${RTC_TOOL_WARNINGS})
