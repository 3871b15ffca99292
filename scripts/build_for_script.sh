# Sourced by the scripts that need a build: installs what is missing and builds into build/,
# or into KORVANE_BUILD_DIR when that is set; sets $build. All output goes to stderr.
bash scripts/setup.sh >&2
build=$(realpath -m "${KORVANE_BUILD_DIR:-build}")
cmake --preset default -B "$build" >&2
cmake --build "$build" >&2
