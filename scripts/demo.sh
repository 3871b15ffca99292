#!/usr/bin/env bash
# The demo end to end on a Debian 12 machine: installs what is missing, builds, starts a test
# bed (a private Wine prefix with its wineserver and the emulated display), runs the demo
# program against an emulated KORVANE+, prints its screen as text and leaves its picture in
# the build folder.
#   demo.sh [PARAMETERS]   PARAMETERS as the driver takes them (default: empty, any display)
# KORVANE_BUILD_DIR picks another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_for_script.sh

bed=$build/demo/bed
bash scripts/testbed.sh start "$bed" "$build/emulator/korvane-emulator"
trap 'bash scripts/testbed.sh stop "$bed"' EXIT
bash scripts/demo-session.sh "$bed" "$build/windows/bin" "$build/demo" 5 "${1:-}"
