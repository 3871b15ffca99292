# The native part: the emulated display, native tests, the Windows build as an external
# project, and the test bed that runs the Windows tests under Wine.
include(ExternalProject)
enable_testing()
add_compile_options(-Wall -Wextra)

set(KORVANE_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
set(KORVANE_WINDOWS_BIN ${KORVANE_WINDOWS_DIR}/bin)
ExternalProject_Add(windows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${KORVANE_WINDOWS_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/i686-w64-mingw32.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

# Portable driver logic, compiled natively for fast tests and fuzzing.
add_library(korvane_portable STATIC
  link/init_messages.cpp
  link/port_path.cpp
  link/registry_text.cpp
  link/requested_id.cpp
  protocol/commands.cpp
  protocol/custom_chars.cpp
  protocol/keys.cpp)
target_include_directories(korvane_portable PUBLIC ${CMAKE_SOURCE_DIR})

add_subdirectory(emulator)

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)
add_subdirectory(tests/unit)

# The test bed: one private Wine prefix and one wineserver for the whole run, and the emulator
# serving its COM ports. Every Windows test runs inside it, one at a time, because they share
# the registry and the ports.
set(KORVANE_BED_DIR ${CMAKE_BINARY_DIR}/testbed)
set(KORVANE_BED_ENV
  WINEPREFIX=${KORVANE_BED_DIR}/prefix
  WINEARCH=win32
  WINEDEBUG=-all
  WINEDLLOVERRIDES=mscoree,mshtml=
  KORVANE_BED=${KORVANE_BED_DIR})
add_test(NAME testbed.start
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/testbed.sh start ${KORVANE_BED_DIR} $<TARGET_FILE:korvane-emulator>)
set_tests_properties(testbed.start PROPERTIES FIXTURES_SETUP testbed RESOURCE_LOCK testbed)
add_test(NAME testbed.stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/testbed.sh stop ${KORVANE_BED_DIR})
set_tests_properties(testbed.stop PROPERTIES FIXTURES_CLEANUP testbed RESOURCE_LOCK testbed)

# Adds one test in the test bed that runs `command` followed by a filter for `suite`.
function(korvane_bed_test name suite)
  add_test(NAME ${name} COMMAND ${ARGN} --gtest_filter=${suite}.* WORKING_DIRECTORY ${KORVANE_WINDOWS_BIN})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${KORVANE_BED_ENV}"
    FIXTURES_REQUIRED testbed
    RESOURCE_LOCK testbed
    TIMEOUT 600)
endfunction()

# One test per listed suite of a Windows test program, run under Wine in the test bed.
function(korvane_wine_tests program)
  foreach(suite ${ARGN})
    korvane_bed_test(${program}.${suite} ${suite} wine ${KORVANE_WINDOWS_BIN}/${program}.exe)
  endforeach()
endfunction()
include(${CMAKE_SOURCE_DIR}/tests/wine/suites.cmake)

# One test per listed suite of a native test program that works in the test bed (runs Windows
# programs under its Wine, drives its emulator).
function(korvane_bed_tests program)
  foreach(suite ${ARGN})
    korvane_bed_test(${program}.${suite} ${suite} $<TARGET_FILE:${program}>)
  endforeach()
endfunction()
add_subdirectory(tests/demo)
korvane_bed_tests(korvane_demo_tests DemoRun ListMode)
include(${CMAKE_SOURCE_DIR}/cmake/release_tests.cmake)

# Native libFuzzer targets for the portable logic, and their short runs.
include(${CMAKE_SOURCE_DIR}/cmake/fuzz.cmake)
