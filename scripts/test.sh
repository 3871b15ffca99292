#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (native and under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default
cmake --build --preset default
# The Windows part configured on its own, as a developer on Windows builds it, and its unit
# tests under Wine.
cmake --preset windows
cmake --build --preset windows
ctest --preset windows
# The package, made twice from two copies of the sources to show that it comes out the same;
# the native tests then run what it holds.
bash scripts/package.sh --check
ctest --preset default
