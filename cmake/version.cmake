# The project's one version, from project(... VERSION ...), and the names that go with it into
# the version resource of every shipped file and into the package's name.
set(KORVANE_PACKAGE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
set(KORVANE_COMPANY ${PROJECT_NAME})
set(KORVANE_PRODUCT "KORVANE.dll")
# The copyright line of LICENSE and the license named in its first line.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE KORVANE_LICENSE LIMIT_COUNT 1)
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE KORVANE_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(APPEND KORVANE_COPYRIGHT ". Released under the ${KORVANE_LICENSE}")
foreach(part MAJOR MINOR PATCH)
  if(PROJECT_VERSION_${part} STREQUAL "")
    set(PROJECT_VERSION_${part} 0)
  endif()
endforeach()

# Gives `target` a version resource: the project's version, its own file name, and
# `description` as what the file is.
function(korvane_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(KORVANE_RC_FILE_TYPE VFT_DLL)
  else()
    set(KORVANE_RC_FILE_TYPE VFT_APP)
  endif()
  set(KORVANE_RC_DESCRIPTION "${description}")
  set(KORVANE_RC_FILE "$<TARGET_FILE_NAME:${target}>")
  set(KORVANE_RC_INTERNAL_NAME "$<TARGET_FILE_BASE_NAME:${target}>")
  file(READ ${CMAKE_SOURCE_DIR}/cmake/version.rc.in template)
  string(CONFIGURE "${template}" resource @ONLY)
  set(rc ${CMAKE_BINARY_DIR}/version/${target}.rc)
  file(GENERATE OUTPUT ${rc} CONTENT "${resource}")
  target_sources(${target} PRIVATE ${rc})
  set_target_properties(${target} PROPERTIES KORVANE_FILE_DESCRIPTION "${description}")
endfunction()
