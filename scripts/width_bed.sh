# Sourced by the scripts that run a program of one width (bench.sh, soak.sh, sim.sh), after
# $build and $root are set:
#   width_part WIDTH       for the DLL of WIDTH-bit hosts (32 or 64): sets $part (the Windows
#                          build's folder: windows, windows64) and $arch (its Windows: win32,
#                          win64).
#   width_bed WIDTH NAME   the same, and $bed ($build/NAME, $build/NAME64 for 64): starts that
#                          test bed with the emulated display, stops it when the shell exits,
#                          takes its Wine environment and goes to the part's bin/ folder.
width_part() {
  part=windows arch=win32
  if [ "$1" = 64 ]; then
    part=windows64 arch=win64
  fi
}

width_bed() {
  width_part "$1"
  bed=$build/$2
  if [ "$1" = 64 ]; then
    bed=$build/${2}64
  fi
  trap '"$root/scripts/testbed.sh" stop "$bed" >&2' EXIT
  "$root/scripts/testbed.sh" start "$bed" "$build/emulator/korvane-emulator" "$arch" >&2
  source "$root/scripts/wine_env.sh" "$bed"
  cd "$build/$part/bin"
}
