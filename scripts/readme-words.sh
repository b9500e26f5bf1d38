#!/usr/bin/env bash
# Prints, for every README.md under the given folder (default: the tree this
# script is in), its longest paragraph, list item, table cell or heading in
# words, as "words file:line kind", longest first; then the longest of all.
# A list item runs from its marker to the next item, heading, table row or
# unindented line after a blank; an indented paragraph after a blank line
# belongs to the item above it; a nested item is an item of its own. A
# fenced code block counts as one unit. Words are runs of non-blanks.
#   scripts/readme-words.sh [folder] [--max N]
# With --max N it fails (exit 1) when any unit is over N words, naming it;
# the ctest entry readme.words runs it so with 300.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd) max=
while [ $# -gt 0 ]; do
  case $1 in
    --max) max=$2; shift 2 ;;
    *) root=$1; shift ;;
  esac
done

mapfile -t files < <(find "$root" -name README.md -not -path '*/build*/*' -not -path '*/.git/*' | sort)
report=$(for f in "${files[@]}"; do
  awk -v file="${f#"$root"/}" '
    function flush() {
      if (kind != "" && words > best) { best = words; bestLine = start; bestKind = kind }
      kind = ""; words = 0
    }
    function unit(k, line) { flush(); kind = k; start = line }
    function count(text) { words += split(text, _w, /[ \t]+/) - (text ~ /^[ \t]/) - (text ~ /[ \t]$/) }
    BEGIN { best = -1 }
    /^[ \t]*(```|~~~)/ {
      if (!fence) { unit("code", NR); fence = 1 } else { fence = 0; flush() }
      next
    }
    fence { count($0); next }
    /^[ \t]*$/ { blank = 1; if (kind == "paragraph" || kind == "heading") flush(); next }
    /^[ \t]*\|/ {
      flush(); blank = 0
      row = $0; gsub(/\\\|/, "", row); n = split(row, cells, "|")
      for (i = 2; i < n; i++) { unit("table cell", NR); count(cells[i]); flush() }
      next
    }
    /^#/ { unit("heading", NR); count($0); blank = 0; next }
    /^[ \t]*([-*+]|[0-9]+[.)])[ \t]/ { unit("list item", NR); count($0); blank = 0; next }
    {
      if (kind == "list item" && (!blank || $0 ~ /^[ \t]/)) { count($0); blank = 0; next }
      if (kind != "paragraph") unit("paragraph", NR)
      count($0); blank = 0
    }
    END { flush(); if (best >= 0) printf "%d %s:%d %s\n", best, file, bestLine, bestKind }
  ' "$f"
done | sort -rn)
echo "$report"
top=$(head -1 <<< "$report")
echo "longest: $top"
if [ -n "$max" ]; then
  over=$(awk -v max="$max" '$1 > max' <<< "$report")
  if [ -n "$over" ]; then
    echo "over $max words:"; echo "$over"; exit 1
  fi
fi
