# The unit tests of the portable driver logic, built as a Windows program by the Windows build
# (its own ctest runs them; see cmake/windows_tests.cmake). The native build runs the same
# sources in korvane_unit_tests.
add_executable(korvane_portable_tests
  ${CMAKE_CURRENT_LIST_DIR}/registry_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_path_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/requested_id_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/init_messages_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocol_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_memory_test.cpp)
target_link_libraries(korvane_portable_tests PRIVATE korvane_link gtest_main)
korvane_windows_program(korvane_portable_tests)
korvane_windows_unit_tests(korvane_portable_tests)
