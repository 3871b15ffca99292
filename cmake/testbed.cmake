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
set(KORVANE_BEDS recovery leaks watch reopen probing desk host main)
set(KORVANE_BED_SUITES_recovery Recovery TwoDisplays)
set(KORVANE_BED_SUITES_leaks Leaks.ClaimsAcrossLossesAndReturnsLeaveNothingOpen)
set(KORVANE_BED_SUITES_watch Watch Restore)
set(KORVANE_BED_SUITES_reopen Reopen Leaks WindowsFailures)
set(KORVANE_BED_SUITES_probing Init ProbeFaults RegistryFuzz AttemptTrace)
set(KORVANE_BED_SUITES_desk MixedDesk Stalled)
# host: the demo program and the unpacked package as a user runs them (the demo alone in its
# console waits for its key, the list and demo runs, each folder's demo), about a minute.
set(KORVANE_BED_SUITES_host DemoConsole DemoRun Package ListMode)
# main: the rest, the Threads suite among it, whose thousands of hand-overs between threads take
# twice to ten times as long on a busy machine (15 s quiet), in the bed with the most room.
# How long each bed takes, in seconds, about (a clean build folder has no timings of its own):
# ctest starts the tests of the longest beds first, so that none is left to start late.
set(KORVANE_BED_SECONDS_recovery 50)
set(KORVANE_BED_SECONDS_leaks 60)
set(KORVANE_BED_SECONDS_watch 57)
set(KORVANE_BED_SECONDS_reopen 68)
set(KORVANE_BED_SECONDS_probing 54)
set(KORVANE_BED_SECONDS_desk 58)
set(KORVANE_BED_SECONDS_host 60)
set(KORVANE_BED_SECONDS_main 45)
set(KORVANE_BED_SECONDS_wow64 60)
set(KORVANE_BED_SECONDS_wow64desk 47)
# The beds of the short soaks (bench/CMakeLists.txt), one for each width, which take no suite.
set(KORVANE_SOAK_BED soak)
set(KORVANE_SOAK_BEDS soak soak64)
set(KORVANE_SOAK_BED_ARCH_soak win32)
set(KORVANE_SOAK_BED_ARCH_soak64 win64)

# Each test runs in the settings where a user meets what it proves (README.md, "How the tests
# work"), each setting in beds of its own, side by side:
# - x86: a 32-bit host on 32-bit Windows, the 32-bit programs in 32-bit prefixes (win32), in the
#   beds above: every test.
# - x64: a 64-bit host on 64-bit Windows, the 64-bit programs in 64-bit prefixes (win64), in the
#   same spread of beds, each named as above with "64" after it: every test.
# - wow64: a 32-bit host on 64-bit Windows, the 32-bit programs under WOW64 in 64-bit prefixes,
#   in the beds of KORVANE_WOW64_BEDS: the suites whose behaviour rests on what WOW64 changes,
#   the registry view (SOFTWARE redirected for 32-bit programs, SYSTEM and HARDWARE not: the
#   discovery and the probe), the named objects shared with 64-bit processes (the claims) and
#   the debug output (the trace), and the desk of a 32-bit and a 64-bit host. The rest runs the
#   same code in both widths and is proven in x86 and x64.
# A test's name starts with its setting: TARGET.Suite.Test (x86), x64.TARGET.Suite.Test,
# wow64.TARGET.Suite.Test.
set(KORVANE_WOW64_BEDS wow64 wow64desk)
set(KORVANE_BED_SUITES_wow64 Init ProbeFaults AttemptTrace Trace TwoDisplays ListMode Wow64View)
set(KORVANE_BED_SUITES_wow64desk MixedDesk)
set(KORVANE_SETTINGS x86 x64 wow64)
set(KORVANE_SETTING_ARCH_x86 win32)
set(KORVANE_SETTING_ARCH_x64 win64)
set(KORVANE_SETTING_ARCH_wow64 win64)

# korvane_setting_beds(SETTING OUT): the names of the beds of SETTING.
function(korvane_setting_beds setting out)
  if(setting STREQUAL "x86")
    set(${out} ${KORVANE_BEDS} PARENT_SCOPE)
  elseif(setting STREQUAL "x64")
    list(TRANSFORM KORVANE_BEDS APPEND 64 OUTPUT_VARIABLE beds)
    set(${out} ${beds} PARENT_SCOPE)
  elseif(setting STREQUAL "wow64")
    set(${out} ${KORVANE_WOW64_BEDS} PARENT_SCOPE)
  else()
    message(FATAL_ERROR "no test setting ${setting}")
  endif()
