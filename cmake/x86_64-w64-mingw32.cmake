# The toolchain of the "windows64" preset and of the 64-bit Windows part of the default build
# (build/windows64): 64-bit Windows code (x86_64-w64-mingw32), for 64-bit hosts.
set(KORVANE_WINDOWS_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
