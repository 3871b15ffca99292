# The native libFuzzer targets (fuzz/, one per fuzz/NAME_fuzzer.cpp), built with clang as a
# project of their own. ctest runs each for KORVANE_FUZZ_SECONDS; scripts/fuzz.sh runs them
# longer.
set(KORVANE_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(fuzz
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
  BINARY_DIR ${KORVANE_FUZZ_DIR}
  CMAKE_ARGS
    -DCMAKE_CXX_COMPILER=clang++
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DKORVANE_WERROR=${KORVANE_WERROR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

set(KORVANE_FUZZ_SECONDS 20 CACHE STRING "How long ctest runs each native fuzzer, in seconds")
cmake_host_system_information(RESULT korvane_cores QUERY NUMBER_OF_LOGICAL_CORES)
file(GLOB fuzzer_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzzer.cpp)
foreach(source ${fuzzer_sources})
  get_filename_component(fuzzer ${source} NAME_WE)
  string(REGEX REPLACE "_fuzzer$" "" name ${fuzzer})
  set(options -max_total_time=${KORVANE_FUZZ_SECONDS} -seed=1 -print_final_stats=1)
  if(EXISTS ${CMAKE_SOURCE_DIR}/fuzz/${name}.dict)
    list(APPEND options -dict=${CMAKE_SOURCE_DIR}/fuzz/${name}.dict)
  endif()
  add_test(NAME fuzz.${name} COMMAND ${KORVANE_FUZZ_DIR}/${fuzzer} ${options})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300)
  # On a small machine one fuzzer at a time, so that they leave a core to the Windows tests;
  # on a larger one they run side by side.
  if(korvane_cores LESS 8)
    set_tests_properties(fuzz.${name} PROPERTIES RESOURCE_LOCK fuzzer)
  endif()
endforeach()
