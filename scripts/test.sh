#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every check: the C++ formatting, the
# bench in its quick mode (so that it keeps working), and every test (native and under Wine).
# With CI=true, warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
werror=()
[ "${CI:-}" = true ] && werror=(-DKORVANE_WERROR=ON)
cmake --preset default "${werror[@]}"
cmake --build --preset default

status=0
bash scripts/format.sh --check || status=1
echo "== bench, quick"
bash scripts/bench.sh --quick || status=1
ctest --preset default --parallel "$(nproc)" || status=1
exit $status
