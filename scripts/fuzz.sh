#!/usr/bin/env bash
# The long fuzz run. ctest runs every fuzz target briefly; this runs them for FUZZ_SECONDS
# each (default 300):
#   1. the native libFuzzer targets (fuzz/), all at once, each keeping its corpus in
#      the build folder's fuzz-corpus and any failing input in its fuzz-artifacts;
#   2. the in-process fuzz tests under Wine (every suite named *Fuzz*: random registry layouts
#      and parameter texts through the real KORVANE.dll), one after the other, from seed
#      FUZZ_SEED (default: the time), in a test bed of their own.
#   FUZZ_SECONDS=600 FUZZ_SEED=42 fuzz.sh
# It installs what is missing and builds first; KORVANE_BUILD_DIR picks another build folder
# than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-300}
seed=${FUZZ_SEED:-$(date +%s)}
source scripts/build_for_script.sh

status=0
logs=$build/fuzz-logs
mkdir -p "$logs" "$build/fuzz-artifacts"
fuzzers=()
for source in fuzz/*_fuzzer.cpp; do
  name=${source#fuzz/}
  fuzzers+=("${name%_fuzzer.cpp}")
done
echo "native fuzzers, $seconds s each, at once: ${fuzzers[*]}"
pids=()
for name in "${fuzzers[@]}"; do
  mkdir -p "$build/fuzz-corpus/$name"
  dictionary=()
  [ -f "fuzz/$name.dict" ] && dictionary=(-dict="fuzz/$name.dict")
  "$build/fuzz/${name}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    "${dictionary[@]}" -artifact_prefix="$build/fuzz-artifacts/$name-" \
    "$build/fuzz-corpus/$name" >"$logs/$name.log" 2>&1 &
  pids+=($!)
done
for i in "${!fuzzers[@]}"; do
  name=${fuzzers[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: //p' "$logs/$name.log")
    echo "  $name: $runs inputs, no failure"
  else
    status=1
    echo "  $name: FAILED, see $logs/$name.log; the input is in $build/fuzz-artifacts"
    tail -30 "$logs/$name.log"
  fi
done

bed=$build/fuzz-bed
trap '"$root/scripts/testbed.sh" stop "$bed" >/dev/null 2>&1' EXIT
scripts/testbed.sh start "$bed" "$build/emulator/korvane-emulator" >/dev/null
source scripts/wine_env.sh "$bed"
export KORVANE_FUZZ_SECONDS=$seconds KORVANE_FUZZ_SEED=$seed
echo "fuzz tests under Wine, $seconds s each, seed $seed"
# Every suite of the Windows tests whose name says Fuzz.
mapfile -t suites < <(cd "$build/windows/bin" && wine korvane_dll_tests.exe --gtest_list_tests |
  tr -d '\r' | sed -n 's/^\([A-Za-z0-9_]*Fuzz[A-Za-z0-9_]*\)\.$/\1/p')
for suite in "${suites[@]}"; do
  if ! (cd "$build/windows/bin" &&
    wine korvane_dll_tests.exe --gtest_filter="$suite.*" >"$logs/$suite.log" 2>&1); then
    status=1
    echo "  $suite: FAILED, see $logs/$suite.log"
  fi
  grep '^\[ fuzz' "$logs/$suite.log" | sed 's/^\[ fuzz     \]/ /'
done
exit $status
