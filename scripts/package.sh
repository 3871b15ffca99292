#!/usr/bin/env bash
# The package for Windows users: builds KORVANE.dll and korvane-demo.exe in both widths, with
# the "windows" preset (32-bit, in build-windows/) and the "windows64" preset (64-bit, in
# build-windows64/), and writes dist/korvane-<version>.zip, and beside it dist/SHA256SUMS for
# the zip and for each file in it (by its path inside the zip). The zip holds one folder,
# korvane-<version>/, with the texts (README.txt, LICENSE.txt, CHANGELOG.txt) and the folders
# "for 32-bit hosts" and "for 64-bit hosts", each with its KORVANE.dll and korvane-demo.exe.
#   package.sh [--check] [--built BUILD32 BUILD64] [--out DIR]
#     --check                 then packages a copy of the same sources again, in other
#                             folders, and fails unless both packages are byte-identical
#     --built BUILD32 BUILD64 packs the shipped files already built in the 32-bit and the
#                             64-bit Windows build folders (build/windows and build/windows64
#                             of the default preset, say) instead of building the presets
#     --out DIR               writes the zip and SHA256SUMS into DIR instead of dist/
# The zip's file times are SOURCE_DATE_EPOCH, by default the time of the last commit.
set -euo pipefail
cd "$(dirname "$0")/.."
check= built= built64= out=$PWD/dist
usage() {
  echo "usage: package.sh [--check] [--built BUILD32 BUILD64] [--out DIR]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
  --check) check=1 ;;
  --built)
    [ $# -ge 3 ] || usage
    built=$(realpath "$2")
    built64=$(realpath "$3")
    shift 2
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

# build SOURCE BUILD PRESET: builds the shipped files of the sources in SOURCE in the folder
# BUILD with PRESET (windows or windows64).
build() {
  # The binaries need no date: built without one, they show that they take none.
  env -u SOURCE_DATE_EPOCH cmake -S "$1" -B "$2" --preset "$3" >/dev/null
  env -u SOURCE_DATE_EPOCH cmake --build "$2" --target korvane korvane-demo >/dev/null
}

# pack BUILD32 BUILD64 OUT: writes the zip of the shipped files built in the two build folders
# and SHA256SUMS into OUT; sets $name to the package's name.
pack() {
  local build32=$1 build64=$2 out=$3
  name=$(cat "$build32/package/name")
  if [ "$(cat "$build64/package/name")" != "$name" ]; then
    echo "the two builds are of other versions: $name and $(cat "$build64/package/name")" >&2
    exit 1
  fi
  # Staged in a folder of its own, so that two packings of one build never meet. Both widths
  # install the same texts at the top: the second must find the first's bytes there.
  local stage
  stage=$(mktemp -d)
  rm -rf "$out"
  mkdir -p "$out"
  cmake --install "$build32" --component package --prefix "$stage/$name" >/dev/null
  mkdir "$stage/texts"
  cp "$stage/$name"/*.txt "$stage/texts/"
  cmake --install "$build64" --component package --prefix "$stage/$name" >/dev/null
  for text in "$stage/texts"/*; do
    cmp -s "$text" "$stage/$name/$(basename "$text")" || {
      echo "the two builds' $(basename "$text") differ" >&2
      exit 1
    }
  done
  rm -r "$stage/texts"
  SOURCE_DATE_EPOCH=$epoch python3 scripts/package_zip.py "$stage/$name" "$out/$name.zip"
  (cd "$out" && sha256sum "$name.zip") >"$out/SHA256SUMS"
  (cd "$stage" && find "$name" -type f | sort | tr '\n' '\0' | xargs -0 sha256sum) \
    >>"$out/SHA256SUMS"
  rm -rf "$stage"
}

if [ -z "$built" ]; then
  built=$PWD/build-windows
  built64=$PWD/build-windows64
  build "$PWD" "$built" windows
  build "$PWD" "$built64" windows64
fi
pack "$built" "$built64" "$out"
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
  build "$again/source" "$again/build" windows
  build "$again/source" "$again/build64" windows64
  pack "$again/build" "$again/build64" "$again/dist"
  if cmp "$out/$name.zip" "$again/dist/$name.zip" &&
    cmp "$out/SHA256SUMS" "$again/dist/SHA256SUMS"; then
    echo "reproducible: a copy of the sources, built later in other folders, gave the same package"
  else
    echo "NOT reproducible: a copy of the sources, built elsewhere, gave another package:" >&2
    diff "$out/SHA256SUMS" "$again/dist/SHA256SUMS" >&2 || true
    exit 1
  fi
fi
