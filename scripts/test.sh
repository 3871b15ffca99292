#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ once (the native part, and the
# Windows part in build/windows, packed into build/dist) and runs every check on that build:
# the C++ formatting, the CI workflow files through actionlint, the bench in its quick mode (so
# that it keeps working), the package made a second time from a copy of the sources with the
# "windows" preset, as a developer on Windows builds it, to show that it comes out the same,
# the Windows part built and tested as in MSYS2, against an installed GoogleTest without its
# sources (scripts/windows_installed_gtest.sh), and every test (native, the Windows unit tests
# and the test bed tests under Wine, the unpacked package among them), in parallel. With
# CI=true, warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
unset KORVANE_BUILD_DIR
source scripts/build_for_script.sh

status=0
bash scripts/format.sh --check || status=1
echo "== the CI workflow files, linted"
node scripts/lint_workflows.js .github/workflows/*.yml || status=1
# The package's second build runs beside the bench (which asserts no figure), not beside ctest;
# it packs into a folder of its own, apart from build/dist that the bench's build refreshes.
package_log=$build/package-check.log
bash scripts/package.sh --check --built "$build/windows" --out "$build/package-check" \
  >"$package_log" 2>&1 &
package_check=$!
# So does the windows preset against an installed GoogleTest, in a folder of its own.
installed_log=$build/windows-installed-gtest.log
bash scripts/windows_installed_gtest.sh "$build/windows-installed-gtest" >"$installed_log" 2>&1 &
installed_check=$!
echo "== bench, quick"
bash scripts/bench.sh --quick || status=1
echo "== the package of this build, and again from a copy of the sources"
wait $package_check || status=1
cat "$package_log"
echo "== the windows preset against an installed GoogleTest, without its sources"
if wait $installed_check; then
  grep -E '^==|tests passed' "$installed_log"
else
  cat "$installed_log"
  status=1
fi
ctest --preset default --parallel "$(nproc)" || status=1
exit $status
