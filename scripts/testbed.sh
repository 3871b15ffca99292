#!/usr/bin/env bash
# The Windows test bed: a private Wine prefix, one persistent wineserver, and the emulated
# display serving COM ports into that prefix.
#   testbed.sh start DIR EMULATOR [ARCH]   make DIR/prefix, of ARCH: win32 (32-bit Windows, the
#                                          default) or win64 (64-bit Windows, which runs 32-bit
#                                          programs under WOW64), start the wineserver and the
#                                          emulator
#   testbed.sh stop DIR                    stop both and remove the prefix
set -euo pipefail
command=$1
dir=$2
source "$(dirname "$0")/wine_env.sh" "$dir"

stop_bed() {
  if [ -f "$dir/emulator.pid" ]; then
    kill "$(cat "$dir/emulator.pid")" 2>/dev/null || true
    rm -f "$dir/emulator.pid"
  fi
  if [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
}

case $command in
start)
  emulator=$3
  arch=${4:-win32}
  stop_bed
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "$arch" >"$dir/arch"
  source "$(dirname "$0")/wine_env.sh" "$dir"
  mkdir -p "$WINEPREFIX"
  # Wine does not enforce exclusive opens of COM ports, so a port "held by another program"
  # is made a node of mode 000. The wineserver opens device files itself; running as root it
  # must lack the capabilities that override file permissions, or the open would succeed.
  server=(wineserver -f -p)
  if [ "$(id -u)" -eq 0 ]; then
    server=(setpriv --inh-caps=-dac_override,-dac_read_search
      --bounding-set=-dac_override,-dac_read_search wineserver -f -p)
  fi
  # In the foreground (-f) and put in the background here, the wineserver stays out of a
  # session of its own: a session leader would take the first pty it opens as its controlling
  # terminal, and every hang-up of an emulated display would then send it SIGHUP.
  "${server[@]}" </dev/null >"$dir/wineserver.log" 2>&1 &
  # Wait for its socket so that the next Wine program finds this server rather than starting
  # one of its own.
  for _ in $(seq 100); do
    wine_server_up && break
    sleep 0.1
  done
  wine_server_up || { echo "the wineserver did not start:"; cat "$dir/wineserver.log"; exit 1; }
  timeout 300 wineboot -i </dev/null >"$dir/wineboot.log" 2>&1
  setsid "$emulator" --prefix "$WINEPREFIX" --port-file "$dir/control.port" \
    </dev/null >"$dir/emulator.log" 2>&1 &
  echo $! >"$dir/emulator.pid"
  for _ in $(seq 100); do
    [ -s "$dir/control.port" ] && break
    sleep 0.1
  done
  [ -s "$dir/control.port" ] || { echo "the emulator did not start:"; cat "$dir/emulator.log"; exit 1; }
  echo "test bed ready: prefix $WINEPREFIX ($WINEARCH), emulator on port $(cat "$dir/control.port")"
  ;;
stop)
  stop_bed
  [ -n "${KORVANE_KEEP_BED:-}" ] || rm -rf "$WINEPREFIX"
  ;;
*)
  echo "usage: testbed.sh start DIR EMULATOR [win32|win64] | stop DIR" >&2
  exit 2
  ;;
esac
