# The portable driver logic (portable/): plain C++ without Win32 calls. Each part of the build
# makes this one library with its own compiler: for KORVANE.dll and the Windows programs, natively
# for the portable tests (tests/portable), and instrumented for the fuzzers. A new source file in
# portable/ is listed here.
get_filename_component(korvane_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
add_library(korvane_portable STATIC
  ${korvane_root}/portable/attempt_clock.cpp
  ${korvane_root}/portable/commands.cpp
  ${korvane_root}/portable/custom_chars.cpp
  ${korvane_root}/portable/display_memory.cpp
  ${korvane_root}/portable/init_messages.cpp
  ${korvane_root}/portable/keys.cpp
  ${korvane_root}/portable/port_path.cpp
  ${korvane_root}/portable/registry_text.cpp
  ${korvane_root}/portable/requested_id.cpp
  ${korvane_root}/portable/text_list.cpp)
target_include_directories(korvane_portable PUBLIC ${korvane_root})
target_link_libraries(korvane_portable PRIVATE korvane_warnings)
