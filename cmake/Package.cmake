# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, built by CPack from the files that cmake/Install.cmake installs:
#
#     cpack -G DEB        (in the build folder; tools/zol-package does all of it)
#
# gives zol_<version>_<arch>.deb. The version is the project's (project(VERSION) in the top
# CMakeLists.txt), the same that zol --version prints.
set(ZOL_PACKAGE_MAINTAINER "zol maintainers <maintainers@users.noreply.c-seed-bb15cfa1.example>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zol)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZOL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Stripped as dh_strip strips a Debian package's programs (cmake/DebStrip.cmake).
set(CPACK_ZOL_STRIP ${CMAKE_STRIP})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebStrip.cmake)
# The package's folders are the system's: rwxr-xr-x whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binaries (dpkg-shlibdeps); the fonts are the ones the log and the
# panel are drawn in: Liberation Mono for "Courier New", FreeFont for the control pictures.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fonts-freefont-ttf")
# Qt's Wayland platform, for a Wayland desktop without Xwayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "terminal for AT+ZV Bluetooth modules on a serial port
zol drives a Bluetooth radio module of the AT+ZV command family on the
computer's first serial port (COM1, 115200 baud, 8N1; on Linux the device
named by ZOL_COM1, or /dev/ttyS0). It shows everything the module sends in
a scrolling log and sends command lines picked from a small panel of
templates: discovery, bonding with an address and a PIN, serial-profile
connection, version query. The log can be cleared, saved byte for byte as
a .zol file, loaded again and printed.
.
zol-simmodule plays such a module on a pseudo-terminal, so that zol can be
tried without hardware.")

include(CPack)
