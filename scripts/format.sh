#!/usr/bin/env bash
# Formats the tree's C++ files with the root .clang-format:
#   format.sh           rewrites every file that is not formatted
#   format.sh --check   changes nothing; lists what is not formatted and fails if anything is
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "format: no C++ files found (is this a git checkout?)" >&2; exit 1; }
if [ "${1:-}" = --check ]; then
  clang-format --dry-run -Werror "${files[@]}"
  echo "format: ${#files[@]} C++ files formatted as .clang-format says"
else
  clang-format -i "${files[@]}"
fi
