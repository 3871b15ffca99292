#!/usr/bin/env bash
# Runs a test program in the Wine environment of a test bed (scripts/wine_env.sh); a Windows
# program (NAME.exe) runs under Wine, a native one as it is.
#   in_bed.sh FALLBACK_DIR PROGRAM [ARGUMENTS]
# The bed is the one in $KORVANE_BED, which ctest sets for the tests that run in a bed.
# Without it the program runs in FALLBACK_DIR's environment: ctest lists the tests of a Windows
# program before any bed runs, and Wine makes a prefix there for that.
set -euo pipefail
if [ -z "${KORVANE_BED:-}" ]; then
  mkdir -p "$1"
  KORVANE_BED=$1
fi
source "$(dirname "$0")/wine_env.sh" "$KORVANE_BED"
shift
case $1 in
*.exe) exec wine "$@" ;;
*) exec "$@" ;;
esac
