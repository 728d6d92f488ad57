# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's build flags, as dpkg-buildflags gives them to every package the distribution builds:
# _FORTIFY_SOURCE, the strong stack protector, format-string checks, and a read-only relocation
# table bound at start (relro, now). Every target of an optimised build gets them, so that the
# package is built like Debian's own (include this right after cmake/Sanitizers.cmake).
#
# DEB_BUILD_MAINT_OPTIONS, when set, is dpkg-buildflags' own; unset, all hardening is asked for,
# which adds bindnow to the defaults. Sanitized, fuzzing and Debug builds go without: the
# sanitizers bring their own checks, and _FORTIFY_SOURCE needs optimisation.
option(ZOL_DEBIAN_BUILDFLAGS "Build with the flags that dpkg-buildflags gives" ON)

set(ZOL_DEBIAN_BUILDFLAGS_ACTIVE OFF)
find_program(ZOL_DPKG_BUILDFLAGS dpkg-buildflags)
if(ZOL_DEBIAN_BUILDFLAGS AND ZOL_DPKG_BUILDFLAGS AND NOT ZOL_SANITIZE AND NOT ZOL_FUZZ_ACTIVE
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(ZOL_DEBIAN_BUILDFLAGS_ACTIVE ON)
endif()

function(zol_debian_buildflags name result)
  if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(command ${ZOL_DPKG_BUILDFLAGS} --get ${name})
  else()
    set(command ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
      ${ZOL_DPKG_BUILDFLAGS} --get ${name})
  endif()
  # Run in the source folder: its -ffile-prefix-map then makes the paths in the binaries
  # relative to it, as in a Debian build.
  execute_process(COMMAND ${command} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${result} ${flags} PARENT_SCOPE)
endfunction()

if(ZOL_DEBIAN_BUILDFLAGS_ACTIVE)
  zol_debian_buildflags(CPPFLAGS zolCppFlags)
  zol_debian_buildflags(CXXFLAGS zolCxxFlags)
  zol_debian_buildflags(LDFLAGS zolLdFlags)
  add_compile_options(${zolCppFlags} ${zolCxxFlags})
  add_link_options(${zolLdFlags})
endif()
