# korvane_check_windows_compiler(COMPILER): stops the configure with a one-line reason unless
# COMPILER (a path, or a name on the PATH) is a GCC that builds code for KORVANE_WINDOWS_TRIPLE
# (the toolchain file's: i686-w64-mingw32 for 32-bit Windows, the default, or
# x86_64-w64-mingw32 for 64-bit Windows), the only compilers the Windows parts are built and
# tested with. Visual
# Studio's compiler is refused by name: the build relies on GCC's and GNU ld's options, and the
# DLL, which has no C runtime of its own, on mingw-w64's libgcc and its import of msvcrt.
include_guard(GLOBAL)
# The reason as one line: CMake would wrap a message that does not start with a space. Refused
# from the toolchain file, before CMake has looked for Ninja, CMake would add that it found no
# Ninja: it looks for it first.
function(korvane_refuse_compiler)
  string(CONCAT reason ${ARGN})
  if(CMAKE_GENERATOR MATCHES "Ninja" AND NOT CMAKE_MAKE_PROGRAM)
    find_program(CMAKE_MAKE_PROGRAM NAMES ninja-build ninja samu)
  endif()
  message(FATAL_ERROR " ${reason}")
endfunction()

function(korvane_check_windows_compiler compiler)
  set(triple i686-w64-mingw32)
  if(KORVANE_WINDOWS_TRIPLE)
    set(triple ${KORVANE_WINDOWS_TRIPLE})
  endif()
  if(triple STREQUAL "x86_64-w64-mingw32")
    set(width 64-bit)
    set(machines "^x86_64-w64-mingw32$")
    set(shell "MINGW64 shell (mingw64.exe) and install mingw-w64-x86_64-gcc")
  else()
    set(width 32-bit)
    set(machines "^i[3-6]86-w64-mingw32$")
    set(shell "MINGW32 shell (mingw32.exe) and install mingw-w64-i686-gcc")
  endif()
  if(CMAKE_HOST_WIN32)
    set(hint "open MSYS2's ${shell}")
  else()
    set(hint "install mingw-w64's ${triple}-g++-posix (scripts/setup.sh does)")
  endif()
  get_filename_component(name "${compiler}" NAME_WE)
  string(TOLOWER "${name}" name)
  if(name MATCHES "^(cl|clang-cl)$")
    korvane_refuse_compiler("${compiler} is Visual Studio's compiler, which cannot build "
      "KORVANE.dll (it needs mingw-w64's GCC for ${width} Windows): ${hint}")
  endif()
  if(IS_ABSOLUTE "${compiler}")
    set(path "${compiler}")
  else()
    find_program(korvane_compiler_path "${compiler}")
    set(path "${korvane_compiler_path}")
    unset(korvane_compiler_path CACHE)
  endif()
  if(NOT EXISTS "${path}")
    korvane_refuse_compiler("No compiler ${compiler} found to build ${width} Windows code: ${hint}")
  endif()
  execute_process(COMMAND "${path}" -dumpmachine OUTPUT_VARIABLE machine
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT machine MATCHES "${machines}")
    if(machine STREQUAL "")
      set(machine "an unknown target")
    endif()
    korvane_refuse_compiler("${compiler} builds code for ${machine}, not for ${width} Windows "
      "(${triple}): ${hint}")
  endif()
endfunction()
