# The native part: the emulated display, native tests, the two Windows builds (32-bit and
# 64-bit) as external projects, and the test beds that run the Windows tests under Wine.
include(ExternalProject)
enable_testing()

option(KORVANE_FUZZERS "Build the native fuzzers with clang and run each briefly as a test" ON)
set(KORVANE_WINDOWS_BUILD_TYPE MinSizeRel CACHE STRING
  "Build type of the Windows parts (KORVANE.dll is sized for MinSizeRel)")
option(KORVANE_WOW64_TESTS
  "Run the 32-bit tests of the WOW64 suites again in 64-bit prefixes (cmake/testbed.cmake)" ON)

include(cmake/googletest.cmake)

# The two Windows parts, built from the same sources side by side: for 32-bit hosts in
# build/windows, for 64-bit hosts in build/windows64, each with its bin/.
set(KORVANE_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
set(KORVANE_WINDOWS_BIN ${KORVANE_WINDOWS_DIR}/bin)
set(KORVANE_WINDOWS64_DIR ${CMAKE_BINARY_DIR}/windows64)
set(KORVANE_WINDOWS64_BIN ${KORVANE_WINDOWS64_DIR}/bin)
set(KORVANE_BED_DIR ${CMAKE_BINARY_DIR}/testbed)
foreach(part windows windows64)
  if(part STREQUAL "windows")
    set(toolchain i686-w64-mingw32)
    set(part_dir ${KORVANE_WINDOWS_DIR})
  else()
    set(toolchain x86_64-w64-mingw32)
    set(part_dir ${KORVANE_WINDOWS64_DIR})
  endif()
  ExternalProject_Add(${part}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${part_dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/${toolchain}.cmake
      -DCMAKE_BUILD_TYPE=${KORVANE_WINDOWS_BUILD_TYPE}
      -DKORVANE_WERROR=${KORVANE_WERROR}
      -DKORVANE_WINE_TESTS=${KORVANE_WINE_TESTS}
      -DKORVANE_WOW64_TESTS=${KORVANE_WOW64_TESTS}
      -DKORVANE_GTEST_SOURCE_DIR=${KORVANE_GTEST_SOURCE_DIR}
      -DKORVANE_BED_DIR=${KORVANE_BED_DIR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD ON)
endforeach()

include(cmake/portable.cmake)
add_subdirectory(emulator)
add_subdirectory(tests/portable)
add_subdirectory(tests/native)
add_subdirectory(tests/cmake)

if(KORVANE_WINE_TESTS)
  # The test beds (cmake/testbed.cmake): each one private Wine prefix and one wineserver for the
  # whole run, and the emulator serving its COM ports.
  include(cmake/testbed.cmake)
  set(beds)
  foreach(setting IN LISTS KORVANE_SETTINGS)
    if(setting STREQUAL "wow64" AND NOT KORVANE_WOW64_TESTS)
      continue()
    endif()
    korvane_setting_beds(${setting} setting_beds)
    foreach(bed IN LISTS setting_beds)
      list(APPEND beds ${bed})
      set(arch_${bed} ${KORVANE_SETTING_ARCH_${setting}})
    endforeach()
  endforeach()
  foreach(bed IN LISTS KORVANE_SOAK_BEDS)
    list(APPEND beds ${bed})
    set(arch_${bed} ${KORVANE_SOAK_BED_ARCH_${bed}})
  endforeach()
  foreach(bed IN LISTS beds)
    add_test(NAME testbed.${bed}.start COMMAND ${CMAKE_SOURCE_DIR}/scripts/testbed.sh start
      ${KORVANE_BED_DIR}/${bed} $<TARGET_FILE:korvane-emulator> ${arch_${bed}})
    # Started before every other test: a clean build folder has no timings for ctest to order
    # by, and it would otherwise start the beds (listed last) after the native tests.
    set_tests_properties(testbed.${bed}.start PROPERTIES
      FIXTURES_SETUP testbed.${bed} RESOURCE_LOCK testbed.${bed} COST 1000)
    add_test(NAME testbed.${bed}.stop COMMAND ${CMAKE_SOURCE_DIR}/scripts/testbed.sh stop
      ${KORVANE_BED_DIR}/${bed})
    set_tests_properties(testbed.${bed}.stop PROPERTIES
      FIXTURES_CLEANUP testbed.${bed} RESOURCE_LOCK testbed.${bed})
  endforeach()
  add_subdirectory(tests/bed)
  add_subdirectory(tests/demo)
  # The Windows part registers its own test bed tests; ctest takes them from its build folder.
  file(WRITE ${CMAKE_BINARY_DIR}/windows_tests.cmake
    "subdirs(\"${KORVANE_WINDOWS_DIR}\" \"${KORVANE_WINDOWS64_DIR}\")\n")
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
