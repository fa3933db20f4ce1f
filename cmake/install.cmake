# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#
# Where `cmake --install` puts things, in the places a packager and a user
# expect under the prefix (GNUInstallDirs), and the tools' Debian package:
#
#   bin/rtcctl, bin/rtcsim                            component tools
#   share/man/man1/rtcctl.1, rtcsim.1                 component tools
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
  if(EXISTS "${PROJECT_SOURCE_DIR}/docs/man/${rtc_tool}.1")
    install(FILES "${PROJECT_SOURCE_DIR}/docs/man/${rtc_tool}.1"
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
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
install(FILES ${rtc_linux_compat_headers} DESTINATION ${CMAKE_INSTALL_DATADIR}/rtc/compat COMPONENT dev)
install(FILES "${PROJECT_SOURCE_DIR}/kmod/sdk/rtc-driver.mk" "${PROJECT_SOURCE_DIR}/kmod/sdk/chipdrv_module.c"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/rtc COMPONENT dev)
install(FILES "${PROJECT_SOURCE_DIR}/platform/host/pf/rtc_pf_types.h" DESTINATION ${CMAKE_INSTALL_LIBDIR}/rtc/host COMPONENT dev)
configure_file("${CMAKE_CURRENT_LIST_DIR}/rtc-driver.pc.in" "${PROJECT_BINARY_DIR}/rtc-driver.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/rtc-driver.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# ---- the Debian package of the tools ----
set(CPACK_PACKAGE_NAME "rtc-tools")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "rtc maintainers <rtc@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rtcctl and rtcsim: the rtc framework's clock tool and simulated board")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "rtc")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_COMPONENTS_ALL tools)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
# The libraries the programs link (libc, libstdc++), as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
