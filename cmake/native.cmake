# The native part: the emulated display, native tests, the Windows build as an external
# project, and the test bed that runs the Windows tests under Wine.
include(ExternalProject)
enable_testing()

option(KORVANE_FUZZERS "Build the native fuzzers with clang and run each briefly as a test" ON)
set(KORVANE_WINDOWS_BUILD_TYPE MinSizeRel CACHE STRING
  "Build type of the 32-bit Windows part (KORVANE.dll is sized for MinSizeRel)")

include(cmake/googletest.cmake)

set(KORVANE_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
set(KORVANE_WINDOWS_BIN ${KORVANE_WINDOWS_DIR}/bin)
set(KORVANE_BED_DIR ${CMAKE_BINARY_DIR}/testbed)
ExternalProject_Add(windows
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${KORVANE_WINDOWS_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/i686-w64-mingw32.cmake
    -DCMAKE_BUILD_TYPE=${KORVANE_WINDOWS_BUILD_TYPE}
    -DKORVANE_WERROR=${KORVANE_WERROR}
    -DKORVANE_WINE_TESTS=${KORVANE_WINE_TESTS}
    -DKORVANE_GTEST_SOURCE_DIR=${KORVANE_GTEST_SOURCE_DIR}
    -DKORVANE_BED_DIR=${KORVANE_BED_DIR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)

include(cmake/portable.cmake)
add_subdirectory(emulator)
add_subdirectory(tests/portable)
add_subdirectory(tests/native)
add_subdirectory(tests/cmake)

if(KORVANE_WINE_TESTS)
  # The test beds (cmake/testbed.cmake): each one private Wine prefix and one wineserver for the
  # whole run, and the emulator serving its COM ports.
  include(cmake/testbed.cmake)
  foreach(bed IN LISTS KORVANE_BEDS KORVANE_SOAK_BED)
    add_test(NAME testbed.${bed}.start COMMAND ${CMAKE_SOURCE_DIR}/scripts/testbed.sh start
      ${KORVANE_BED_DIR}/${bed} $<TARGET_FILE:korvane-emulator>)
    set_tests_properties(testbed.${bed}.start PROPERTIES
      FIXTURES_SETUP testbed.${bed} RESOURCE_LOCK testbed.${bed})
    add_test(NAME testbed.${bed}.stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/testbed.sh stop
      ${KORVANE_BED_DIR}/${bed})
    set_tests_properties(testbed.${bed}.stop PROPERTIES
      FIXTURES_CLEANUP testbed.${bed} RESOURCE_LOCK testbed.${bed})
  endforeach()
  add_subdirectory(tests/bed)
  add_subdirectory(tests/demo)
  # The Windows part registers its own test bed tests; ctest takes them from its build folder.
  file(WRITE ${CMAKE_BINARY_DIR}/windows_tests.cmake "subdirs(\"${KORVANE_WINDOWS_DIR}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
    ${CMAKE_BINARY_DIR}/windows_tests.cmake)
  # The package made from the Windows part just built, unpacked and run in the test bed. (The
  # version resources are tested by the Windows part's own tests.)
  include(cmake/version.cmake)
  add_subdirectory(tests/package)
endif()

if(KORVANE_FUZZERS)
  include(cmake/fuzz.cmake)
endif()
