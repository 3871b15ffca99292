#!/usr/bin/env bash
# The package for Windows users: builds KORVANE.dll and korvane-demo.exe with the "windows"
# preset (in build-windows/) and writes dist/korvane-<version>-win32.zip, and beside it
# dist/SHA256SUMS for the zip and for each file in it.
#   package.sh [--check]   --check: then packages a copy of the same sources again, in other
#                          folders, and fails unless both packages are byte-identical
# The zip's file times are SOURCE_DATE_EPOCH, by default the time of the last commit.
set -euo pipefail
cd "$(dirname "$0")/.."
check=
case ${1:-} in
--check) check=1 ;;
"") ;;
*)
  echo "usage: package.sh [--check]" >&2
  exit 2
  ;;
esac
# On Debian, install what is missing; elsewhere (MSYS2) the README lists what to install.
if command -v dpkg-query >/dev/null; then
  bash scripts/setup.sh
fi
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export LC_ALL=C

# package SOURCE BUILD OUT: builds the shipped files of the sources in SOURCE in the folder
# BUILD and writes the zip and SHA256SUMS into OUT; sets $name to the package's name.
package() {
  local source=$1 build=$2 out=$3
  # The binaries need no date: built without one, they show that they take none.
  env -u SOURCE_DATE_EPOCH cmake -S "$source" -B "$build" --preset windows >/dev/null
  env -u SOURCE_DATE_EPOCH cmake --build "$build" --target korvane korvane-demo >/dev/null
  name=$(cat "$build/package/name")
  local stage=$build/package-stage
  rm -rf "$stage" "$out"
  mkdir -p "$stage" "$out"
  cmake --install "$build" --component package --prefix "$stage/$name" >/dev/null
  SOURCE_DATE_EPOCH=$epoch python3 scripts/package_zip.py "$stage/$name" "$out/$name.zip"
  (cd "$out" && sha256sum "$name.zip") >"$out/SHA256SUMS"
  (cd "$stage" && sha256sum "$name"/*) >>"$out/SHA256SUMS"
}

package "$PWD" "$PWD/build-windows" "$PWD/dist"
echo "dist/$name.zip:"
unzip -l "dist/$name.zip" 2>/dev/null || python3 -m zipfile -l "dist/$name.zip"
echo "dist/SHA256SUMS:"
cat dist/SHA256SUMS

if [ -n "$check" ]; then
  again=$(mktemp -d)
  trap 'rm -rf "$again"' EXIT
  mkdir "$again/source"
  git ls-files -z --cached --others --exclude-standard | tar -c --null -T - |
    tar -x -C "$again/source"
  package "$again/source" "$again/build" "$again/dist"
  if cmp "dist/$name.zip" "$again/dist/$name.zip" &&
    cmp dist/SHA256SUMS "$again/dist/SHA256SUMS"; then
    echo "reproducible: a copy of the sources, built later in other folders, gave the same package"
  else
    echo "NOT reproducible: a copy of the sources, built elsewhere, gave another package:" >&2
    diff dist/SHA256SUMS "$again/dist/SHA256SUMS" >&2 || true
    exit 1
  fi
fi
