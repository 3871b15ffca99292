#!/usr/bin/env bash
# Measures KORVANE.dll under Wine against the emulated display and prints one table (Markdown)
# on stdout, headed by the date and the machine; progress goes to stderr. Takes about a minute.
#   bench.sh [--quick] [--built BUILD]
#     --quick        a tenth of the repetitions, to see that it runs
#     --built BUILD  measures the build in the folder BUILD as it is, without installing or
#                    building anything (the test command's, while its tests run)
# It installs what is missing, builds (KORVANE_BUILD_DIR picks another build folder than
# build/) and runs the bench in a test bed of its own, in the build folder's bench-bed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
options=() build=
usage() {
  echo "usage: bench.sh [--quick] [--built BUILD]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
  --quick) options+=(--quick) ;;
  --built)
    [ $# -ge 2 ] || usage
    build=$(realpath "$2")
    shift
    ;;
  *) usage ;;
  esac
  shift
done
[ -n "$build" ] || source scripts/build_for_script.sh

bed=$build/bench-bed
trap '"$root/scripts/testbed.sh" stop "$bed" >&2' EXIT
scripts/testbed.sh start "$bed" "$build/emulator/korvane-emulator" >&2
source scripts/wine_env.sh "$bed"

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo "Measured on $(date -u +%Y-%m-%d): ${cpu:-unknown CPU}, $(nproc) CPUs; $(uname -sr);" \
  "$(wine --version); emulated display on a pty."
echo
cd "$build/windows/bin"
wine korvane_bench.exe "${options[@]}"
