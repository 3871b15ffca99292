# The release's tests on the native side: the package from scripts/package.sh, unpacked and
# run in the test bed. (The version resources are tested by the Windows part's own ctest.)
include(${CMAKE_SOURCE_DIR}/cmake/version.cmake)
add_subdirectory(tests/package)
