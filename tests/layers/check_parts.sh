#!/usr/bin/env bash
# Checks the parts of a folder (its sub-folders): each has a README.md with a
# line "May call: <parts>" (none after the colon: it calls no other part),
# and no file of a part includes a header of another part it does not name
# there. The folder's top files and its *_state.h are readable by all.
# Argument: the folder (src/run).
set -uo pipefail
top=${1%/}
name=$(basename "$top")
fail=0
for dir in "$top"/*/; do
  part=$(basename "$dir")
  readme=$dir/README.md
  if [ ! -f "$readme" ] || ! grep -q '^May call:' "$readme"; then
    echo "$name/$part: no README.md with a 'May call:' line"
    fail=1
    continue
  fi
  allowed=" $part $(sed -n 's/^May call: *//p' "$readme" | head -1 | tr -s ' ,' '  ') "
  while IFS= read -r hit; do
    file=${hit%%:*}
    other=$(sed -E "s#.*\"$name/([^/\"]+)/.*#\\1#" <<< "$hit")
    if [[ "$allowed" != *" $other "* ]]; then
      echo "$name/$part/$(basename "$file") includes $name/$other/, which $name/$part/README.md does not declare"
      fail=1
    fi
  done < <(grep -HE "^#include \"$name/[^/\"]+/" "$dir"*.h "$dir"*.cpp 2>/dev/null)
done
[ $fail -eq 0 ] && echo "$name: every part calls only the parts its README declares"
exit $fail
