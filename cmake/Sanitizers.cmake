# SPDX-License-Identifier: GPL-3.0-or-later
# Instrumented builds, for every target of the project (include this right after project()).
#
# ZOL_SANITIZE: AddressSanitizer and UndefinedBehaviorSanitizer. Every report ends the program,
# so a test that triggers one fails.
# ZOL_FUZZ: the libFuzzer targets of tests/fuzz. They need clang; the program code is then
# instrumented for coverage as well, and sanitized, so that a fuzzer stops at the first fault.
option(ZOL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZOL_FUZZ "Build the libFuzzer targets (clang only)" OFF)

set(ZOL_FUZZ_ACTIVE OFF)
if(ZOL_FUZZ)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(ZOL_FUZZ_ACTIVE ON)
  else()
    message(WARNING "ZOL_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++); no fuzzers are built")
  endif()
endif()

if(ZOL_SANITIZE OR ZOL_FUZZ_ACTIVE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZOL_FUZZ_ACTIVE)
  # Coverage feedback everywhere; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
