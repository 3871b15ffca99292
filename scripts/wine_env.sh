# Sourced by everything that runs Windows programs in a test bed: the Wine environment of the
# test bed in folder $1 (its own prefix, quiet, without the .NET and HTML engines). The test
# bed, the tests (through scripts/in_bed.sh), the demo, the bench and the fuzz run all take it
# from here. The prefix is 32-bit Windows (win32) or 64-bit Windows (win64, which runs 64-bit
# programs and, under WOW64, 32-bit ones): $2 when given, otherwise what the bed was made as
# ($1/arch, written by scripts/testbed.sh), otherwise win32.
korvane_arch=${2:-}
if [ -z "$korvane_arch" ] && [ -f "$1/arch" ]; then
  korvane_arch=$(cat "$1/arch")
fi
export WINEPREFIX=$1/prefix WINEARCH=${korvane_arch:-win32} WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export KORVANE_BED=$1
unset korvane_arch
# Each program under the Wine loader of its own width (scripts/wine-loader/wine).
korvane_loader_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/wine-loader" && pwd)
case ":$PATH:" in
*":$korvane_loader_dir:"*) ;;
*) export PATH="$korvane_loader_dir:$PATH" ;;
esac
unset korvane_loader_dir

# wine_server_up: whether the wineserver of this prefix runs (its socket is there, in a
# temporary folder named by the prefix's device and inode).
wine_server_up() {
  [ -d "$WINEPREFIX" ] || return 1
  local server_dir
  server_dir=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
  compgen -G "${TMPDIR:-/tmp}/*wine*/$server_dir/socket" >/dev/null
}
