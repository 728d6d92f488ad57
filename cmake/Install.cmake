# SPDX-License-Identifier: GPL-3.0-or-later
# Installation as a desktop program: the two programs in bin/, their manual pages, a desktop
# entry, the icon in the hicolor theme at the two sizes that zol draws, and the copyright file.
# cmake/Package.cmake makes a Debian package of the same files.
include(GNUInstallDirs)

install(TARGETS zol zol-simmodule RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/../res/zol.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/../res/icons/hicolor/${size}x${size}/apps/zol.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The manual pages carry the project's version; they are installed compressed, as man finds
# them on every distribution and as Debian requires (gzip -n: no name or time stamp inside, so
# that the same sources give the same package).
set(ZOL_MAN_PAGES zol zol-simmodule)
set(ZOL_MAN_DIR ${CMAKE_CURRENT_BINARY_DIR}/man)
set(zolCompressedPages)
foreach(page ${ZOL_MAN_PAGES})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/../docs/man/${page}.1.in ${ZOL_MAN_DIR}/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${ZOL_MAN_DIR}/${page}.1.gz
    COMMAND gzip -9 -n -c ${ZOL_MAN_DIR}/${page}.1 > ${ZOL_MAN_DIR}/${page}.1.gz
    DEPENDS ${ZOL_MAN_DIR}/${page}.1
    COMMENT "Compressing the manual page ${page}(1)")
  list(APPEND zolCompressedPages ${ZOL_MAN_DIR}/${page}.1.gz)
endforeach()
add_custom_target(zol-man-pages ALL DEPENDS ${zolCompressedPages})
install(FILES ${zolCompressedPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The changelog names each release; its newest entry must be this version (checked below).
set(ZOL_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/../docs/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZOL_CHANGELOG})
file(STRINGS ${ZOL_CHANGELOG} zolChangelogTop LIMIT_COUNT 1)
if(NOT zolChangelogTop MATCHES "^zol \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "docs/changelog: the newest entry is not version ${PROJECT_VERSION}: "
    "\"${zolChangelogTop}\". Add an entry for it.")
endif()
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9 -n -c ${ZOL_CHANGELOG} > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DEPENDS ${ZOL_CHANGELOG})
add_custom_target(zol-changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../docs/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
