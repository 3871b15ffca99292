# What a Windows user downloads: KORVANE.dll and korvane-demo.exe, each with its version
# resource, the demo's --version, the package of both (cmake/package.cmake), and the test
# that reads the version resources back.
enable_language(RC)
include(${CMAKE_SOURCE_DIR}/cmake/version.cmake)
korvane_version_resource(korvane "Driver library for the KORVANE+ character display")
korvane_version_resource(korvane-demo "Demo and diagnostics program for KORVANE.dll")
target_compile_definitions(korvane-demo PRIVATE KORVANE_VERSION="${PROJECT_VERSION}")
# Shipped without its symbol table, as the DLL is.
target_link_options(korvane-demo PRIVATE -s)

include(${CMAKE_SOURCE_DIR}/cmake/package.cmake)
add_subdirectory(${CMAKE_SOURCE_DIR}/tests/version ${CMAKE_BINARY_DIR}/tests/version)
