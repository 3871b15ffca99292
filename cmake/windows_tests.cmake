# Unit tests that are Windows programs and need nothing but Windows: ctest runs them directly
# on Windows, and under Wine when cross-compiling, in a Wine prefix of this build's own (made
# on first use) so that test runs in other build folders never share one.
include_guard(GLOBAL)
enable_testing()
include(GoogleTest)

# The Wine environment of the test bed (scripts/wine_env.sh), with a prefix of this build's own,
# of its width: 32-bit Windows for the 32-bit part, 64-bit Windows for the 64-bit part. The
# 64-bit part's tests are named with x64. before them, and so is its fixture.
get_filename_component(korvane_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(korvane_wine_arch win64)
  set(KORVANE_UNIT_TEST_PREFIX x64.)
else()
  set(korvane_wine_arch win32)
  set(KORVANE_UNIT_TEST_PREFIX "")
endif()
set(KORVANE_IN_WINE ${korvane_root}/scripts/in_bed.sh --arch ${korvane_wine_arch}
  ${CMAKE_BINARY_DIR}/wine)

if(CMAKE_CROSSCOMPILING)
  # One wineserver for the whole run, with Wine's own services started apart from any test:
  # otherwise each test would start Wine cold (seconds), or the services it started would hold
  # its output open. It starts once the server that the listings left behind has ended.
  set(fixture ${KORVANE_UNIT_TEST_PREFIX}wine)
  add_test(NAME ${fixture}.start COMMAND ${KORVANE_IN_WINE} sh -c
    "wineserver -w; wineserver -p </dev/null >/dev/null 2>&1; wineboot </dev/null >/dev/null 2>&1")
  add_test(NAME ${fixture}.stop COMMAND ${KORVANE_IN_WINE} wineserver -k)
  set_tests_properties(${fixture}.start PROPERTIES FIXTURES_SETUP ${fixture})
  set_tests_properties(${fixture}.stop PROPERTIES FIXTURES_CLEANUP ${fixture})
endif()

# One ctest test per test of the GoogleTest program `target`, named target.Suite.Test (so that
# the Windows copies of the portable unit tests never share a name with the native ones;
# x64.target.Suite.Test in the 64-bit part), run in the folder of the DLL.
function(korvane_windows_unit_tests target)
  if(CMAKE_CROSSCOMPILING)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${KORVANE_IN_WINE}")
  endif()
  # Listed when ctest starts, not at build time: the build never runs Wine. The first listing
  # makes the Wine prefix.
  gtest_discover_tests(${target}
    TEST_PREFIX ${KORVANE_UNIT_TEST_PREFIX}${target}.
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    WORKING_DIRECTORY ${KORVANE_RUNTIME_DIR}
    PROPERTIES FIXTURES_REQUIRED ${KORVANE_UNIT_TEST_PREFIX}wine)
endfunction()
