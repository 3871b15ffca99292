#!/usr/bin/env bash
# The Windows part built the way MSYS2's MINGW32 shell builds it: the "windows" preset against
# an installed GoogleTest and no GoogleTest sources, then its tests (under Wine here).
#   windows_installed_gtest.sh DIR
# In DIR it installs GoogleTest, built once from the system's sources (Debian's googletest
# package) with the project's mingw-w64 toolchain, into DIR/prefix as MSYS2's
# mingw-w64-i686-gtest lays it out (static libraries, a Release build, gmock too, the CMake
# package files under lib/cmake); a second run reuses it. Then it configures, builds and tests
# the preset in DIR/build with the sources hidden. The compiler finds the prefix's headers and
# libraries without being told (CPATH, and LDFLAGS, since a cross compiler ignores LIBRARY_PATH),
# as MSYS2's compiler finds /mingw32's, so that a library linked by name links as it does there;
# CMake finds the package files on its prefix path, as MSYS2's CMake finds them in /mingw32.
# With CI=true, warnings are errors.
set -euo pipefail
[ $# -eq 1 ] || {
  echo "usage: windows_installed_gtest.sh DIR" >&2
  exit 2
}
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "$1")
sources=${KORVANE_GTEST_SOURCE_DIR:-/usr/src/googletest}
prefix=$dir/prefix
toolchain=$root/cmake/i686-w64-mingw32.cmake

# What the prefix was built from; a change builds it anew.
made_from="$(grep -m1 -o 'GOOGLETEST_VERSION [0-9.]*' "$sources/CMakeLists.txt") $(
  i686-w64-mingw32-g++-posix -dumpversion) static Release"
if [ "$(cat "$prefix/made-from" 2>/dev/null)" != "$made_from" ]; then
  echo "== GoogleTest ($made_from) built from $sources and installed into $prefix"
  rm -rf "$prefix" "$dir/googletest-build"
  cmake -S "$sources" -B "$dir/googletest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON \
    -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$dir/googletest-build" >/dev/null
  cmake --install "$dir/googletest-build" >/dev/null
  rm -rf "$dir/googletest-build"
  echo "$made_from" >"$prefix/made-from"
fi

export CPATH=$prefix/include LDFLAGS=-L$prefix/lib CMAKE_PREFIX_PATH=$prefix
build=$dir/build
hidden=$dir/no-googletest-sources
echo "== the windows preset against the GoogleTest installed in $prefix, its sources hidden"
cmake --preset windows -S "$root" -B "$build" -DKORVANE_GTEST_SOURCE_DIR="$hidden" >/dev/null
# The test programs must link the installed libraries, and nothing built from sources.
for library in libgtest.a libgtest_main.a; do
  if ! grep -qF "$prefix/lib/$library" "$build/build.ninja"; then
    echo "the windows preset does not link the installed $prefix/lib/$library" >&2
    exit 1
  fi
done
# Under CI=true with this machine's compiler, warnings are errors here as in the default build.
if [ "${CI:-}" = true ] && ! grep -q -- '-Werror' "$build/build.ninja"; then
  echo "CI=true, but the windows preset does not make warnings errors" >&2
  exit 1
fi
if [ -d "$build/googletest" ]; then
  echo "the windows preset built GoogleTest from sources, which it was not given" >&2
  exit 1
fi
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --timeout 300 --parallel "$(nproc)"
