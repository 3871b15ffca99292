# Sourced by the scripts that run Windows programs in a test bed of their own: the environment
# that the test bed and ctest use (see cmake/native.cmake). $1: the test bed folder.
export WINEPREFIX=$1/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export KORVANE_BED=$1
