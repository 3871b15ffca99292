# Tests that run in the test bed (a Wine prefix with its wineserver and the emulated display,
# made by scripts/testbed.sh in KORVANE_BED_DIR; the native build starts it as the fixture
# `testbed`).
#
# korvane_bed_tests(TARGET [WORKING_DIRECTORY DIR]) makes every test of the GoogleTest program
# TARGET a ctest test of its own, named TARGET.Suite.Test. ctest lists the program's tests when
# it starts, so a test or a suite added to the program runs without being named anywhere else.
# They run one at a time, since they share the registry and the COM ports, and each goes
# through scripts/in_bed.sh, which gives it the bed's Wine environment and runs a Windows
# program under Wine.
get_filename_component(korvane_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
function(korvane_bed_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WORKING_DIRECTORY" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "korvane_bed_tests: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # Listing a Windows program needs a Wine prefix before any bed runs: in_bed.sh then makes one
  # in the folder given here.
  # A Windows program (cross-compiled) runs through it in place of the toolchain's plain wine.
  # A native program takes it as its test launcher: CMake 3.29 has TEST_LAUNCHER for that;
  # before it, CROSSCOMPILING_EMULATOR does it for native programs as well (from 3.29 on only
  # while policy CMP0158 is OLD, which is why newer CMake gets TEST_LAUNCHER instead).
  set(launcher "${korvane_root}/scripts/in_bed.sh;${CMAKE_BINARY_DIR}/listing-bed")
  if(NOT CMAKE_CROSSCOMPILING AND CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
    set_target_properties(${target} PROPERTIES TEST_LAUNCHER "${launcher}")
  else()
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX ${target}.
    WORKING_DIRECTORY ${arg_WORKING_DIRECTORY}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES
      ENVIRONMENT KORVANE_BED=${KORVANE_BED_DIR}
      FIXTURES_REQUIRED testbed
      RESOURCE_LOCK testbed
      TIMEOUT 600)
endfunction()
