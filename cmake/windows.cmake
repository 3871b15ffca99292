# The 32-bit Windows part: KORVANE.dll, the programs that load it, and their tests.
add_compile_options(-Wall -Wextra)
include(${CMAKE_SOURCE_DIR}/cmake/reproducible.cmake)

# Portable logic and Win32 link code, shared by the DLL and by tools that must use the very
# same discovery code.
set(KORVANE_CORE_SOURCES
  link/device_init.cpp
  link/discovery.cpp
  link/init_messages.cpp
  link/port_path.cpp
  link/registry_text.cpp
  link/requested_id.cpp
  link/serial_port.cpp
  protocol/commands.cpp
  protocol/custom_chars.cpp
  protocol/keys.cpp
  driver/state.cpp)

# The DLL has no C runtime start-up of its own: its entry point returns TRUE, and it imports
# only KERNEL32, ADVAPI32 and the few msvcrt functions it calls. libgcc is linked statically
# for the stack probe that large stack frames need.
set(KORVANE_DLL_FLAGS -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-stack-protector)
add_library(korvane SHARED
  ${KORVANE_CORE_SOURCES}
  driver/entry_points.cpp
  driver/identity.cpp
  driver/korvane.def)
target_include_directories(korvane PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(korvane PRIVATE ${KORVANE_DLL_FLAGS})
set_target_properties(korvane PROPERTIES PREFIX "" OUTPUT_NAME KORVANE SUFFIX .dll)
target_link_options(korvane PRIVATE -nostdlib -s -Wl,--dynamicbase -Wl,--nxcompat)
target_link_libraries(korvane PRIVATE msvcrt kernel32 advapi32 gcc)

# Programs that load the DLL find it beside them.
set(KORVANE_RUNTIME_DIR ${CMAKE_BINARY_DIR}/bin)
set_target_properties(korvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KORVANE_RUNTIME_DIR})

# The Win32 link code as a static library for tools, built the ordinary way.
add_library(korvane_link STATIC ${KORVANE_CORE_SOURCES})
target_include_directories(korvane_link PUBLIC ${CMAKE_SOURCE_DIR})

function(korvane_windows_program target)
  target_link_options(${target} PRIVATE -static)
  target_link_libraries(${target} PRIVATE kernel32 advapi32 user32)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KORVANE_RUNTIME_DIR})
endfunction()

set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# GoogleTest from its sources on Debian; elsewhere (MSYS2's mingw-w64-i686-gtest) the
# compiler finds the installed gtest and gtest_main by name.
if(EXISTS /usr/src/googletest)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

add_subdirectory(tests/wine)
include(${CMAKE_SOURCE_DIR}/cmake/windows_tests.cmake)
include(${CMAKE_SOURCE_DIR}/tests/unit/portable.cmake)
foreach(part tools bench)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${part}/CMakeLists.txt)
    add_subdirectory(${part})
  endif()
endforeach()

include(${CMAKE_SOURCE_DIR}/cmake/release.cmake)
