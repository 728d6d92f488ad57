# Installation as a desktop program: the binary in bin/, a desktop entry, and the icon in the
# hicolor theme at the two sizes that zol draws.
include(GNUInstallDirs)

install(TARGETS zol RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/../res/zol.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/../res/icons/hicolor/${size}x${size}/apps/zol.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
