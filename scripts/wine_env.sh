# Sourced by everything that runs Windows programs in a test bed: the Wine environment of the
# test bed in folder $1 (its own 32-bit prefix, quiet, without the .NET and HTML engines). The
# test bed, the tests (through scripts/in_bed.sh), the demo, the bench and the fuzz run all
# take it from here.
export WINEPREFIX=$1/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export KORVANE_BED=$1

# wine_server_up: whether the wineserver of this prefix runs (its socket is there, in a
# temporary folder named by the prefix's device and inode).
wine_server_up() {
  [ -d "$WINEPREFIX" ] || return 1
  local server_dir
  server_dir=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
  compgen -G "${TMPDIR:-/tmp}/*wine*/$server_dir/socket" >/dev/null
}
