#!/usr/bin/env bash
# The parts' check against a small folder: a part that includes another it
# does not declare (a sub-folder, or top files its folder's README names as
# a part) and a part without its README fail it; what is declared, and the
# folder's *_state.h, do not.
set -uo pipefail
here=$(dirname "$0")
out=$("$here/check_parts.sh" "$here/parts_fixture/run")
rc=$?
expected="run/b/upward.h includes run/a/, which run/b/README.md does not declare
run/b/clocked.h includes run/tick.h (part clock), which run/b/README.md does not declare
run/c: no README.md with a 'May call:' line"
if [ $rc -eq 0 ] || [ "$(sort <<< "$out")" != "$(sort <<< "$expected")" ]; then
  echo "the parts' check said (exit $rc):"
  echo "$out"
  echo "where it should say:"
  echo "$expected"
  exit 1
fi
echo "the parts' check fails the undeclared include and the part without its README"
