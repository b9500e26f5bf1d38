#!/usr/bin/env bash
# Checks what the link order alone cannot:
#   1. the "Layers:" line of src/README.md names the folders in build order;
#   2. no test program below app holds the start-up or the timer dispatch;
#   3. the codec benchmark does not load Qt Widgets;
#   4. the parts of src/run call only the parts their READMEs declare
#      (check_parts.sh): they build into one library, so the link cannot tell.
# Arguments: README path, the layer list, the test programs below app (a
# ;-list), the codec benchmark (may be empty), the folder with parts (src/run).
set -uo pipefail
readme=$1 layers=$2 below=$3 bench=$4 parts=$5
fail=0

written=$(sed -n 's/^Layers: *//p' "$readme" | tr -s ' ')
expected=$(echo "$layers" | tr ';' ' ')
if [ "$written" != "$expected" ]; then
  echo "src/README.md says 'Layers: $written', the build has '$expected'"
  fail=1
fi

IFS=';' read -ra programs <<< "$below"
for p in "${programs[@]}"; do
  [ -n "$p" ] || continue
  if nm -C "$p" | grep -E ' [TtW] (createMainForm|formTimers::[A-Za-z]+Timer)\(' ; then
    echo "$(basename "$p") links the start-up of app"
    fail=1
  fi
done

if [ -n "$bench" ] && readelf -d "$bench" | grep -q 'Qt6Widgets'; then
  echo "$(basename "$bench") loads Qt Widgets"
  fail=1
fi

"$(dirname "$0")/check_parts.sh" "$parts" || fail=1

[ $fail -eq 0 ] && echo "layers: order, test programs, codec benchmark and the parts of run as declared"
exit $fail
