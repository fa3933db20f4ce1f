# SPDX-License-Identifier: (GPL-2.0 OR BSD-2-Clause)
#
# Where `cmake --install` puts things, in the places a packager and a user
# expect under the prefix (GNUInstallDirs), and the tools' Debian package:
#
#   bin/rtcctl, bin/rtcsim                            component tools
#   share/man/man1/rtcctl.1, rtcsim.1                 component tools
#   share/bash-completion/completions/rtcctl, rtcsim  component tools
#   include/rtc/*.h, lib/pkgconfig/rtc.pc             component dev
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

# The public headers: the record and ioctl numbers for user programs, and the
# framework's calls for code built against it. The pkg-config file names the
# directory above rtc/, so that programs include <rtc/rtc_ioctl.h>; it finds
# the prefix from its own place, so an install with --prefix (or a package
# unpacked elsewhere) is right too.
file(GLOB rtc_public_headers "${PROJECT_SOURCE_DIR}/include/rtc/*.h")
install(FILES ${rtc_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rtc COMPONENT dev)
file(RELATIVE_PATH RTC_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file("${CMAKE_CURRENT_LIST_DIR}/rtc.pc.in" "${PROJECT_BINARY_DIR}/rtc.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/rtc.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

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
