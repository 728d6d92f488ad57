# SPDX-License-Identifier: GPL-3.0-or-later
# openpty(), for the tests and the bench feeder: in the C library since glibc 2.34, in libutil
# before. The target zolpty links whichever holds it.
include(CheckCXXSymbolExists)
check_cxx_symbol_exists(openpty "pty.h" ZOL_OPENPTY_IN_LIBC)
add_library(zolpty INTERFACE)
if(NOT ZOL_OPENPTY_IN_LIBC)
  find_library(ZOL_UTIL_LIBRARY util REQUIRED)
  target_link_libraries(zolpty INTERFACE ${ZOL_UTIL_LIBRARY})
endif()
