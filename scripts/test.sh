#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (native and under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default
cmake --build --preset default
ctest --preset default
