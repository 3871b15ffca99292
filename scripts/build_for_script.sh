# Sourced by the scripts that need a build: installs what is missing and builds into build/,
# or into KORVANE_BUILD_DIR when that is set; sets $build. With CI=true, warnings are errors.
# All output goes to stderr.
bash scripts/setup.sh >&2
build=$(realpath -m "${KORVANE_BUILD_DIR:-build}")
# The build once used Make; a folder made that way is made anew for Ninja.
if grep -qsx 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles' "$build/CMakeCache.txt"; then
  echo "$build was configured for Make: removing it to build with Ninja" >&2
  rm -rf "$build"
fi
werror=()
[ "${CI:-}" = true ] && werror=(-DKORVANE_WERROR=ON)
cmake --preset default -B "$build" "${werror[@]}" >&2
# KORVANE_CONFIGURE_ONLY=1: the caller builds itself (the test command, which first starts the
# checks that need no build).
[ -n "${KORVANE_CONFIGURE_ONLY:-}" ] || cmake --build "$build" >&2
