# Sourced by the scripts that run a program of one width in a test bed of their own (bench.sh,
# soak.sh), after $build and $root are set:
#   width_bed WIDTH NAME   for the DLL of WIDTH-bit hosts (32 or 64): sets $part (the Windows
#                          build's folder: windows, windows64), $arch (the bed's Windows: win32,
#                          win64) and $bed ($build/NAME, $build/NAME64 for 64), starts that bed
#                          with the emulated display, stops it when the shell exits, takes its
#                          Wine environment and goes to the part's bin/ folder.
width_bed() {
  part=windows arch=win32 bed=$build/$2
  if [ "$1" = 64 ]; then
    part=windows64 arch=win64 bed=$build/${2}64
  fi
  trap '"$root/scripts/testbed.sh" stop "$bed" >&2' EXIT
  "$root/scripts/testbed.sh" start "$bed" "$build/emulator/korvane-emulator" "$arch" >&2
  source "$root/scripts/wine_env.sh" "$bed"
  cd "$build/$part/bin"
}
