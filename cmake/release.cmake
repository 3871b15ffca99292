# What a Windows user downloads: KORVANE.dll and korvane-demo.exe, each with its version
# resource, the demo's --version, and the package of both (cmake/package.cmake). The test that
# reads the version resources back is in tests/version.
enable_language(RC)
include(${CMAKE_SOURCE_DIR}/cmake/version.cmake)
korvane_version_resource(korvane "Driver library for the KORVANE+ character display")
korvane_version_resource(korvane-demo "Demo and diagnostics program for KORVANE.dll")
target_compile_definitions(korvane-demo PRIVATE KORVANE_VERSION="${PROJECT_VERSION}")
# Shipped without its symbol table, as the DLL is.
target_link_options(korvane-demo PRIVATE -s)

include(${CMAKE_SOURCE_DIR}/cmake/package.cmake)
