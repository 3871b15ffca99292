# The toolchain of the "windows" preset. On Linux it cross-compiles with mingw-w64; in an MSYS2
# MINGW32 shell on Windows the compilers on the PATH are already the i686 mingw-w64 ones, and
# the build is native.
if(NOT CMAKE_HOST_WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/i686-w64-mingw32.cmake)
endif()
