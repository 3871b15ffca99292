# The toolchain of the "windows" preset and of the 32-bit Windows part of the default build
# (build/windows): 32-bit Windows code (i686-w64-mingw32), for 32-bit hosts.
set(KORVANE_WINDOWS_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
