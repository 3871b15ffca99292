#!/usr/bin/env bash
# Installs what is missing, builds everything into build/ and runs every check: the C++
# formatting, the CI workflow files through actionlint, the bench in its quick mode (so that it keeps working), the Windows part built on
# its own with its unit tests, the package made twice to show that it comes out the same, and
# every test (native and under Wine, the unpacked package among them). With CI=true, warnings
# are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
unset KORVANE_BUILD_DIR
source scripts/build_for_script.sh

status=0
bash scripts/format.sh --check || status=1
echo "== the CI workflow files, linted"
node scripts/lint_workflows.js .github/workflows/*.yml || status=1
echo "== bench, quick"
bash scripts/bench.sh --quick || status=1
echo "== the Windows part on its own, as a developer on Windows builds it"
{ cmake --preset windows && cmake --build --preset windows && ctest --preset windows; } ||
  status=1
echo "== the package, twice"
bash scripts/package.sh --check || status=1
ctest --preset default --parallel "$(nproc)" || status=1
exit $status
