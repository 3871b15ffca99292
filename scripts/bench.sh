#!/usr/bin/env bash
# Measures KORVANE.dll of both widths under Wine against the emulated display and prints one
# table (Markdown) on stdout, the two widths side by side, headed by the date and the machine;
# progress goes to stderr. The 32-bit bench runs in a test bed of 32-bit Windows, the 64-bit
# one in a test bed of 64-bit Windows, one after the other (at the same time with --quick).
# Takes about five minutes.
#   bench.sh [--quick] [--built BUILD]
#     --quick        a tenth of the repetitions, to see that it runs
#     --built BUILD  measures the build in the folder BUILD as it is, without installing or
#                    building anything (the test command's, while its tests run)
# It installs what is missing, builds (KORVANE_BUILD_DIR picks another build folder than
# build/) and runs the benches in test beds of their own, the build folder's bench-bed and
# bench-bed64.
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

source scripts/width_bed.sh
# bench WIDTH: the bench of one width (32 or 64) in its own bed; its table into bench-WIDTH.md.
bench() (
  width_bed "$1" bench-bed
  echo "== $1-bit" >&2
  wine korvane_bench.exe "${options[@]}" >"$tables/bench-$1.md"
)
tables=$(mktemp -d)
trap 'rm -rf "$tables"' EXIT
status=0
if [ ${#options[@]} -gt 0 ]; then
  bench 32 &
  first=$!
  bench 64 || status=1
  wait "$first" || status=1
else
  bench 32 || status=1
  bench 64 || status=1
fi

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo "Measured on $(date -u +%Y-%m-%d): ${cpu:-unknown CPU}, $(nproc) CPUs; $(uname -sr);" \
  "$(wine --version); emulated display on a pty."
echo
if [ -s "$tables/bench-32.md" ] && [ -s "$tables/bench-64.md" ]; then
  python3 scripts/bench_table.py "$tables/bench-32.md" "$tables/bench-64.md"
else
  cat "$tables"/bench-*.md
fi
exit $status
