#!/usr/bin/env bash
# A soak run of KORVANE.dll under Wine: the demo's kind of host traffic at ten calls a second
# while the emulated display vanishes and comes back at random intervals (gone 0.2 to 3 s,
# present 1 to 10 s), for MINUTES minutes (default 10). It prints the returns, how many screens
# came back exactly, the longest call and the handle measure before and after, and fails when
# a screen did not come back or a handle leaked. The test run has a short one (soak.short).
#   soak.sh [MINUTES] [SEED] [OPTIONS]   SEED: for the intervals and the traffic (default: from
#   the clock); OPTIONS go to korvane_soak.exe, such as --dll KORVANE-planted-leak.dll, the copy
#   of the driver with a planted leak, which must fail it.
# It installs what is missing, builds (KORVANE_BUILD_DIR picks another build folder than
# build/) and runs in a test bed of its own, in the build folder's soak-bed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
minutes=${1:-10}
arguments=(--minutes "$minutes")
[ -z "${2:-}" ] || arguments+=(--seed "$2")
[ $# -le 2 ] || arguments+=("${@:3}")
source scripts/build_for_script.sh

bed=$build/soak-bed
trap '"$root/scripts/testbed.sh" stop "$bed" >&2' EXIT
scripts/testbed.sh start "$bed" "$build/emulator/korvane-emulator" >&2
source scripts/wine_env.sh "$bed"

cd "$build/windows/bin"
wine korvane_soak.exe "${arguments[@]}"
