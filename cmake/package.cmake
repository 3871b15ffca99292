# The package for Windows users: the install component "package" holds what goes into
# korvane-<version>-win32.zip, the DLL, the demo and the texts with Windows line ends.
# scripts/package.sh installs it into a folder of that name and packs it.
set(KORVANE_PACKAGE_TEXTS ${CMAKE_BINARY_DIR}/package)
foreach(text packaging/README.txt LICENSE CHANGELOG.md)
  get_filename_component(name ${text} NAME_WE)
  configure_file(${CMAKE_SOURCE_DIR}/${text} ${KORVANE_PACKAGE_TEXTS}/${name}.txt
    @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${KORVANE_PACKAGE_TEXTS}/${name}.txt DESTINATION . COMPONENT package)
endforeach()
install(TARGETS korvane korvane-demo RUNTIME DESTINATION . COMPONENT package)

# The package's name (cmake/version.cmake), for scripts/package.sh.
file(WRITE ${KORVANE_PACKAGE_TEXTS}/name ${KORVANE_PACKAGE_NAME})
