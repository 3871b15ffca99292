# Where CI=true sets KORVANE_WERROR, warnings are errors with the compilers that the project is
# tested with and stay warnings with any other (cmake/warnings.cmake).
#   cmake -P werror_policy_test.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/warnings.cmake)
# Each case: KORVANE_WERROR, the compiler's ID and version, and whether warnings are errors.
set(cases
  "ON|GNU|12.2.0|ON"
  "ON|GNU|12.0.0|ON"
  "ON|Clang|14.0.6|ON"
  "ON|GNU|16.1.0|OFF"
  "ON|GNU|13.2.0|OFF"
  "ON|GNU|1.2|OFF"
  "ON|Clang|19.1.0|OFF"
  "ON|MSVC|19.40.33811|OFF"
  "OFF|GNU|12.2.0|OFF")
set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 KORVANE_WERROR)
  list(GET case 1 id)
  list(GET case 2 version)
  list(GET case 3 wanted)
  korvane_werror_applies(got ${id} ${version})
  if(NOT got STREQUAL wanted)
    message(SEND_ERROR "KORVANE_WERROR=${KORVANE_WERROR} with ${id} ${version}: warnings as "
      "errors ${got}, wanted ${wanted}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} case(s) wrong")
endif()
list(LENGTH cases count)
message(STATUS "${count} cases as wanted")
