# Sourced by everything that runs Windows programs in a test bed: the Wine environment of the
# test bed in folder $1 (its own 32-bit prefix, quiet, without the .NET and HTML engines). The
# test bed, the tests (through scripts/in_bed.sh), the demo, the bench and the fuzz run all
# take it from here.
export WINEPREFIX=$1/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export KORVANE_BED=$1
