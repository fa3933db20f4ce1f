# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#
# Where `cmake --install` puts things, in the places a packager and a user
# expect under the prefix (GNUInstallDirs), and the tools' Debian package:
#
#   bin/rtcctl, bin/rtcsim                            component tools
#   share/man/man1/rtcctl.1.gz, rtcsim.1.gz               component tools
#   share/bash-completion/completions/rtcctl, rtcsim  component tools
#   include/rtc/*.h (include/uapi/rtc/: the user ABI)  component dev
#   lib/librtc_time.a, lib/pkgconfig/rtc.pc           component dev
#
#   cmake --install build/default --prefix /opt/rtc
#   cpack -G DEB --config build/default/CPackConfig.cmake   (the tools component)
#
# The man pages and the completion scripts come with the tools; each is
# installed when it is in the tree. The kernel modules install through
# kmod/Makefile (modules_install) or DKMS (packaging/dkms), not here: they
# are built against a kernel, not with this build.
include(GNUInstallDirs)

install(TARGETS rtcctl rtcsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

foreach(rtc_tool rtcctl rtcsim)
  # Compressed, as Debian installs manual pages (man reads them either way).
  if(EXISTS "${PROJECT_SOURCE_DIR}/docs/man/${rtc_tool}.1")
    set(rtc_man_gz "${PROJECT_BINARY_DIR}/man/${rtc_tool}.1.gz")
    add_custom_command(OUTPUT "${rtc_man_gz}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/man"
      COMMAND gzip -9n -c "${PROJECT_SOURCE_DIR}/docs/man/${rtc_tool}.1" > "${rtc_man_gz}"
      DEPENDS "${PROJECT_SOURCE_DIR}/docs/man/${rtc_tool}.1" VERBATIM)
    add_custom_target(rtc_man_${rtc_tool} ALL DEPENDS "${rtc_man_gz}")
    install(FILES "${rtc_man_gz}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
  if(EXISTS "${PROJECT_SOURCE_DIR}/tools/completion/${rtc_tool}")
    install(FILES "${PROJECT_SOURCE_DIR}/tools/completion/${rtc_tool}"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)
  endif()
endforeach()

# The user ABI for user programs: the time record and the library of its
# functions (librtc_time, the framework's own time leaf: freestanding, no
# C++ runtime needed), the ioctl numbers and the result codes. The kernel
# API (include/rtc/rtc.h) is not among them: it needs a kernel's types and
# installs with the driver SDK (kmod/Makefile install-sdk). The pkg-config
# file names the directory above rtc/, so that programs include
# <rtc/rtc_ioctl.h>; it finds the prefix from its own place, so an install
# with --prefix (or a package unpacked elsewhere) is right too.
file(GLOB rtc_public_headers "${PROJECT_SOURCE_DIR}/include/uapi/rtc/*.h")
install(FILES ${rtc_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rtc COMPONENT dev)
install(TARGETS rtc_time ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
file(RELATIVE_PATH RTC_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file("${CMAKE_CURRENT_LIST_DIR}/rtc.pc.in" "${PROJECT_BINARY_DIR}/rtc.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/rtc.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The driver SDK's kernel-independent part (kmod/Makefile install-sdk puts
# the same files, and a kernel's generated types, for a kernel): the kernel
# API, the chip-driver skeleton, the kernel's <string.h> and friends for
# them, the makefile fragment and the module glue, in share/rtc/. And the
# host's types in lib/rtc/host/, with rtc-driver.pc, for a driver built as
# a shared object that rtcsim loads (--driver).
install(FILES "${PROJECT_SOURCE_DIR}/include/rtc/rtc.h" ${rtc_public_headers}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/rtc/include/rtc COMPONENT dev)
install(FILES "${PROJECT_SOURCE_DIR}/drivers/common/chipdrv.h" DESTINATION ${CMAKE_INSTALL_DATADIR}/rtc/include COMPONENT dev)
file(GLOB rtc_linux_compat_headers "${PROJECT_SOURCE_DIR}/platform/linux/compat/*.h")
list(APPEND rtc_linux_compat_headers "${PROJECT_SOURCE_DIR}/platform/linux/rtc_pf_atomic.h")
install(FILES ${rtc_linux_compat_headers} DESTINATION ${CMAKE_INSTALL_DATADIR}/rtc/compat COMPONENT dev)
install(FILES "${PROJECT_SOURCE_DIR}/kmod/sdk/rtc-driver.mk" "${PROJECT_SOURCE_DIR}/kmod/sdk/chipdrv_module.c"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/rtc COMPONENT dev)
install(FILES "${PROJECT_SOURCE_DIR}/platform/host/pf/rtc_pf_types.h" "${PROJECT_SOURCE_DIR}/platform/host/pf/rtc_pf_atomic.h" DESTINATION ${CMAKE_INSTALL_LIBDIR}/rtc/host COMPONENT dev)
configure_file("${CMAKE_CURRENT_LIST_DIR}/rtc-driver.pc.in" "${PROJECT_BINARY_DIR}/rtc-driver.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/rtc-driver.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# ---- the Debian packages ----
# rtc-tools (rtcctl, rtcsim, their man pages and completion), rtc-dev (the
# user headers, librtc_time, the pkg-config files and the driver SDK) and
# rtc-dkms (the module source for DKMS, with the depmod override and the
# commented board-table example), one per component:
#   cpack -G DEB --config build/<dir>/CPackConfig.cmake
# Each carries the copyright file and the changelog, compressed as Debian
# wants them, binaries stripped (their debug symbols in rtc-tools-dbgsym).
set(rtc_debian_changelog "${PROJECT_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(OUTPUT "${rtc_debian_changelog}"
  COMMAND gzip -9n -c "${PROJECT_SOURCE_DIR}/packaging/changelog" > "${rtc_debian_changelog}"
  DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog" VERBATIM)
add_custom_target(rtc_debian_changelog ALL DEPENDS "${rtc_debian_changelog}")
foreach(rtc_component tools dev dkms)
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${rtc_debian_changelog}"
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rtc-${rtc_component} COMPONENT ${rtc_component})
endforeach()

# The module source, laid out as packaging/dkms/make-source makes it.
install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" -E make_directory \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/src\")
  execute_process(COMMAND \"${PROJECT_SOURCE_DIR}/packaging/dkms/make-source\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/src\"
                  OUTPUT_QUIET RESULT_VARIABLE rtc_made)
  if(NOT rtc_made EQUAL 0)
    message(FATAL_ERROR \"packaging/dkms/make-source failed\")
  endif()" COMPONENT dkms)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/depmod.d/rtc.conf" DESTINATION /etc/depmod.d COMPONENT dkms)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/modprobe.d/rtc.conf" DESTINATION /etc/modprobe.d COMPONENT dkms)
foreach(rtc_script postinst prerm)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/deb/rtc-dkms.${rtc_script}" "${PROJECT_BINARY_DIR}/packaging/${rtc_script}" @ONLY)
endforeach()
configure_file("${PROJECT_SOURCE_DIR}/packaging/deb/rtc-dkms.conffiles" "${PROJECT_BINARY_DIR}/packaging/conffiles" COPYONLY)

set(CPACK_PACKAGE_NAME "rtc")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "rtc maintainers <rtc-maintainers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time-clock framework for the Linux kernel")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "rtc")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_COMPONENTS_ALL tools dev dkms)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The DEB generator strips the binaries itself where it splits their debug symbols off.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME rtc-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DEBUGINFO_PACKAGE ON)
# The libraries the programs link (libc, libstdc++), as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "rtcctl and rtcsim: the rtc framework's clock tool and simulated board
rtcctl reads and sets a clock chip's time through the framework's device
files; rtcsim runs the framework on a simulated board.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME rtc-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "rtc-dkms (= ${PROJECT_VERSION}), rtc-tools (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION "rtc framework: user headers, time library and chip-driver SDK
The user ABI (time record, ioctl numbers, result codes) with librtc_time
and pkg-config files, and the SDK a chip driver builds against, as a
kernel module (with rtc-dkms) or as a shared object for rtcsim.")
set(CPACK_DEBIAN_DKMS_PACKAGE_NAME rtc-dkms)
set(CPACK_DEBIAN_DKMS_PACKAGE_SECTION kernel)
set(CPACK_DEBIAN_DKMS_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DKMS_PACKAGE_DEPENDS "dkms, make, g++")
set(CPACK_DEBIAN_DKMS_PACKAGE_CONTROL_EXTRA
  "${PROJECT_BINARY_DIR}/packaging/postinst;${PROJECT_BINARY_DIR}/packaging/prerm;${PROJECT_BINARY_DIR}/packaging/conffiles")
set(CPACK_COMPONENT_DKMS_DESCRIPTION "rtc framework: kernel module source, built by DKMS
The rtc module and its sibling modules, the CMOS clock driver and the
kernel bridge, built by DKMS for each installed kernel, with the driver
SDK's part for each kernel.")
include(CPack)
