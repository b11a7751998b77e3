# CPack settings for the .deb. Included from packaging/CMakeLists.txt so that
# include(CPack) sees every install rule of the project.

# The project's list, not a person: the package outlives whoever built it. The
# changelog, the copyright file and the AppStream id use the same address.
set(RELAYPANEL_PACKAGE_MAINTAINER "relaypanel developers <relaypanel@lists.example.org>")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "relaypanel")
set(CPACK_PACKAGE_VENDOR "relaypanel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${RELAYPANEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator panel for a serial switching device")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME "relaypanel")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RELAYPANEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY; CPack indents
# this text and marks the empty line as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"relaypanel grabs the device's serial port, switches channels 11 and 10 by
hand or with two blink timers, and shows channel 12's reports: the status
box turns green or red, channel 11 follows channel 12 and channel 10 takes
the opposite state.

The package also ships relaypanel-sim, a simulated device on a
pseudo-terminal for trying the panel without the hardware.")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

find_program(RELAYPANEL_DPKG dpkg)
if(RELAYPANEL_DPKG)
  execute_process(COMMAND ${RELAYPANEL_DPKG} --print-architecture
                  OUTPUT_VARIABLE _relaypanel_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _relaypanel_arch_rc)
  if(_relaypanel_arch_rc EQUAL 0 AND _relaypanel_arch)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${_relaypanel_arch}")
  endif()
endif()

# Depends: dpkg-shlibdeps reads the libraries the binaries link and names
# their packages with the lowest versions that provide the symbols used (on
# Debian 12: libc6, libgcc-s1, libstdc++6 and libqt6core6, libqt6dbus6,
# libqt6gui6, libqt6widgets6, libqt6serialport6, libmosquitto1, libsystemd0).
# libqt6gui6 also carries the xcb platform plugin there, so the window comes up
# in an X11 or XWayland session with nothing more; the native Wayland plugin
# is qt6-wayland, suggested.
# Without dpkg-shlibdeps the same list is written out by hand.
find_program(RELAYPANEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(RELAYPANEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11), libqt6core6 (>= 6.4), libqt6dbus6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6serialport6 (>= 6.4), libmosquitto1 (>= 2.0), libsystemd0 (>= 252)")
endif()

# Source tarball without build trees or VCS data.
set(CPACK_SOURCE_GENERATOR "TXZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/")

include(CPack)
