# The portable driver logic: plain C++ without Win32 calls. Each part of the build makes this
# one library with its own compiler: for KORVANE.dll and the Windows programs, natively for the
# unit tests, and instrumented for the fuzzers. A new portable source file is listed here.
get_filename_component(korvane_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
add_library(korvane_portable STATIC
  ${korvane_root}/driver/init_messages.cpp
  ${korvane_root}/protocol/port_path.cpp
  ${korvane_root}/protocol/registry_text.cpp
  ${korvane_root}/protocol/requested_id.cpp
  ${korvane_root}/protocol/commands.cpp
  ${korvane_root}/protocol/custom_chars.cpp
  ${korvane_root}/protocol/keys.cpp
  ${korvane_root}/driver/display_memory.cpp)
target_include_directories(korvane_portable PUBLIC ${korvane_root})
target_link_libraries(korvane_portable PRIVATE korvane_warnings)
