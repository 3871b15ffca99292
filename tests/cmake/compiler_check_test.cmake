# The windows preset refuses, at the start of its configure and with a one-line reason, a
# compiler that does not build 32-bit Windows code: a native compiler of this machine, Visual
# Studio's, one that is not there, the 64-bit mingw-w64 one; and the windows64 preset one that
# does not build 64-bit Windows code, the 32-bit mingw-w64 one among them.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P compiler_check_test.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND gcc -dumpmachine OUTPUT_VARIABLE native OUTPUT_STRIP_TRAILING_WHITESPACE)
set(hint "install mingw-w64's i686-w64-mingw32-g++-posix (scripts/setup.sh does)")
set(hint64 "install mingw-w64's x86_64-w64-mingw32-g++-posix (scripts/setup.sh does)")
# Each case: the name, the preset, the compiler set on the command line, and the reason wanted.
set(cases
  "native C++ compiler|windows|-DCMAKE_CXX_COMPILER=g++|g++ builds code for ${native}, not for 32-bit Windows (i686-w64-mingw32): ${hint}"
  "native C compiler|windows|-DCMAKE_C_COMPILER=gcc|gcc builds code for ${native}, not for 32-bit Windows (i686-w64-mingw32): ${hint}"
  "Visual Studio's compiler|windows|-DCMAKE_CXX_COMPILER=cl|cl is Visual Studio's compiler, which cannot build KORVANE.dll (it needs mingw-w64's GCC for 32-bit Windows): ${hint}"
  "a compiler that is not there|windows|-DCMAKE_CXX_COMPILER=${WORK_DIR}/none/i686-w64-mingw32-g++|No compiler ${WORK_DIR}/none/i686-w64-mingw32-g++ found to build 32-bit Windows code: ${hint}"
  "the 64-bit mingw-w64 compiler|windows|-DCMAKE_CXX_COMPILER=x86_64-w64-mingw32-g++-posix|x86_64-w64-mingw32-g++-posix builds code for x86_64-w64-mingw32, not for 32-bit Windows (i686-w64-mingw32): ${hint}"
  "64-bit: native C++ compiler|windows64|-DCMAKE_CXX_COMPILER=g++|g++ builds code for ${native}, not for 64-bit Windows (x86_64-w64-mingw32): ${hint64}"
  "64-bit: Visual Studio's compiler|windows64|-DCMAKE_CXX_COMPILER=cl|cl is Visual Studio's compiler, which cannot build KORVANE.dll (it needs mingw-w64's GCC for 64-bit Windows): ${hint64}"
  "64-bit: the 32-bit mingw-w64 compiler|windows64|-DCMAKE_C_COMPILER=i686-w64-mingw32-gcc-posix|i686-w64-mingw32-gcc-posix builds code for i686-w64-mingw32, not for 64-bit Windows (x86_64-w64-mingw32): ${hint64}")
set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 preset)
  list(GET case 2 argument)
  list(GET case 3 wanted)
  math(EXPR index "${index} + 1")
  set(build ${WORK_DIR}/case${index})
  file(REMOVE_RECURSE ${build})
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${preset} -S ${SOURCE_DIR} -B ${build}
      ${argument}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  file(REMOVE_RECURSE ${build})
  string(REGEX MATCHALL "CMake Error[^\n]*" errors "${output}")
  list(LENGTH errors error_count)
  # The reason, a line of its own (CMake indents it).
  string(REPLACE "\n" ";" lines "${output}")
  set(found OFF)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL wanted)
      set(found ON)
    endif()
  endforeach()
  if(result EQUAL 0 OR NOT found OR NOT error_count EQUAL 1)
    message(SEND_ERROR " ${name} (${argument}): wanted the configure to fail with one error, "
      "the line\n   ${wanted}\ngot exit ${result}, ${error_count} error(s):\n${output}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${name}: refused with the reason")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} of ${index} compilers not refused as wanted")
endif()
