#!/usr/bin/env bash
# Lists the compiler warnings in a build log, each once, with their count: for a build whose
# compiler the project is not tested with, where warnings are not errors (cmake/warnings.cmake).
# On GitHub Actions each warning also becomes an annotation on its line, and the list goes into
# the job's summary. A missing log lists nothing. Always exits 0.
#   list_warnings.sh LOG
set -uo pipefail
log=$1
[ -f "$log" ] || exit 0
root=$(cd "$(dirname "$0")/.." && pwd -W 2>/dev/null || pwd)
warnings=$(grep -E ':[0-9]+:[0-9]+: warning: ' "$log" | sed "s|^$root/||" | sort -u)
count=0
[ -z "$warnings" ] || count=$(printf '%s\n' "$warnings" | wc -l)
echo "$count compiler warning(s) in $log"
[ "$count" -eq 0 ] && exit 0
printf '%s\n' "$warnings" | sed 's/^/  /'
if [ "${GITHUB_ACTIONS:-}" = true ]; then
  printf '%s\n' "$warnings" |
    sed -E 's/^(.+):([0-9]+):([0-9]+): warning: (.*)$/::warning file=\1,line=\2,col=\3::\4/'
  if [ -n "${GITHUB_STEP_SUMMARY:-}" ]; then
    {
      echo "### $count compiler warning(s), not errors with this compiler"
      echo '```'
      printf '%s\n' "$warnings"
      echo '```'
    } >>"$GITHUB_STEP_SUMMARY"
  fi
fi
exit 0
