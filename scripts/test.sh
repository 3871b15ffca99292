#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ once (the native part, and the
# Windows part in build/windows, packed into build/dist) and runs every check on that build:
# every test (native, the Windows unit tests and the test bed tests under Wine, the unpacked
# package among them), in parallel, and beside them, each in folders of its own: the C++
# formatting, the CI workflow files through actionlint, the bench in its quick mode (so that it
# keeps working), the package made a second time from a copy of the sources with the "windows"
# preset, as a developer on Windows builds it, to show that it comes out the same, and the
# Windows part built and tested as in MSYS2, against an installed GoogleTest without its
# sources (scripts/windows_installed_gtest.sh). Each check beside the tests prints its output
# when it ends, under its name; any check that fails fails the run. With CI=true, warnings are
# errors.
set -euo pipefail
cd "$(dirname "$0")/.."
unset KORVANE_BUILD_DIR
KORVANE_CONFIGURE_ONLY=1 source scripts/build_for_script.sh

status=0
checks=()
# beside NAME COMMAND...: runs COMMAND in the background, its output into build/NAME.log, and
# prints that output in one piece when it ends, under "== NAME", with its time, and a line that
# says so if it failed; wait_beside waits for them all and fails the run if any failed.
beside() {
  local name=$1
  shift
  (
    start=$SECONDS
    if "$@" >"$build/$name.log" 2>&1; then
      result="passed" code=0
    else
      code=$?
      result="FAILED (exit status $code)"
    fi
    {
      echo "== $name: $result in $((SECONDS - start)) s"
      cat "$build/$name.log"
      [ $code -eq 0 ] || echo "== FAILED: $name (log in $build/$name.log)"
    } >"$build/$name.out"
    cat "$build/$name.out"
    exit $code
  ) &
  checks+=("$name:$!")
}
wait_beside() {
  local check
  for check in "${checks[@]}"; do
    wait "${check##*:}" || {
      echo "== FAILED beside the tests: ${check%:*}"
      status=1
    }
  done
}

# The two checks that build run at the lowest priority, on what the build and the tests leave
# idle: the build is the longest path to the end of the run, and the tests' Wine servers, whose
# round trips some tests make by the thousand, slow down tenfold on a busy machine. The check
# that needs nothing of this build starts before it.
beside windows-installed-gtest nice -n 19 bash scripts/windows_installed_gtest.sh \
  "$build/windows-installed-gtest"
if ! cmake --build "$build"; then
  wait_beside
  exit 1
fi
beside format bash scripts/format.sh --check
beside workflow-lint node scripts/lint_workflows.js .github/workflows/*.yml
# The bench measures this build as it is (no build of its own, which would pack build/dist
# again under the package test); it asserts no figure, so the load of the tests costs it nothing.
beside bench-quick bash scripts/bench.sh --quick --built "$build"
# The package of this build, packed into a folder of its own (apart from build/dist, which the
# package test unpacks), and again from a copy of the sources.
beside package-check nice -n 19 bash scripts/package.sh --check \
  --built "$build/windows" "$build/windows64" --out "$build/package-check"
ctest --preset default --parallel "$(nproc)" || status=1
wait_beside
exit $status
