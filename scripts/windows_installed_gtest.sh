#!/usr/bin/env bash
# The Windows part built the way MSYS2's MINGW32 shell builds it: the "windows" preset against
# an installed GoogleTest and no GoogleTest sources, then its tests (under Wine here).
#   windows_installed_gtest.sh DIR
# GoogleTest is built from the system's sources (Debian's googletest package) with the
# project's mingw-w64 toolchain and installed as a package such as MSYS2's mingw-w64-i686-gtest
# lays it out (a Release build, gmock too, the CMake package files under lib/cmake), in the two
# ways such a package may have it, each in a prefix of its own:
#   DIR/static  the static libraries alone;
#   DIR/shared  the static libraries, and the shared ones installed over them, whose CMake
#               package files then name the DLLs (in bin/) and their import libraries.
# Each prefix is built once; a second run reuses it. Against each, the preset is configured,
# built and tested in DIR/build with the sources hidden, one after the other: all of it against
# the static libraries; then, configured afresh against the shared ones, the programs that ctest
# runs, which rebuilds what GoogleTest goes into (its headers come from another prefix, with
# GTEST_LINKED_AS_SHARED_LIBRARY) and relinks the rest, whose code is compiled the same way. The
# compiler finds the prefix's headers and libraries without being told (CPATH, and LDFLAGS,
# since a cross compiler ignores LIBRARY_PATH), as MSYS2's compiler finds /mingw32's, so that a
# library linked by name links as it does there; CMake finds the package files on its prefix
# path, as MSYS2's CMake finds them in /mingw32; the test programs find the DLLs on the path
# (WINEPATH here), as MSYS2's shell has /mingw32/bin on its PATH. With CI=true, warnings are
# errors.
set -euo pipefail
[ $# -eq 1 ] || {
  echo "usage: windows_installed_gtest.sh DIR" >&2
  exit 2
}
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "$1")
sources=${KORVANE_GTEST_SOURCE_DIR:-/usr/src/googletest}
toolchain=$root/cmake/i686-w64-mingw32.cmake
compiler=i686-w64-mingw32-g++-posix
version="$(grep -m1 -o 'GOOGLETEST_VERSION [0-9.]*' "$sources/CMakeLists.txt") $($compiler -dumpversion)"
# A Linux path as Wine's Z: drive sees it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# install_googletest: builds GoogleTest, static and shared, and installs it into the prefix of
# each layout, unless both hold that build already.
install_googletest() {
  local made_from="$version Release" layout shared work builds=()
  if [ "$(cat "$dir/static/prefix/made-from" 2>/dev/null)" = "$made_from static" ] &&
    [ "$(cat "$dir/shared/prefix/made-from" 2>/dev/null)" = "$made_from shared" ]; then
    return 0
  fi
  echo "== GoogleTest ($made_from) built from $sources and installed into $dir/*/prefix"
  rm -rf "$dir/static/prefix" "$dir/shared/prefix"
  work=$(mktemp -d)
  for shared in OFF ON; do
    (cmake -S "$sources" -B "$work/$shared" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared -DBUILD_GMOCK=ON >/dev/null &&
      cmake --build "$work/$shared" >/dev/null) &
    builds+=($!)
  done
  wait "${builds[0]}" && wait "${builds[1]}" || {
    rm -rf "$work"
    return 1
  }
  # Each file copied even where one of the same time is there: the two builds ran side by side,
  # and the shared one's package files must replace the static one's.
  export CMAKE_INSTALL_ALWAYS=1
  cmake --install "$work/OFF" --prefix "$dir/static/prefix" >/dev/null
  cmake --install "$work/OFF" --prefix "$dir/shared/prefix" >/dev/null
  cmake --install "$work/ON" --prefix "$dir/shared/prefix" >/dev/null
  unset CMAKE_INSTALL_ALWAYS
  rm -rf "$work"
  for layout in static shared; do
    echo "$made_from $layout" >"$dir/$layout/prefix/made-from"
  done
}

# build_and_test LAYOUT: the preset against the GoogleTest of LAYOUT, built and tested.
build_and_test() (
  local layout=$1 prefix=$dir/$1/prefix build=$dir/build library
  export CPATH=$prefix/include LDFLAGS=-L$prefix/lib CMAKE_PREFIX_PATH=$prefix
  local runtime
  runtime=$(dirname "$($compiler -print-libgcc-file-name)")
  export WINEPATH="$(windows_path "$prefix/bin");$(windows_path "$runtime");$(
    windows_path /usr/i686-w64-mingw32/lib)"
  echo "== the windows preset against the GoogleTest installed in $prefix ($layout), its sources hidden"
  cmake --preset windows -S "$root" -B "$build" --fresh \
    -DKORVANE_GTEST_SOURCE_DIR="$dir/no-googletest-sources" >/dev/null
  # The test programs must link the installed libraries, and nothing built from sources.
  for library in libgtest libgtest_main; do
    [ "$layout" = static ] && library=$library.a || library=$library.dll.a
    if ! grep -qF "$prefix/lib/$library" "$build/build.ninja"; then
      echo "the windows preset does not link the installed $prefix/lib/$library" >&2
      return 1
    fi
  done
  if [ -d "$build/googletest" ]; then
    echo "the windows preset built GoogleTest from sources, which it was not given" >&2
    return 1
  fi
  # Under CI=true with this machine's compiler, warnings are errors here as in the default build.
  if [ "${CI:-}" = true ] && ! grep -q -- '-Werror' "$build/build.ninja"; then
    echo "CI=true, but the windows preset does not make warnings errors" >&2
    return 1
  fi
  if [ "$layout" = static ]; then
    cmake --build "$build"
  else
    cmake --build "$build" --target korvane_portable_tests korvane_windows_tests korvane-demo
  fi
  ctest --test-dir "$build" --output-on-failure --timeout 300 --parallel 8
)

mkdir -p "$dir"
install_googletest
status=0
for layout in static shared; do
  # In the background and waited for, so that its first failing step ends it (a function run as
  # the condition of an if would go on past it).
  build_and_test $layout >"$dir/$layout.log" 2>&1 &
  if wait $!; then
    grep -E '^==|tests passed' "$dir/$layout.log"
  else
    cat "$dir/$layout.log"
    echo "== FAILED: the windows preset against the installed GoogleTest ($layout)"
    status=1
  fi
done
exit $status
