# A Windows part, for 32-bit or for 64-bit hosts by its toolchain (cmake/i686-w64-mingw32.cmake,
# cmake/x86_64-w64-mingw32.cmake): KORVANE.dll, the programs that load it, and their tests.
# Its compilers are checked here too, for a configure without the toolchain file (no preset).
include(cmake/windows_compiler.cmake)
korvane_check_windows_compiler(${CMAKE_C_COMPILER})
korvane_check_windows_compiler(${CMAKE_CXX_COMPILER})
# The Windows binaries come out the same, byte for byte, from any source folder, any build
# folder and at any time: the linker stamps no time into the PE headers, and the compilers
# write no folder of this machine into the code.
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}/=>")
add_link_options(-Wl,--no-insert-timestamp)

# The DLL has no C runtime start-up of its own: its entry point returns TRUE, and it imports
# only KERNEL32, ADVAPI32 and the few msvcrt functions it calls. libgcc is linked statically
# for the stack probe that large stack frames need. Everything that goes into it is compiled
# with these flags (the optimisation comes from the build type, MinSizeRel), which keep it small:
# no compiler name in each object, read-only tables aligned as their types ask and not to 32
# bytes, no tail calls (each would copy its arguments into the caller's); for x86 the stack
# kept at the 4-byte alignment that its calling conventions give (no SSE is used), and no frame
# pointer (as x86-64 code has none either: a register more and no frame set-up in each function,
# some 500 bytes of the 32-bit DLL's code).
set(KORVANE_DLL_FLAGS -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
  -fno-stack-protector -fno-ident -malign-data=abi -fno-optimize-sibling-calls
  -fno-inline-functions-called-once
  $<$<EQUAL:${CMAKE_SIZEOF_VOID_P},4>:-mpreferred-stack-boundary=2>
  $<$<EQUAL:${CMAKE_SIZEOF_VOID_P},4>:-fomit-frame-pointer>)

include(cmake/portable.cmake)
target_compile_options(korvane_portable PRIVATE ${KORVANE_DLL_FLAGS})

# The Win32 link code: the DLL's own, and linked by the tools and tests that must use the very
# same discovery code.
add_library(korvane_link STATIC
  link/claim.cpp
  link/discovery.cpp
  link/serial_port.cpp)
target_compile_options(korvane_link PRIVATE ${KORVANE_DLL_FLAGS})
target_link_libraries(korvane_link PUBLIC korvane_portable PRIVATE korvane_warnings)

# The DLL takes its lock with SRW locks and condition variables, which Windows has from Vista
# (6.0) on: its PE header, and that of every program here, says so, as the subsystem and the
# operating system version that it needs.
set(KORVANE_WINDOWS_VERSION_FLAGS
  -Wl,--major-subsystem-version,6 -Wl,--minor-subsystem-version,0
  -Wl,--major-os-version,6 -Wl,--minor-os-version,0)

# Its export definition is made from the list of its functions (driver/exports.h).
include(cmake/export_definition.cmake)
korvane_export_definition(${CMAKE_SOURCE_DIR}/driver/exports.h ${CMAKE_BINARY_DIR}/korvane.def)
add_library(korvane SHARED
  driver/device_init.cpp
  driver/entry_points.cpp
  driver/identity.cpp
  driver/session.cpp
  driver/trace.cpp
  ${CMAKE_BINARY_DIR}/korvane.def)
target_compile_options(korvane PRIVATE ${KORVANE_DLL_FLAGS})
set_target_properties(korvane PROPERTIES PREFIX "" OUTPUT_NAME KORVANE SUFFIX .dll)
target_link_options(korvane PRIVATE -nostdlib -s -Wl,--dynamicbase -Wl,--nxcompat
  ${KORVANE_WINDOWS_VERSION_FLAGS})
target_link_libraries(korvane PRIVATE korvane_warnings korvane_link korvane_portable
  msvcrt kernel32 advapi32 gcc)

# Programs that load the DLL find it beside them.
set(KORVANE_RUNTIME_DIR ${CMAKE_BINARY_DIR}/bin)
set_target_properties(korvane PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KORVANE_RUNTIME_DIR})

function(korvane_windows_program target)
  target_link_options(${target} PRIVATE -static ${KORVANE_WINDOWS_VERSION_FLAGS})
  target_link_libraries(${target} PRIVATE korvane_warnings kernel32 advapi32 user32)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KORVANE_RUNTIME_DIR})
  add_dependencies(${target} korvane)
endfunction()

add_subdirectory(tools)

# What a Windows user downloads: KORVANE.dll and korvane-demo.exe, each with its version
# resource, the demo's --version, and the package of both. The test that reads the version
# resources back is in tests/version.
enable_language(RC)
include(cmake/version.cmake)
korvane_version_resource(korvane "Driver library for the KORVANE+ character display")
korvane_version_resource(korvane-demo "Demo and diagnostics program for KORVANE.dll")
target_compile_definitions(korvane-demo PRIVATE KORVANE_VERSION="${PROJECT_VERSION}")
# Shipped without its symbol table, as the DLL is.
target_link_options(korvane-demo PRIVATE -s)

# The package: the install component "package" holds what this width gives to
# korvane-<version>.zip: the texts with Windows line ends at the top, and the DLL and the demo
# in the folder of the hosts that they serve ("for 32-bit hosts" or "for 64-bit hosts").
# scripts/package.sh installs the components of both widths into one folder of the package's
# name and packs it; it reads the package's name from package/name.
set(KORVANE_PACKAGE_TEXTS ${CMAKE_BINARY_DIR}/package)
foreach(text packaging/README.txt LICENSE CHANGELOG.md)
  get_filename_component(name ${text} NAME_WE)
  configure_file(${CMAKE_SOURCE_DIR}/${text} ${KORVANE_PACKAGE_TEXTS}/${name}.txt
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${KORVANE_PACKAGE_TEXTS}/${name}.txt DESTINATION . COMPONENT package)
endforeach()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KORVANE_HOST_FOLDER "for 64-bit hosts")
else()
  set(KORVANE_HOST_FOLDER "for 32-bit hosts")
endif()
install(TARGETS korvane korvane-demo RUNTIME DESTINATION "${KORVANE_HOST_FOLDER}"
  COMPONENT package)
file(WRITE ${KORVANE_PACKAGE_TEXTS}/name ${KORVANE_PACKAGE_NAME})

if(KORVANE_WINE_TESTS)
  include(cmake/googletest.cmake)
  include(cmake/testbed.cmake)
  enable_testing()
  add_subdirectory(tests/bed)
  add_subdirectory(tests/wine)
  include(cmake/windows_tests.cmake)
  add_subdirectory(tests/portable)
  add_subdirectory(tests/version)
  add_subdirectory(tests/windows)
  add_subdirectory(bench)
  add_subdirectory(tests/sim)
endif()

