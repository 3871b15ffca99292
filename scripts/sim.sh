#!/usr/bin/env bash
# A long run of the deterministic simulation (tests/sim): the built KORVANE.dll through DAYS
# simulated days of a desk's life, with the faults and the order of the calls that SEED picks.
#   sim.sh DAYS SEED [--desk one|two|four|threads] [--width 32|64] [OPTIONS]
#   --desk: one display and one host (the default); two displays with a session with an ID and
#   one with empty parameters in two processes; four displays and three hosts with IDs, one of
#   them now and then killed and started again; one display and a host with four threads
#   (drawing, keys, settings, Done and Init). --width: the DLL of 32-bit hosts (the default) or
#   of 64-bit hosts. OPTIONS go to korvane_sim.exe: --log FILE (every event; the same seed gives
#   the same file byte for byte), --twice (two runs, compared), --dll FILE (another copy of the
#   driver, such as KORVANE-planted-leak.dll), --expect-failure.
# A failure prints the seed, the step, the virtual time and the last trace lines, and the same
# command replays it exactly. It installs what is missing and builds (KORVANE_BUILD_DIR picks
# another build folder than build/); the simulation needs no test bed, only Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
usage() {
  echo "usage: sim.sh DAYS SEED [--desk one|two|four|threads] [--width 32|64] [OPTIONS]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
days=$1 seed=$2
shift 2
desk=one width=32 arguments=()
while [ $# -gt 0 ]; do
  case $1 in
  --desk)
    [ $# -ge 2 ] || usage
    desk=$2
    shift
    ;;
  --width)
    [ $# -ge 2 ] && { [ "$2" = 32 ] || [ "$2" = 64 ]; } || usage
    width=$2
    shift
    ;;
  *) arguments+=("$1") ;;
  esac
  shift
done
source scripts/build_for_script.sh
source scripts/width_bed.sh
width_part "$width"
cd "$build/$part/bin"
echo "simulation of the $width-bit KORVANE.dll ($part/bin), desk $desk" >&2
exec "$root/scripts/in_bed.sh" --arch "$arch" "$build/$part/wine" ./korvane_sim.exe \
  --days "$days" --seed "$seed" --desk "$desk" "${arguments[@]}"
