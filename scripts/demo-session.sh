#!/usr/bin/env bash
# The demo on a running test bed: an emulated KORVANE+ plugged in as a COM port, installed in
# the bed's registry as the display's USB serial driver would install it, the demo program run
# against it, and its screen saved as text and as a picture.
#   demo-session.sh BED_DIR WINDOWS_BIN OUT_DIR [COM] [PARAMETERS]
# BED_DIR is a bed that scripts/testbed.sh started; WINDOWS_BIN holds KORVANE.dll and
# korvane-demo.exe. Leaves OUT_DIR/display.txt and OUT_DIR/display.png, and the display
# plugged in and installed (stopping the bed removes both).
set -euo pipefail
bed=$1 bin=$2 out=$3 com=${4:-5} parameters=${5:-}
source "$(dirname "$0")/wine_env.sh" "$bed"
service=korvser
# The display's USB key, from the one line that the driver reads it from too.
key_header="$(dirname "$0")/../portable/usb_key.h"
usb_key=$(sed -nE 's/^#define[[:space:]]+KORVANE_USB_KEY[[:space:]]+"([^"]+)"[[:space:]]*$/\1/p' \
  "$key_header")
if [[ -z $usb_key ]]; then
  echo "demo-session.sh: no '#define KORVANE_USB_KEY \"...\"' line in $key_header" >&2
  exit 1
fi
instance="HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\$usb_key\\KORVDEMO0001"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The emulator's control line: one command, one reply line starting with "ok" or "error".
exec 3<>"/dev/tcp/127.0.0.1/$(cat "$bed/control.port")"
control() {
  local reply
  echo "$*" >&3
  IFS= read -r reply <&3
  case $reply in
  ok*) echo "${reply#ok}" ;;
  *) echo "emulator: $* -> $reply" >&2; return 1 ;;
  esac
}

echo "== An emulated KORVANE+ with the ID 4B2A on COM$com"
control plug "$com" id=4B2A size=4x20 >/dev/null
wine reg add "$instance" /v Service /t REG_SZ /d "$service" /f >/dev/null
wine reg add "$instance\\Device Parameters" /v PortName /t REG_SZ /d "COM$com" /f >/dev/null
wine reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "\\Device\\${service}0" /t REG_SZ \
  /d "COM$com" /f >/dev/null

echo "== korvane-demo list --probe"
wine "$bin/korvane-demo.exe" list --probe

# Key presses on the display while the demo runs: they wait in the line until it reads them.
control keys "$com" 1000=55 1300=44 1600=4C 1900=52 2200=0D >/dev/null
echo
echo "== korvane-demo --keys 4 \"$parameters\""
status=0
wine "$bin/korvane-demo.exe" --keys 4 "$parameters" || status=$?

control screen "$com" "$out/display.txt" >/dev/null
size=$(control png "$com" "$out/display.png")
echo
echo "== The display's screen and state"
cat "$out/display.txt"
echo "== Picture of the display (${size# } pixels): $out/display.png"
exit $status
