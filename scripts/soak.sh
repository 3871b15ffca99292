#!/usr/bin/env bash
# A soak run of KORVANE.dll under Wine: the demo's kind of host traffic at ten calls a second
# while the emulated display vanishes and comes back at random intervals (gone 0.2 to 3 s,
# present 1 to 10 s), for MINUTES minutes (default 10). It prints the returns, how many screens
# came back exactly, the longest call and the handle measure before and after, and fails when
# a screen did not come back or a handle leaked. The test run has a short one (soak.short).
#   soak.sh [MINUTES] [SEED] [--width 32|64] [OPTIONS]   SEED: for the intervals and the traffic
#   (default: from the clock); --width: the DLL of 32-bit hosts (the default, in a bed of 32-bit
#   Windows) or of 64-bit hosts (in a bed of 64-bit Windows); OPTIONS go to korvane_soak.exe,
#   such as --dll KORVANE-planted-leak.dll, the copy of the driver with a planted leak, which
#   must fail it.
# It installs what is missing, builds (KORVANE_BUILD_DIR picks another build folder than
# build/) and runs in a test bed of its own, in the build folder's soak-bed (soak-bed64).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
minutes=${1:-10}
arguments=(--minutes "$minutes")
[ -z "${2:-}" ] || arguments+=(--seed "$2")
width=32
if [ $# -gt 2 ]; then
  set -- "${@:3}"
  while [ $# -gt 0 ]; do
    case $1 in
    --width)
      [ $# -ge 2 ] && { [ "$2" = 32 ] || [ "$2" = 64 ]; } || {
        echo "usage: soak.sh [MINUTES] [SEED] [--width 32|64] [OPTIONS]" >&2
        exit 2
      }
      width=$2
      shift
      ;;
    *) arguments+=("$1") ;;
    esac
    shift
  done
fi
source scripts/build_for_script.sh

source scripts/width_bed.sh
width_bed "$width" soak-bed
echo "soak of the $width-bit KORVANE.dll ($part/bin), in a bed of $arch" >&2
wine korvane_soak.exe "${arguments[@]}"
