# Sourced by scripts that need a build: installs what is missing and builds, as demo.sh does,
# into build/ or into KORVANE_BUILD_DIR when that is set; sets $build. All output goes to
# stderr.
bash scripts/setup.sh >&2
if [ -n "${KORVANE_BUILD_DIR:-}" ]; then
  build=$(realpath -m "$KORVANE_BUILD_DIR")
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >&2
  cmake --build "$build" -j8 >&2
else
  build=$PWD/build
  cmake --preset default >&2
  cmake --build --preset default >&2
fi
