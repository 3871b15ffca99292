#!/usr/bin/env bash
# The package for Windows users: builds KORVANE.dll and korvane-demo.exe with the "windows"
# preset (in build-windows/) and writes dist/korvane-<version>-win32.zip, and beside it
# dist/SHA256SUMS for the zip and for each file in it.
#   package.sh [--check] [--built BUILD] [--out DIR]
#     --check        then packages a copy of the same sources again, in other folders, and
#                    fails unless both packages are byte-identical
#     --built BUILD  packs the shipped files already built in the Windows build folder BUILD
#                    (build/windows of the default preset, say) instead of building build-windows
#     --out DIR      writes the zip and SHA256SUMS into DIR instead of dist/
# The zip's file times are SOURCE_DATE_EPOCH, by default the time of the last commit.
set -euo pipefail
cd "$(dirname "$0")/.."
check= built= out=$PWD/dist
usage() {
  echo "usage: package.sh [--check] [--built BUILD] [--out DIR]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
  --check) check=1 ;;
  --built)
    [ $# -ge 2 ] || usage
    built=$(realpath "$2")
    shift
    ;;
  --out)
    [ $# -ge 2 ] || usage
    out=$(realpath -m "$2")
    shift
    ;;
  *) usage ;;
  esac
  shift
done
# On Debian, install what is missing (a given build has it already); elsewhere (MSYS2) the
# README lists what to install.
if [ -z "$built" ] && command -v dpkg-query >/dev/null; then
  bash scripts/setup.sh
fi
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}
export LC_ALL=C

# build SOURCE BUILD: builds the shipped files of the sources in SOURCE in the folder BUILD.
build() {
  # The binaries need no date: built without one, they show that they take none.
  env -u SOURCE_DATE_EPOCH cmake -S "$1" -B "$2" --preset windows >/dev/null
  env -u SOURCE_DATE_EPOCH cmake --build "$2" --target korvane korvane-demo >/dev/null
}

# pack BUILD OUT: writes the zip of the shipped files built in BUILD and SHA256SUMS into OUT;
# sets $name to the package's name.
pack() {
  local build=$1 out=$2
  name=$(cat "$build/package/name")
  # Staged in a folder of its own, so that two packings of one build never meet.
  local stage
  stage=$(mktemp -d)
  rm -rf "$out"
  mkdir -p "$out"
  cmake --install "$build" --component package --prefix "$stage/$name" >/dev/null
  SOURCE_DATE_EPOCH=$epoch python3 scripts/package_zip.py "$stage/$name" "$out/$name.zip"
  (cd "$out" && sha256sum "$name.zip") >"$out/SHA256SUMS"
  (cd "$stage" && sha256sum "$name"/*) >>"$out/SHA256SUMS"
  rm -rf "$stage"
}

if [ -z "$built" ]; then
  built=$PWD/build-windows
  build "$PWD" "$built"
fi
pack "$built" "$out"
echo "$out/$name.zip:"
unzip -l "$out/$name.zip" 2>/dev/null || python3 -m zipfile -l "$out/$name.zip"
echo "$out/SHA256SUMS:"
cat "$out/SHA256SUMS"

if [ -n "$check" ]; then
  again=$(mktemp -d)
  trap 'rm -rf "$again"' EXIT
  mkdir "$again/source"
  git ls-files -z --cached --others --exclude-standard | tar -c --null -T - |
    tar -x -C "$again/source"
  build "$again/source" "$again/build"
  pack "$again/build" "$again/dist"
  if cmp "$out/$name.zip" "$again/dist/$name.zip" &&
    cmp "$out/SHA256SUMS" "$again/dist/SHA256SUMS"; then
    echo "reproducible: a copy of the sources, built later in other folders, gave the same package"
  else
    echo "NOT reproducible: a copy of the sources, built elsewhere, gave another package:" >&2
    diff "$out/SHA256SUMS" "$again/dist/SHA256SUMS" >&2 || true
    exit 1
  fi
fi
