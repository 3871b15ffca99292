# Warnings for the project's own code: each target links korvane_warnings (GoogleTest and
# other code built here keep their own settings). KORVANE_WERROR makes them errors; it is on
# by default where the environment says CI=true.
if("$ENV{CI}" STREQUAL "true")
  set(werror_default ON)
else()
  set(werror_default OFF)
endif()
option(KORVANE_WERROR "Treat warnings in the project's own code as errors" ${werror_default})

add_library(korvane_warnings INTERFACE)
target_compile_options(korvane_warnings INTERFACE -Wall -Wextra
  $<$<BOOL:${KORVANE_WERROR}>:-Werror>)
