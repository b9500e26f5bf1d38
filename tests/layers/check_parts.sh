#!/usr/bin/env bash
# Checks the parts of a folder (its sub-folders): each has a README.md with a
# line "May call: <parts>" (none after the colon: it calls no other part),
# and no file of a part includes a header of another part it does not name
# there. The folder's top files are parts too: those its README names on a
# line "Part <name>: <file stems>" (run's clock), the rest the part "top";
# its *_state.h are readable by all.
# Argument: the folder (src/run).
set -uo pipefail
top=${1%/}
name=$(basename "$top")
fail=0
# The part of each top file its README names: " stem=part ".
top_parts=" "
if [ -f "$top/README.md" ]; then
  while read -r part stems; do
    for stem in $stems; do top_parts+="$stem=$part "; done
  done < <(sed -n 's/^Part \([a-z_]*\): *\(.*\)$/\1 \2/p' "$top/README.md" | tr -d '`,')
fi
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
  while IFS= read -r hit; do
    file=${hit%%:*}
    stem=$(sed -E "s#.*\"$name/([^/\"]+)\.h\".*#\\1#" <<< "$hit")
    [[ "$stem" == *_state ]] && continue
    other=top
    for pair in $top_parts; do [ "${pair%%=*}" = "$stem" ] && other=${pair#*=}; done
    if [[ "$allowed" != *" $other "* ]]; then
      echo "$name/$part/$(basename "$file") includes $name/$stem.h (part $other), which $name/$part/README.md does not declare"
      fail=1
    fi
  done < <(grep -HE "^#include \"$name/[^/\"]+\.h\"" "$dir"*.h "$dir"*.cpp 2>/dev/null)
done
[ $fail -eq 0 ] && echo "$name: every part calls only the parts its README declares"
exit $fail
