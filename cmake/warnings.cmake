# Warnings for the project's own code: each target links korvane_warnings (GoogleTest and
# other code built here keep their own settings). KORVANE_WERROR, on by default where the
# environment says CI=true, makes them errors with the compilers that the project is tested
# with (KORVANE_TESTED_COMPILERS: Debian 12's GCC 12, native and mingw-w64, and its Clang 14
# for the fuzzers). Another compiler, such as the newer GCC of MSYS2 on a Windows runner,
# warns where these never did: there warnings stay warnings, and the CI workflow lists them.
include_guard(GLOBAL)
if("$ENV{CI}" STREQUAL "true")
  set(werror_default ON)
else()
  set(werror_default OFF)
endif()
option(KORVANE_WERROR
  "Treat warnings in the project's own code as errors (with the compilers it is tested with)"
  ${werror_default})
set(KORVANE_TESTED_COMPILERS GNU-12 Clang-14 CACHE STRING
  "The compilers (ID-major version) with which KORVANE_WERROR makes warnings errors")

# korvane_werror_applies(RESULT ID VERSION): sets RESULT to whether KORVANE_WERROR makes the
# warnings of compiler ID (as CMAKE_CXX_COMPILER_ID) of VERSION errors.
function(korvane_werror_applies result id version)
  string(REGEX MATCH "^[0-9]+" major "${version}")
  if(KORVANE_WERROR AND "${id}-${major}" IN_LIST KORVANE_TESTED_COMPILERS)
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()
korvane_werror_applies(korvane_werror ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION})
if(KORVANE_WERROR AND NOT korvane_werror)
  string(REPLACE ";" ", " tested "${KORVANE_TESTED_COMPILERS}")
  message(STATUS "Warnings are not errors with ${CMAKE_CXX_COMPILER_ID} "
    "${CMAKE_CXX_COMPILER_VERSION}: the project is tested with ${tested} "
    "(KORVANE_TESTED_COMPILERS)")
endif()
add_library(korvane_warnings INTERFACE)
target_compile_options(korvane_warnings INTERFACE -Wall -Wextra
  $<$<BOOL:${korvane_werror}>:-Werror>)