endfunction()

# korvane_setting_prefix(SETTING OUT): what the names of SETTING's tests start with.
function(korvane_setting_prefix setting out)
  if(setting STREQUAL "x86")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "${setting}." PARENT_SCOPE)
  endif()
endfunction()

# The setting of the programs that this build makes: x86 or x64 by the width of its code (the
# native build's own programs say theirs with SETTING).
if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND WIN32)
  set(KORVANE_OWN_SETTING x64)
else()
  set(KORVANE_OWN_SETTING x86)
endif()
get_filename_component(korvane_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
# korvane_bed_tests(TARGET [WORKING_DIRECTORY DIR] [SETTING x86|x64]): TARGET's tests in the beds
# of its setting (by default that of this build's width) and, for 32-bit programs, those of the
# suites of the WOW64 beds in them again (setting wow64).
function(korvane_bed_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WORKING_DIRECTORY;SETTING" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "korvane_bed_tests: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT arg_SETTING)
    set(arg_SETTING ${KORVANE_OWN_SETTING})
  endif()
  # Listing a Windows program needs a Wine prefix before any bed runs: in_bed.sh then makes one
  # in the folder given here, the one that the Windows unit tests run in (windows_tests.cmake),
  # so that ctest makes one prefix for all its listings, of the width of the program.
  # A Windows program (cross-compiled) runs through it in place of the toolchain's plain wine.
  # A native program takes it as its test launcher: CMake 3.29 has TEST_LAUNCHER for that;
  # before it, CROSSCOMPILING_EMULATOR does it for native programs as well (from 3.29 on only
  # while policy CMP0158 is OLD, which is why newer CMake gets TEST_LAUNCHER instead).
  set(arch ${KORVANE_SETTING_ARCH_${arg_SETTING}})
  set(launcher "${korvane_root}/scripts/in_bed.sh;--arch;${arch};${CMAKE_BINARY_DIR}/wine")
  if(NOT CMAKE_CROSSCOMPILING AND CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
    set_target_properties(${target} PROPERTIES TEST_LAUNCHER "${launcher}")
  else()
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  endif()
  korvane_bed_spread(${target} ${arg_SETTING} "${KORVANE_BEDS}" "" ${arg_WORKING_DIRECTORY})
  if(arg_SETTING STREQUAL "x86" AND KORVANE_WOW64_TESTS)
    korvane_bed_spread(${target} wow64 "${KORVANE_WOW64_BEDS}" ONLY ${arg_WORKING_DIRECTORY})
  endif()
endfunction()

# korvane_bed_spread(TARGET SETTING BEDS ONLY DIR): TARGET's tests spread over BEDS, as named
# by KORVANE_BED_SUITES_<bed>, the last of BEDS taking the rest unless ONLY is set; each bed's
# name has the setting's suffix (64 for x64), each test name the setting's prefix.
function(korvane_bed_spread target setting beds only directory)
  korvane_setting_prefix(${setting} prefix)
  set(suffix "")
  if(setting STREQUAL "x64")
    set(suffix 64)
  endif()
  # Each bed's filter: its suites and tests, less the tests that other beds take out of those
  # suites; and the last bed's second filter, everything less what the beds name.
  set(named)
  set(tests)
  foreach(bed IN LISTS beds)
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
  list(GET beds -1 last)
  foreach(bed IN LISTS beds)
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
    if(bed STREQUAL last AND NOT only)
      list(APPEND filters -${rest})
    endif()
    foreach(filter IN LISTS filters)
      gtest_discover_tests(${target}
        TEST_PREFIX ${prefix}${target}.
        TEST_FILTER ${filter}
        WORKING_DIRECTORY ${directory}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES
          ENVIRONMENT KORVANE_BED=${KORVANE_BED_DIR}/${bed}${suffix}
          FIXTURES_REQUIRED testbed.${bed}${suffix}
          RESOURCE_LOCK testbed.${bed}${suffix}
          COST ${KORVANE_BED_SECONDS_${bed}}
          TIMEOUT 600)
    endforeach()
  endforeach()
endfunction()
