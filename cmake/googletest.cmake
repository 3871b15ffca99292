# GoogleTest, built from its sources with the compiler of each part of the build (there is no
# prebuilt GoogleTest for 32-bit Windows). Debian's googletest package installs the sources in
# /usr/src/googletest; KORVANE_GTEST_SOURCE_DIR points elsewhere.
set(KORVANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source folder")
if(NOT EXISTS ${KORVANE_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${KORVANE_GTEST_SOURCE_DIR}: install Debian's "
    "googletest package (scripts/setup.sh does) or set KORVANE_GTEST_SOURCE_DIR")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KORVANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)
