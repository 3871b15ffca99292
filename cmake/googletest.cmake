# GoogleTest, built from its sources with the compiler of each part of the build (there is no
# prebuilt GoogleTest for 32-bit Windows). Debian's googletest package installs the sources in
# /usr/src/googletest; KORVANE_GTEST_SOURCE_DIR points elsewhere.
set(KORVANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source folder")
# In an MSYS2 MINGW32 shell, with no sources, the compiler finds the installed
# mingw-w64-i686-gtest's gtest and gtest_main by name.
include_guard(GLOBAL)
if(EXISTS ${KORVANE_GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KORVANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
elseif(NOT CMAKE_HOST_WIN32)
  message(FATAL_ERROR "No GoogleTest sources in ${KORVANE_GTEST_SOURCE_DIR}: install Debian's "
    "googletest package (scripts/setup.sh does) or set KORVANE_GTEST_SOURCE_DIR")
endif()
include(GoogleTest)
