# What the two toolchain files share: Windows code from mingw-w64's GCC (posix threads
# flavour) for KORVANE_WINDOWS_TRIPLE, i686-w64-mingw32 (32-bit, i686-w64-mingw32.cmake) or
# x86_64-w64-mingw32 (64-bit, x86_64-w64-mingw32.cmake), cross-compiled here. In an MSYS2 shell
# on Windows (MINGW32 for 32-bit, MINGW64 for 64-bit) the build is native, and the compilers are
# the gcc and g++ on the PATH (or those that CC and CXX name). Either way a compiler that does
# not build code for that target stops the configure at once, with the reason.
include(${CMAKE_CURRENT_LIST_DIR}/windows_compiler.cmake)
if(CMAKE_HOST_WIN32)
  set(default_c_compiler gcc)
  set(default_cxx_compiler g++)
  if(DEFINED ENV{CC})
    set(default_c_compiler "$ENV{CC}")
  endif()
  if(DEFINED ENV{CXX})
    set(default_cxx_compiler "$ENV{CXX}")
  endif()
else()
  set(CMAKE_SYSTEM_NAME Windows)
  string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${KORVANE_WINDOWS_TRIPLE})
  set(default_c_compiler ${KORVANE_WINDOWS_TRIPLE}-gcc-posix)
  set(default_cxx_compiler ${KORVANE_WINDOWS_TRIPLE}-g++-posix)
  set(CMAKE_RC_COMPILER ${KORVANE_WINDOWS_TRIPLE}-windres)
  set(CMAKE_FIND_ROOT_PATH /usr/${KORVANE_WINDOWS_TRIPLE})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
# A compiler given on the command line (-DCMAKE_CXX_COMPILER=...) is checked too.
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER ${default_c_compiler})
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${default_cxx_compiler})
endif()
if(NOT CMAKE_IN_TRY_COMPILE)
  korvane_check_windows_compiler(${CMAKE_C_COMPILER})
  korvane_check_windows_compiler(${CMAKE_CXX_COMPILER})
endif()
