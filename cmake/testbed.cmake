# Tests that run in a test bed (a Wine prefix with its wineserver and the emulated display, made
# by scripts/testbed.sh in a folder of KORVANE_BED_DIR; the native build starts each bed as the
# fixture testbed.NAME).
#
# korvane_bed_tests(TARGET [WORKING_DIRECTORY DIR]) makes every test of the GoogleTest program
# TARGET a ctest test of its own, named TARGET.Suite.Test. ctest lists the program's tests when
# it starts, so a test or a suite added to the program runs without being named anywhere else.
# The tests of one bed run one at a time, since they share its registry and its COM ports; the
# beds are apart from each other (each its own prefix, wineserver and emulator), so ctest runs
# the beds side by side. Each test goes through scripts/in_bed.sh, which gives it its bed's Wine
# environment and runs a Windows program under Wine.
#
# The beds and what runs in each: a suite (Suite) or one test (Suite.Test), spread so that the
# beds take about as long as each other (each about a minute: the longest test, the thousand
# claimed losses and returns of the leak suite, alone in one). A test named here leaves its
# suite's bed; the last bed also takes every suite not named here.
set(KORVANE_BEDS recovery leaks watch reopen probing desk main)
set(KORVANE_BED_SUITES_recovery Recovery TwoDisplays)
set(KORVANE_BED_SUITES_leaks Leaks.ClaimsAcrossLossesAndReturnsLeaveNothingOpen)
set(KORVANE_BED_SUITES_watch Watch Restore)
set(KORVANE_BED_SUITES_reopen Reopen Leaks WindowsFailures)
set(KORVANE_BED_SUITES_probing Init ProbeFaults RegistryFuzz AttemptTrace)
set(KORVANE_BED_SUITES_desk MixedDesk Stalled)
# main: the rest, the Threads suite among it, whose thousands of hand-overs between threads take
# twice to ten times as long on a busy machine (15 s quiet), in the bed with the most room.
# The bed of the short soak (bench/CMakeLists.txt), which takes no suite.
set(KORVANE_SOAK_BED soak)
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
  # in the folder given here, the one that the Windows unit tests run in (windows_tests.cmake),
  # so that ctest makes one prefix for all its listings.
  # A Windows program (cross-compiled) runs through it in place of the toolchain's plain wine.
  # A native program takes it as its test launcher: CMake 3.29 has TEST_LAUNCHER for that;
  # before it, CROSSCOMPILING_EMULATOR does it for native programs as well (from 3.29 on only
  # while policy CMP0158 is OLD, which is why newer CMake gets TEST_LAUNCHER instead).
  set(launcher "${korvane_root}/scripts/in_bed.sh;${CMAKE_BINARY_DIR}/wine")
  if(NOT CMAKE_CROSSCOMPILING AND CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
    set_target_properties(${target} PROPERTIES TEST_LAUNCHER "${launcher}")
  else()
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  endif()
  # Each bed's filter: its suites and tests, less the tests that other beds take out of those
  # suites; and the last bed's second filter, everything less what the beds name.
  set(named)
  set(tests)
  foreach(bed IN LISTS KORVANE_BEDS)
    foreach(entry IN LISTS KORVANE_BED_SUITES_${bed})
      if(entry MATCHES "[.]")
        list(APPEND named ${entry})
        list(APPEND tests ${entry})
      else()
        list(APPEND named ${entry}.*)
      endif()
    endforeach()
  endforeach()
  list(JOIN named ":" rest)
  list(GET KORVANE_BEDS -1 last)
  foreach(bed IN LISTS KORVANE_BEDS)
    set(positive)
    set(negative)
    foreach(entry IN LISTS KORVANE_BED_SUITES_${bed})
      if(entry MATCHES "[.]")
        list(APPEND positive ${entry})
      else()
        list(APPEND positive ${entry}.*)
        foreach(test IN LISTS tests)
          if(test MATCHES "^${entry}[.]" AND NOT test IN_LIST KORVANE_BED_SUITES_${bed})
            list(APPEND negative ${test})
          endif()
        endforeach()
      endif()
    endforeach()
    set(filters)
    if(positive)
      list(JOIN positive ":" filter)
      if(negative)
        list(JOIN negative ":" negative)
        string(APPEND filter -${negative})
      endif()
      list(APPEND filters ${filter})
    endif()
    if(bed STREQUAL last)
      list(APPEND filters -${rest})
    endif()
    foreach(filter IN LISTS filters)
      gtest_discover_tests(${target}
        TEST_PREFIX ${target}.
        TEST_FILTER ${filter}
        WORKING_DIRECTORY ${arg_WORKING_DIRECTORY}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES
          ENVIRONMENT KORVANE_BED=${KORVANE_BED_DIR}/${bed}
          FIXTURES_REQUIRED testbed.${bed}
          RESOURCE_LOCK testbed.${bed}
          TIMEOUT 600)
    endforeach()
  endforeach()
endfunction()
