# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the files about to be packed: strips the programs as
# dh_strip does for a Debian package, the debugging symbols and the .comment and .note sections
# (the compiler's version strings) removed.
file(GLOB zolPrograms "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
if(NOT zolPrograms)
  message(FATAL_ERROR "DebStrip: no programs under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin")
endif()
foreach(program ${zolPrograms})
  execute_process(COMMAND ${CPACK_ZOL_STRIP} --remove-section=.comment --remove-section=.note
    ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
