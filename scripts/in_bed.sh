#!/usr/bin/env bash
# Runs a test program in the Wine environment of a test bed (scripts/wine_env.sh); a Windows
# program (NAME.exe) runs under Wine, a native one as it is.
#   in_bed.sh [--arch ARCH] FALLBACK_DIR PROGRAM [ARGUMENTS]
# The bed is the one in $KORVANE_BED, which ctest sets for the tests that run in a bed.
# Without it the program runs in FALLBACK_DIR's environment: ctest lists the tests of a Windows
# program before any bed runs, and Wine makes a prefix there for that, of ARCH (win32, the
# default, or win64 for 64-bit programs).
set -euo pipefail
arch=win32
if [ "$1" = --arch ]; then
  arch=$2
  shift 2
fi
fallback=
if [ -z "${KORVANE_BED:-}" ]; then
  mkdir -p "$1"
  KORVANE_BED=$1
  fallback=1
  source "$(dirname "$0")/wine_env.sh" "$KORVANE_BED" "$arch"
else
  source "$(dirname "$0")/wine_env.sh" "$KORVANE_BED"
fi
shift
case $1 in
*.exe)
  # Where no wineserver runs yet, the server and Wine's services are started (and the prefix
  # made) apart from the program's output: started by the program, they would hold its output
  # open for seconds after it ended, and ctest, which reads a listing to its end, would wait for
  # them at each listing. The listings that follow, and the tests, share them.
  if [ -n "$fallback" ] && ! wine_server_up; then
    wineboot </dev/null >"$KORVANE_BED/wineboot.log" 2>&1 || true
  fi
  exec wine "$@"
  ;;
*) exec "$@" ;;
esac
