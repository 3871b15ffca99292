# GoogleTest, as the targets GTest::gtest and GTest::gtest_main (which brings GTest::gtest
# with it): a test program links GTest::gtest_main for GoogleTest's main, or GTest::gtest when
# it has a main of its own. Never by the plain names gtest and gtest_main: where GoogleTest is
# installed (MSYS2), the compiler would find those libraries by name, and gtest_main alone does
# not bring gtest.
#
# Where GoogleTest's sources are (Debian's googletest package installs them in
# /usr/src/googletest; KORVANE_GTEST_SOURCE_DIR points elsewhere), they are built with the
# compiler of each part of the build. Without them, the installed GoogleTest is taken, as
# find_package finds it: MSYS2's mingw-w64-i686-gtest in its MINGW32 shell.
include_guard(GLOBAL)
set(KORVANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source folder")
if(EXISTS ${KORVANE_GTEST_SOURCE_DIR}/CMakeLists.txt)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KORVANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(library gtest gtest_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
else()
  find_package(GTest)
  if(NOT TARGET GTest::gtest OR NOT TARGET GTest::gtest_main)
    message(FATAL_ERROR "GoogleTest: no sources in ${KORVANE_GTEST_SOURCE_DIR} and none "
      "installed: install it (Debian: googletest, which scripts/setup.sh installs; MSYS2: "
      "mingw-w64-i686-gtest), or set KORVANE_GTEST_SOURCE_DIR to its sources")
  endif()
  if(GTest_DIR)
    message(STATUS "GoogleTest: the installed one, from ${GTest_DIR}")
  else()
    message(STATUS "GoogleTest: the installed one, in ${GTEST_INCLUDE_DIRS}")
  endif()
endif()
include(GoogleTest)
